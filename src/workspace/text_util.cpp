/*
 * Small text helpers: stamps, quoting, replacing, line-break trimming, match keys, line counting
 * and LeadingNumber, which reads a text's leading decimal number into a rounded, saturated long
 * long. CountLines and GetLineAt each bump a process-wide atomic counter that TextScanCount
 * reports.
 */
#include "workspace/text_util.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/clock.h"

namespace mardotel::workspace {

std::string GetTimestamp() { return platform::NowLocalStamp(); }

std::string QuoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Drops '.', ':', '-' and '/' and turns blanks into '_': "a-b c:d" gives "ab_cd".
std::string CompactStamp(std::string_view stamp) {
    std::string out;
    out.reserve(stamp.size());
    for (char c : stamp) {
        if (c == '.' || c == ':' || c == '-' || c == '/') continue;
        out += c == ' ' ? '_' : c;
    }
    return out;
}

std::string YesNoText(long long flag) { return flag != 0 ? "yes" : "no"; }

std::string ChooseText(long long flag, std::string_view first, std::string_view second) {
    return std::string(flag != 0 ? first : second);
}

// An empty search returns the text unchanged, since find would keep hitting the same place.
// Matches never overlap: replacing "aa" with "b" in "aaa" gives "ba".
std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string TrimTrailingNewlines(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && (text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    return std::string(text.substr(0, e));
}

// Lines are joined with no separator, so "a\r\nb" gives "ab".
std::string RemoveLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return Trim(out);
}

// " Sub-Goals " gives "SUBGOALS".
std::string NormalizeMatchKey(std::string_view text) {
    std::string up = UpperAscii(Trim(text));
    std::string out;
    out.reserve(up.size());
    for (char c : up)
        if (c != ' ' && c != '-' && c != '_') out += c;
    return out;
}

namespace {
// Relaxed order is enough: the value is a count only and orders no other data.
std::atomic<unsigned long long> gTextScans{0};
}

namespace detail {
void CountTextScan() { gTextScans.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

unsigned long long TextScanCount() { return gTextScans.load(std::memory_order_relaxed); }

// CRs are dropped first. "a\nb" and "a\nb\n" both give 2, "\n" gives 1, "" gives 0.
int CountLines(std::string_view text) {
    detail::CountTextScan();
    std::string s = base::RemoveCr(text);
    if (s.empty()) return 0;
    int lf = 0;
    for (char c : s)
        if (c == '\n') ++lf;
    int n = lf + 1;
    if (s.back() == '\n') --n;
    return n;
}

std::string GetLineAt(std::string_view text, int lineNumber) {
    if (lineNumber <= 0) return {};
    detail::CountTextScan();
    std::string s = base::RemoveCr(text);
    size_t start = 0;
    for (int line = 1;; ++line) {
        if (start >= s.size()) return {};  // a final LF does not begin a further line
        size_t end = s.find('\n', start);
        if (line == lineNumber) return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

namespace {

// Whether the unsigned decimal `number` (digits, an optional fraction and
// exponent, as LeadingNumber scans them) is at least 1: its first non-zero
// digit's power of ten plus the exponent is not negative.
bool AtLeastOne(std::string_view number) {
    // Example: "0.05" has its point at 1 and first non-zero digit at 3, giving power -2 and false;
    // "12.5e-1" gives power 1, less 1 for the exponent, so 0 and true.
    const std::size_t mantissaEnd = std::min(number.find_first_of("eE"), number.size());
    const std::string_view mantissa = number.substr(0, mantissaEnd);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    long long power = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
    if (mantissaEnd < number.size()) {
        std::string_view e = number.substr(mantissaEnd + 1);
        const bool negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
        long long exponent = 0;
        // Capping the exponent keeps the sum from overflowing on very long digit strings.
        for (const char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        power += negative ? -exponent : exponent;
    }
    return power >= 0;
}

}  // namespace

// Skips blanks and tabs, then takes an optional sign, digits, an optional fraction and an
// exponent; anything else ends the number. Example: "  -2.5x" reads -2.5, which rounds to -2.
long long LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digitsStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    size_t intDigits = i - digitsStart;
    size_t fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        size_t f = i + 1;
        while (f < text.size() && text[f] >= '0' && text[f] <= '9') ++f;
        fracDigits = f - i - 1;
        // A lone "." with no digits on either side is not consumed, so the text reads as 0.
        if (intDigits + fracDigits > 0) i = f;
    }
    if (intDigits + fracDigits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        size_t expDigits = e;
        while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
        // An "e" with no digits after it is left unread, so "5e" gives 5.
        if (e > expDigits) i = e;
    }
    // from_chars takes no '+' sign and never depends on the locale.
    if (text[start] == '+') ++start;
    double v = 0;
    auto res = std::from_chars(text.data() + start, text.data() + i, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range either way: too large saturates, too small (below the
        // smallest double, so far below one half) rounds to 0.
        if (!AtLeastOne(text.substr(digitsStart, i - digitsStart))) return 0;
        // Example: "1e400" overflows the double and saturates, reaching LLONG_MAX below.
        v = (text[start] == '-') ? -HUGE_VAL : HUGE_VAL;
    } else if (res.ec != std::errc() || std::isnan(v)) {
        return 0;
    }
    v = std::nearbyint(v);  // default rounding mode: half to even
    // The double of LLONG_MAX is 2^63 exactly, so any value from there up saturates rather than
    // overflowing the cast.
    if (v >= static_cast<double>(std::numeric_limits<long long>::max())) return std::numeric_limits<long long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long long>::min())) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

}  // namespace mardotel::workspace
