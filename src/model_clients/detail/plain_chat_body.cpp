#include "model_clients/detail/plain_chat_body.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/encoding.h"
#include "model_clients/detail/endpoint_text.h"

namespace mardotel::model_clients::detail {
namespace {

// The longest body the serialised document could be turned into UTF-8 (the
// HTTP client's conversion gives nothing past it); the same limit keeps the
// two routes alike.
constexpr std::size_t kBodyLimit = 12500000;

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

// The length of the leading run of bytes that stand as they are, eight at a
// time: a prompt is mostly such bytes.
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

// The serialiser copies a long text value without quotes, backslashes and
// controls as it is, other letters included.
constexpr std::size_t kRawValueUnits = 1024;

bool CopiedRaw(std::u16string_view text) {
    if (text.size() <= kRawValueUnits) return false;
    for (char16_t u : text)
        if (u == u'"' || u == u'\\' || u < 0x20) return false;
    return true;
}

// Appends \uXXXX for a unit.
void AppendUnitEscape(std::string& out, char16_t u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escape[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF],
                            kHex[u & 0xF]};
    out.append(escape, 6);
}

// The short escape of an ASCII unit, or 0 when it has none.
char ShortEscape(char16_t c) {
    switch (c) {
        case u'"': return '"';
        case u'\\': return '\\';
        case 8: return 'b';
        case 9: return 't';
        case 10: return 'n';
        case 12: return 'f';
        case 13: return 'r';
        default: return 0;
    }
}

// Appends an ASCII unit that does not stand as it is.
void AppendAsciiEscape(std::string& out, char16_t c) {
    if (const char shortForm = ShortEscape(c); shortForm != 0) {
        const char escape[2] = {'\\', shortForm};
        out.append(escape, 2);
    } else {
        AppendUnitEscape(out, c);
    }
}

// The length of the leading run of units that stand as they are, copied to
// `out` as bytes.
std::size_t AppendPlainUnits(std::string& out, const char16_t* d, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed compares: units of 0x8000 and above read as negative.
    const __m128i low = _mm_set1_epi16(0x1F);
    const __m128i high = _mm_set1_epi16(0x80);
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    char bytes[16];
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i plain = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                                               _mm_and_si128(_mm_cmpgt_epi16(v, low), _mm_cmplt_epi16(v, high)));
        if (_mm_movemask_epi8(plain) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(v, v));
        out.append(bytes, 8);
    }
#endif
    const std::size_t start = i;
    while (i < n && d[i] < 128 && PlainByte(static_cast<unsigned char>(d[i]))) ++i;
    for (std::size_t k = start; k < i; ++k) out += static_cast<char>(d[k]);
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
    if (utf8.size() > kRawValueUnits) {
        if (!AllAscii(utf8)) {
            const std::u16string text = json::Utf8ToWide(utf8);
            if (CopiedRaw(text)) {
                out += '"';
                out += json::WideToUtf8(text);
                out += '"';
                return;
            }
        }
    }
    const std::size_t n = utf8.size();
    const char* d = utf8.data();
    out += '"';
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = PlainRun(d + i, n - i);
        out.append(d + i, run);
        i += run;
        if (i >= n) break;
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (c < 128) {
            AppendAsciiEscape(out, c);
            ++i;
            continue;
        }
        // A run of non-ASCII bytes: no ASCII byte belongs to a UTF-8
        // sequence, so converting the run alone reads it as the whole text
        // would be read.
        std::size_t end = i;
        while (end < n && static_cast<unsigned char>(d[end]) >= 128) ++end;
        for (char16_t u : json::Utf8ToWide(utf8.substr(i, end - i))) AppendUnitEscape(out, u);
        i = end;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    const std::size_t start = out.size();
    const std::size_t n = text.size();
    const char16_t* d = text.data();
    bool beyond = false;  // a letter beyond ASCII was escaped
    bool raw = n > kRawValueUnits;  // and nothing else was
    out += '"';
    std::size_t i = 0;
    while (i < n) {
        i += AppendPlainUnits(out, d + i, n - i);
        if (i >= n) break;
        const char16_t u = d[i];
        if (u < 128) {
            raw = false;  // a quote, a backslash or a control
            AppendAsciiEscape(out, u);
            ++i;
            continue;
        }
        beyond = true;
        const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF;
        if (pair) {
            AppendUnitEscape(out, u);
            AppendUnitEscape(out, d[i + 1]);
            i += 2;
        } else {
            // A lone surrogate has no UTF-8 form: it reads as U+FFFD.
            AppendUnitEscape(out, u >= 0xD800 && u <= 0xDFFF ? char16_t{0xFFFD} : u);
            ++i;
        }
    }
    out += '"';
    if (raw && beyond) {
        out.resize(start);
        out += '"';
        out += json::WideToUtf8(text);
        out += '"';
    }
}

bool WritePlainChatBody(const MessageEntries& entries, const std::string& model, bool withMaxTokens,
                        std::int32_t maxTokens, bool stream, std::string& body) {
    std::size_t size = 64 + model.size();
    for (const std::string& entry : entries) {
        if (!PlainEntry(entry)) return false;
        size += entry.size() + 48;
    }
    size += size / 8;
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
    OpenBody(withMaxTokens, maxTokens, 96 + model.size() + prompt.size() + prompt.size() / 8, body);
    body += "{\"content\":";
    AppendJsonString(body, prompt);
    body += ",\"role\":\"user\"}";
    CloseBody(model, stream, body);
}

}  // namespace mardotel::model_clients::detail
