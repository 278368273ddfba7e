// The one UTF-8 <-> UTF-16 core against the conversions it replaced: the HTTP
// client's decoder and encoder, the JSON library's decoder with its direct
// two- and three-byte steps, and the HTTP layer's encoder. Those routines are
// kept below, as they were, only as oracles; every front of the core must
// agree with all of them on random text built to hit the block edges and the
// malformed forms.
#include "base/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mardotel::base {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The HTTP client's former decoder (its ASCII block step left out: it only
// copied ASCII faster).
std::u16string HttpClientUtf8ToUtf16(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::u16string out;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char lower = k == 0 ? lo : 0x80;
            const unsigned char upper = k == 0 ? hi : 0xBF;
            if (j >= n || p[j] < lower || p[j] > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (!ok) {
            out.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

// The JSON library's former decoder: direct steps for well-formed two- and
// three-byte forms, the range checks for everything else.
std::u16string JsonUtf8ToUtf16(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::u16string out;
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
            i += 3;
            continue;
        }
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char l = k == 0 ? lo : 0x80;
            unsigned char h = k == 0 ? hi : 0xBF;
            if (j >= n || p[j] < l || p[j] > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (!ok) {
            out.push_back(kReplacement);
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

// The HTTP layer's former encoder (the JSON library's and the HTTP client's
// wrote the same bytes, through different buffering).
std::string HttpLayerUtf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            const char32_t cp = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Random UTF-8-ish bytes: ASCII runs long enough to fill and straddle the
// sixteen-byte blocks, well-formed characters of every length, and the lead,
// continuation and cut-off forms that the decoder must replace.
std::string RandomBytes(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "\xC3\xA4", "\xC2\xA0", "\xDF\xBF", "\xE2\x82\xAC", "\xEF\xBF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80", std::string(1, '\0'),
        // malformed: overlongs, encoded surrogates, above U+10FFFF, bad leads, cut-offs
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE", "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
        "\xE1\x80", "\xF1\x80\x80"};
    std::uniform_int_distribution<int> kind(0, 9), piece(0, static_cast<int>(pieces.size()) - 1), len(1, 40),
        byte(0, 255), ascii(1, 127);
    std::string out;
    const int parts = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int k = 0; k < parts; ++k) {
        const int what = kind(rng);
        if (what < 4) {
            const int n = len(rng);
            for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(ascii(rng)));
        } else if (what < 8) {
            out += pieces[static_cast<std::size_t>(piece(rng))];
        } else {
            out.push_back(static_cast<char>(byte(rng)));
        }
    }
    return out;
}

// Random UTF-16: ASCII runs, units at the one-, two- and three-byte
// boundaries, pairs, lone and reversed surrogates.
std::u16string RandomUnits(std::mt19937& rng) {
    static const std::vector<char16_t> singles = {0x7F, 0x80, 0xA0, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0xD7FF, 0xE000,
                                                  0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0};
    std::uniform_int_distribution<int> kind(0, 9), single(0, static_cast<int>(singles.size()) - 1), len(1, 40),
        ascii(1, 127), any(0, 0xFFFF), high(0xD800, 0xDBFF), low(0xDC00, 0xDFFF);
    std::u16string out;
    const int parts = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int k = 0; k < parts; ++k) {
        const int what = kind(rng);
        if (what < 4) {
            const int n = len(rng);
            for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(ascii(rng)));
        } else if (what < 6) {
            out.push_back(singles[static_cast<std::size_t>(single(rng))]);
        } else if (what < 8) {
            out.push_back(static_cast<char16_t>(high(rng)));
            out.push_back(static_cast<char16_t>(low(rng)));
        } else {
            out.push_back(static_cast<char16_t>(any(rng)));
        }
    }
    return out;
}

bool HoldsNulOrNoBreak(const std::u16string& text) {
    return text.find(u'\0') != std::u16string::npos || text.find(u'\u00A0') != std::u16string::npos;
}

TEST(UtfCore, DecodesAsBothFormerDecodersOnRandomBytes) {
    std::mt19937 rng(20261214);
    std::u16string reused;
    for (int round = 0; round < 20000; ++round) {
        const std::string bytes = RandomBytes(rng);
        const std::u16string want = HttpClientUtf8ToUtf16(bytes);
        ASSERT_EQ(JsonUtf8ToUtf16(bytes), want) << "the two former decoders disagree at round " << round;

        EXPECT_EQ(Utf8ToUtf16(bytes), want) << "round " << round;

        // The reused buffer keeps whatever length the last round left.
        Utf8ToUtf16Into(bytes, reused);
        EXPECT_EQ(reused, want) << "round " << round;

        // The raw front writes at most one unit per byte and nothing past
        // what it reports; the sentinels after the room must survive.
        std::vector<char16_t> room(bytes.size() + 4, u'#');
        bool nulOrNoBreak = true;  // must be reset by the call
        const std::size_t units = Utf8ToUtf16Raw(bytes, room.data(), nulOrNoBreak);
        ASSERT_LE(units, bytes.size());
        EXPECT_EQ(std::u16string(room.data(), units), want) << "round " << round;
        EXPECT_EQ(nulOrNoBreak, HoldsNulOrNoBreak(want)) << "round " << round;
        for (std::size_t k = bytes.size(); k < room.size(); ++k) ASSERT_EQ(room[k], u'#');
    }
}

TEST(UtfCore, EncodesAsTheFormerEncoderOnRandomUnits) {
    std::mt19937 rng(1214);
    for (int round = 0; round < 20000; ++round) {
        const std::u16string text = RandomUnits(rng);
        EXPECT_EQ(Utf16ToUtf8(text), HttpLayerUtf16ToUtf8(text)) << "round " << round;
    }
    // Long texts, where the encoder's staging buffer fills and restarts.
    for (int round = 0; round < 20; ++round) {
        std::u16string text;
        while (text.size() < 20000) text += RandomUnits(rng);
        EXPECT_EQ(Utf16ToUtf8(text), HttpLayerUtf16ToUtf8(text)) << "long round " << round;
    }
}

}  // namespace
}  // namespace mardotel::base

namespace mardotel::base {
namespace {

TEST(Utf8Cut, NeverEndsInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t cut;
    };
    const Case cases[] = {
        {"abc", 5, 3},
        {"abc", 3, 3},
        {"abc", 2, 2},
        {"a\xC3\xA9", 2, 1},            // inside a two-byte character
        {"a\xC3\xA9", 3, 3},
        {"\xE2\x82\xAC" "b", 2, 0},     // inside a three-byte character
        {"\xF0\x9F\x98\x80" "b", 4, 4},
        {"\xF0\x9F\x98\x80" "b", 3, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8CutLength(c.text, c.limit), c.cut) << c.limit;
}

}  // namespace
}  // namespace mardotel::base
