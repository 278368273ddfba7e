#include "model_clients/detail/plain_chat_body.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "http/text_ops.h"
#include "json/encoding.h"
#include "json/text_rules.h"
#include "model_clients/detail/endpoint_text.h"

namespace mardotel::model_clients::detail {
namespace {

// The longest body the serialised document could be turned into UTF-8 (the
// HTTP client's conversion gives nothing past it); the same limit keeps the
// two routes alike.
constexpr std::size_t kBodyLimit = http::kWideToUtf8Limit;

bool PlainByte(unsigned char c) { return c >= 32 && c < 128 && c != '"' && c != '\\'; }

bool AllAscii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        high |= w;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// The length of the leading run of bytes that stand as they are, a block at
// a time: a prompt is mostly such bytes.
std::size_t PlainRun(const char* d, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::size_t i = 0;
#if defined(__SSE2__)
    // A signed compare takes bytes of 128 and above for negative, so one
    // compare finds them and the controls.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i stop =
            _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        // Any byte >= 128, < 32, a quote or a backslash ends the fast run.
        if ((w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')))
            break;
    }
    while (i < n && PlainByte(static_cast<unsigned char>(d[i]))) ++i;
    return i;
}

// The forms of message the plain body writes: "tool*id*content" or
// "role*content" (anything after the role's star is the content). Entries of
// the image groups are not plain.
bool PlainEntry(std::string_view entry) {
    return entry.find('*') != std::string_view::npos && entry.find("*[image]") == std::string_view::npos;
}

// Keeps room for `need` more characters past the cursor `w` in `out`, which
// grows when short; the cursor, in the string as it now is. The writers
// below keep room for what is left of their text plus one escape, so a run
// of characters that stand as they are is copied without a check.
char* Room(std::string& out, char* w, std::size_t need) {
    const std::size_t at = static_cast<std::size_t>(w - out.data());
    if (out.size() - at >= need) return w;
    out.resize(std::max(out.size() * 2, at + need));
    return out.data() + at;
}

// Writes \uXXXX for a unit.
char* PutUnitEscape(char* w, char16_t u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    w[0] = '\\';
    w[1] = 'u';
    w[2] = kHex[(u >> 12) & 0xF];
    w[3] = kHex[(u >> 8) & 0xF];
    w[4] = kHex[(u >> 4) & 0xF];
    w[5] = kHex[u & 0xF];
    return w + 6;
}

// Writes an ASCII unit that does not stand as it is: its short escape, or
// \u00XX.
char* PutAsciiEscape(char* w, char16_t c) {
    char shortForm = 0;
    switch (c) {
        case u'"': shortForm = '"'; break;
        case u'\\': shortForm = '\\'; break;
        case 8: shortForm = 'b'; break;
        case 9: shortForm = 't'; break;
        case 10: shortForm = 'n'; break;
        case 12: shortForm = 'f'; break;
        case 13: shortForm = 'r'; break;
        default: return PutUnitEscape(w, c);
    }
    w[0] = '\\';
    w[1] = shortForm;
    return w + 2;
}

// Copies the leading run of units that stand as they are to `w` as bytes;
// the units copied.
std::size_t PutPlainUnits(char*& w, const char16_t* d, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed compares: units of 0x8000 and above read as negative.
    const __m128i low = _mm_set1_epi16(0x1F);
    const __m128i high = _mm_set1_epi16(0x80);
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i plain = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                                               _mm_and_si128(_mm_cmpgt_epi16(v, low), _mm_cmplt_epi16(v, high)));
        // All eight are written; only the plain ones before the first other
        // unit count (the room kept covers the rest).
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        if (mask != 0xFFFF) {
            const std::size_t k = static_cast<std::size_t>(__builtin_ctz(~mask)) / 2;
            w += k;
            return i + k;
        }
        w += 8;
    }
#endif
    for (; i < n && d[i] < 128 && PlainByte(static_cast<unsigned char>(d[i])); ++i) *w++ = static_cast<char>(d[i]);
    return i;
}

// The UTF-16 length of well-formed UTF-8: one unit per sequence, two for a
// four-byte one.
std::size_t Utf16Units(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

// The body up to its first message, room made for `size` bytes in all.
void OpenBody(bool withMaxTokens, std::int32_t maxTokens, std::size_t size, std::string& body) {
    body.clear();
    body.reserve(size);
    body += '{';
    if (withMaxTokens) body += "\"max_tokens\":" + std::to_string(maxTokens) + ",";
    body += "\"messages\":[";
}

void AppendMember(std::string& out, std::string_view key, std::string_view text);

// The body from the end of its last message.
void CloseBody(const std::string& model, bool stream, std::string& body) {
    body += "],";
    AppendMember(body, "model", model);
    body += stream ? ",\"stream\":true}" : ",\"stream\":false}";
    if (body.size() > kBodyLimit && Utf16Units(body) > kBodyLimit) body.clear();
}

void AppendMember(std::string& out, std::string_view key, std::string_view text) {
    out += '"';
    out += key;
    out += "\":";
    AppendJsonString(out, text);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    // Only a text with letters beyond ASCII can differ from its escaped form.
    if (utf8.size() > json::kRawStringThreshold) {
        if (!AllAscii(utf8)) {
            const std::u16string text = json::Utf8ToWide(utf8);
            if (json::NeedsNoEscape(text)) {
                out += '"';
                out += json::WideToUtf8(text);
                out += '"';
                return;
            }
        }
    }
    const std::size_t n = utf8.size();
    const char* d = utf8.data();
    const std::size_t start = out.size();
    out.resize(start + n + n / 8 + 16);
    char* w = out.data() + start;
    *w++ = '"';
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = PlainRun(d + i, n - i);
        std::memcpy(w, d + i, run);
        w += run;
        i += run;
        if (i >= n) break;
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (c < 128) {
            w = PutAsciiEscape(Room(out, w, n - i + 8), c);
            ++i;
            continue;
        }
        // A run of non-ASCII bytes: no ASCII byte belongs to a UTF-8
        // sequence, so converting the run alone reads it as the whole text
        // would be read.
        std::size_t end = i;
        while (end < n && static_cast<unsigned char>(d[end]) >= 128) ++end;
        w = Room(out, w, n - end + 6 * (end - i) + 2);
        for (char16_t u : json::Utf8ToWide(utf8.substr(i, end - i))) w = PutUnitEscape(w, u);
        i = end;
    }
    *w++ = '"';
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    const std::size_t n = text.size();
    const char16_t* d = text.data();
    const std::size_t start = out.size();
    out.resize(start + n + n / 8 + 16);
    char* w = out.data() + start;
    bool beyond = false;  // a letter beyond ASCII was escaped
    bool raw = n > json::kRawStringThreshold;  // and nothing else was
    *w++ = '"';
    std::size_t i = 0;
    while (i < n) {
        i += PutPlainUnits(w, d + i, n - i);
        if (i >= n) break;
        const char16_t u = d[i];
        w = Room(out, w, n - i + 14);
        if (u < 128) {
            raw = false;  // a quote, a backslash or a control
            w = PutAsciiEscape(w, u);
            ++i;
            continue;
        }
        beyond = true;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF) {
            w = PutUnitEscape(PutUnitEscape(w, u), d[i + 1]);
            i += 2;
        } else {
            // A lone surrogate has no UTF-8 form: it reads as U+FFFD.
            w = PutUnitEscape(w, u >= 0xD800 && u <= 0xDFFF ? char16_t{0xFFFD} : u);
            ++i;
        }
    }
    *w++ = '"';
    out.resize(static_cast<std::size_t>(w - out.data()));
    if (raw && beyond) {
        out.resize(start);
        out += '"';
        out += json::WideToUtf8(text);
        out += '"';
    }
}

