/*
 * Encodes and decodes standard Base64 and sets clipboard text. The encoder takes three bytes at a
 * time into a 24-bit value and emits four characters, padding with "=" and optionally inserting CR
 * LF after a fixed number of groups. The decoder maps characters through a 256-entry table built
 * once from the same alphabet, collects four sextets into three bytes, and stops at the first NUL,
 * "=" or character outside the alphabet. The clipboard setter retries and records a failure in the
 * thread's HTTP error state.
 */
#include "http/base64.h"

#include <array>

#include "http/thread_state.h"
#include "platform/clipboard.h"
#include "platform/clock.h"

namespace mardotel::http {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kInvalid = -1;

// The clipboard is not open when a failure is recorded; the code the system
// gives for that case.
constexpr std::int32_t kClipboardFailureCode = 1418;

// The table is built on first call, and C++ initialises such a static only once even across
// threads. Each byte outside the alphabet, "=" included, maps to -1, which is why "=" is tested
// before the lookup.
const std::array<int, 256>& DecodeTable() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(kInvalid);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    return table;
}

}  // namespace

std::int64_t HTP_Encode_Base64(const std::string& bytes, std::int32_t lineLength, std::string& out) {
    out.clear();
    if (bytes.empty()) return 0;
    // Only whole four-character groups fit on a line: 76 gives 19 groups of 76 characters, and 3
    // gives 0, raised to 1 group per line.
    const std::size_t groupsPerLine = lineLength <= 0 ? 0 : std::max<std::size_t>(1, static_cast<std::size_t>(lineLength) / 4);
    // Rounds up: 4 bytes make 2 groups, 8 characters with padding.
    const std::size_t groups = (bytes.size() + 2) / 3;
    // Reserves four characters per group plus two per line break; this may be one break too many,
    // which only costs space.
    out.reserve(groups * 4 + (groupsPerLine ? (groups / groupsPerLine) * 2 : 0));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t inLine = 0;
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t b0 = p[i];
        const std::uint32_t b1 = i + 1 < n ? p[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < n ? p[i + 2] : 0;
        // For "Ma", b0 = 0x4D, b1 = 0x61 and the missing b2 = 0 give v = 0x4D6100, whose sextets
        // 19, 22 and 4 give "TWE".
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        // Bytes past the end become "=", so "Ma" encodes as "TWE=" and "M" as "TQ==".
        out.push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
        // The i + 3 < n test stops a break after the last group: lineLength 8 with 12 bytes gives
        // two lines of 8 characters and no trailing CR LF.
        if (groupsPerLine && ++inLine == groupsPerLine && i + 3 < n) {
            out += "\r\n";
            inLine = 0;
        }
    }
    return static_cast<std::int64_t>(out.size());
}

void Base64EncodeInPlace(std::string& text, std::int32_t lineLength) {
    std::string out;
    HTP_Encode_Base64(text, lineLength, out);
    text.swap(out);
}

std::string Base64Decode(const std::string& text) {
    std::string_view in(text);
    // A data URL is decoded from just after "base64,", whose 7 characters are skipped; a "data:"
    // text without that marker is decoded as it stands.
    if (in.rfind("data:", 0) == 0) {
        const auto at = in.find("base64,");
        if (at != std::string_view::npos) in = in.substr(at + 7);
    }
    std::string out;
    if (in.empty()) return out;
    out.reserve(in.size() / 4 * 3 + 3);
    const auto& table = DecodeTable();
    int quad[4];
    int have = 0;
    for (char ch : in) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Control characters and spaces, for example the CR LF the encoder puts between lines, are
        // skipped without ending the input.
        if (c >= 1 && c <= 32) continue;
        if (c == 0) break;
        // Padding ends the input: two sextets held give one byte, three give two, following the
        // groups already decoded.
        if (c == '=') {
            if (have == 2) {
                out.push_back(static_cast<char>((quad[0] << 2) | (quad[1] >> 4)));
            } else if (have == 3) {
                out.push_back(static_cast<char>((quad[0] << 2) | (quad[1] >> 4)));
                out.push_back(static_cast<char>(((quad[1] & 15) << 4) | (quad[2] >> 2)));
            }
            break;
        }
        const int v = table[c];
        if (v == kInvalid) break;
        quad[have++] = v;
        if (have == 4) {
            out.push_back(static_cast<char>((quad[0] << 2) | (quad[1] >> 4)));
            out.push_back(static_cast<char>(((quad[1] & 15) << 4) | (quad[2] >> 2)));
            out.push_back(static_cast<char>(((quad[2] & 3) << 6) | quad[3]));
            have = 0;
        }
    }
    return out;
}

void Base64DecodeInPlace(std::string& text) { text = Base64Decode(text); }

void HTP_SetClipboard(const std::u16string& text) {
    if (text.empty()) return;
    // Up to 5 attempts with 50 ms pauses, so at most 250 ms spent waiting; empty text returns
    // before any attempt.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (platform::SetClipboardText(text)) return;
        platform::SleepMilliseconds(50);
    }
    HTP_SetError("HTP_SetClipboard", kClipboardFailureCode, "CLIPBOARD SET TEXT failed after retries", "");
}

}  // namespace mardotel::http