bool WritePlainChatBody(const MessageEntries& entries, const std::string& model, bool withMaxTokens,
                        std::int32_t maxTokens, bool stream, std::string& body) {
    std::size_t size = 96 + model.size();
    for (const std::string& entry : entries) {
        if (!PlainEntry(entry)) return false;
        size += entry.size() + entry.size() / 8 + 64;
    }
    OpenBody(withMaxTokens, maxTokens, size, body);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const std::string_view entry = entries[n];
        const std::size_t star = entry.find('*');
        const std::string role = TrimLower(entry.substr(0, star));
        body += n == 0 ? "{" : ",{";
        if (role == "tool") {
            AppendMember(body, "content", StarField(entry, 2));
            body += ',';
            AppendMember(body, "role", role);
            body += ',';
            AppendMember(body, "tool_call_id", StarField(entry, 1));
        } else {
            AppendMember(body, "content", entry.substr(star + 1));
            body += ',';
            AppendMember(body, "role", role);
        }
        body += '}';
    }
    CloseBody(model, stream, body);
    return true;
}

void WritePromptBody(std::u16string_view prompt, const std::string& model, bool withMaxTokens, std::int32_t maxTokens,
                     bool stream, std::string& body) {
    OpenBody(withMaxTokens, maxTokens, 128 + model.size() + prompt.size() + prompt.size() / 4, body);
    body += "{\"content\":";
    AppendJsonString(body, prompt);
    body += ",\"role\":\"user\"}";
    CloseBody(model, stream, body);
}

}  // namespace mardotel::model_clients::detail
