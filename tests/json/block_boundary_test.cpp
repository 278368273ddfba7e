// The conversions, the parser's scans and the serialiser's escaping move
// through ASCII text several units per step. These cases put every special
// unit or byte sequence at each position around those steps, and texts long
// enough to pass the serialiser's buffer, and compare with results made unit
// by unit (W_JSON_EscapeString, the known conversions).
#include <string>
#include <vector>

#include "http/text_convert.h"
#include "json/text_rules.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::RoundTrip;

constexpr std::size_t kMaxOffset = 34;  // past two blocks of sixteen

struct ConvCase {
    std::string utf8;
    std::u16string wide;
};

TEST(JsonBlockConversionTest, Utf8ToWideAtEveryOffset) {
    const ConvCase cases[] = {
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x7F", u"\x7F"},
        {"\x80", u"\uFFFD"},
        {"\xC3x", u"\uFFFDx"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k <= kMaxOffset; ++k) {
            const std::string in = std::string(k, 'a') + c.utf8 + std::string(kMaxOffset - k, 'b');
            const std::u16string want = std::u16string(k, u'a') + c.wide + std::u16string(kMaxOffset - k, u'b');
            EXPECT_EQ(Utf8ToWide(in), want) << c.utf8 << " at " << k;
            EXPECT_EQ(http::Utf8ToUtf16(in), want) << c.utf8 << " at " << k;
        }
    }
}

TEST(JsonBlockConversionTest, WideToUtf8AtEveryOffset) {
    const ConvCase cases[] = {
        {"\xC3\xA9", u"\u00e9"},
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\x80"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xE8\x80\x80", u"\u8000"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBF\xBD", std::u16string(1, char16_t(0xD800))},
        {"\xEF\xBF\xBDx", u"\xDC00x"},
    };
    for (const auto& c : cases) {
        for (std::size_t k = 0; k <= kMaxOffset; ++k) {
            const std::u16string in = std::u16string(k, u'a') + c.wide + std::u16string(kMaxOffset - k, u'b');
            const std::string want = std::string(k, 'a') + c.utf8 + std::string(kMaxOffset - k, 'b');
            EXPECT_EQ(WideToUtf8(in), want) << c.utf8 << " at " << k;
            EXPECT_EQ(http::Utf16ToUtf8(in), want) << c.utf8 << " at " << k;
        }
    }
}

using JsonBlockSerializerTest = JsonTest;

// {"<text>":"<text>"} written by the serialiser, and as the escaping rule
// gives it unit by unit.
void ExpectMemberWrittenAsEscaped(const std::u16string& text) {
    JsonNodeId object = W_JSON_Node_Create(kJsonObject, 0, u"", u"");
    JsonNodeId value = W_JSON_Node_Create(kJsonString, object, u"", text);
    W_JSON_Node_AddChild(object, value, text);
    const std::u16string escaped = W_JSON_EscapeString(text, 0);
    EXPECT_EQ(W_JSON_Node_ToString(object, 0, 0), u"{\"" + escaped + u"\":\"" + escaped + u"\"}");
    W_JSON_Node_Free(object);
}

TEST_F(JsonBlockSerializerTest, EscapesAtEveryOffset) {
    const char16_t specials[] = {u'"',  u'\\', u'/',  0x01,   0x08,   0x09,   0x0A,   0x0C,   0x0D,
                                 0x1F,  0x7F,  0x80,  0xA0,   0x7FF,  0x8000, 0xD800, 0xFFFF};
    for (char16_t special : specials) {
        for (std::size_t k = 0; k <= 18; ++k) {
            std::u16string text(20, u'x');
            text[k] = special;
            ExpectMemberWrittenAsEscaped(text);
        }
    }
}

TEST_F(JsonBlockSerializerTest, LongTextsAndLongOutput) {
    // Escaped longer than the staging buffer; copied raw (non-ASCII kept) as
    // a long text without quote, backslash or control; a key of many escapes.
    std::u16string quoted(8000, u'q');
    for (std::size_t i = 0; i < quoted.size(); i += 7) quoted[i] = i % 2 ? u'"' : char16_t(0x2028);
    ExpectMemberWrittenAsEscaped(quoted);

    const std::u16string raw(20000, char16_t(0x00E9));
    JsonNodeId s = W_JSON_Node_Create(kJsonString, 0, u"", raw);
    EXPECT_EQ(W_JSON_Node_ToString(s, 0, 0), u"\"" + raw + u"\"");
    W_JSON_Node_Free(s);

    // Many elements: the text passes the staging buffer many times over.
    JsonNodeId array = W_JSON_Node_Create(kJsonArray, 0, u"", u"");
    std::u16string want = u"[";
    for (int i = 0; i < 3000; ++i) {
        std::u16string item = u"item\t" + std::u16string(static_cast<std::size_t>(i % 23), u'z');
        W_JSON_Node_AddChild(array, W_JSON_Node_Create(kJsonString, array, u"", item), u"");
        if (i > 0) want += u',';
        want += u"\"" + W_JSON_EscapeString(item, 0) + u"\"";
    }
    want += u"]";
    const std::u16string got = W_JSON_Node_ToString(array, 0, 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(W_JSON_GetLastMessageW(), want);
    // A short text after a long one is the short text alone.
    JsonNodeId one = W_JSON_Node_Create(kJsonNumber, 0, u"", u"1");
    EXPECT_EQ(W_JSON_Node_ToString(one, 0, 0), u"1");
    EXPECT_EQ(W_JSON_GetLastMessageW(), u"1");
    W_JSON_Node_Free(one);
    W_JSON_Node_Free(array);
}

using JsonBlockParserTest = JsonTest;

TEST_F(JsonBlockParserTest, BlankRunsAndStringEndsAtEveryLength) {
    const std::string blanks = " \t\r\n";
    for (std::size_t k = 0; k <= kMaxOffset; ++k) {
        std::string run;
        for (std::size_t i = 0; i < k; ++i) run += blanks[i % blanks.size()];
        EXPECT_EQ(RoundTrip(run + "{" + run + "\"a\"" + run + ":" + run + "[1," + run + "2]" + run + "}" + run),
                  R"({"a":[1,2]})")
            << k;
        // A quote or escape at each position of a string.
        const std::string text = std::string(k, 'x');
        EXPECT_EQ(RoundTrip("[\"" + text + "\\\"" + text + "\"]"), "[\"" + text + "\\\"" + text + "\"]") << k;
        EXPECT_EQ(RoundTrip("[\"" + text + "\\\\\"]"), "[\"" + text + "\\\\\"]") << k;
        EXPECT_EQ(RoundTrip("[\"" + text + "\"]"), "[\"" + text + "\"]") << k;
    }
}

TEST_F(JsonBlockParserTest, NoBreakSpaceAndNulFarIntoTheText) {
    const std::string pad(40, ' ');
    EXPECT_EQ(RoundTrip("[1," + pad + "\xC2\xA0" "2]"), "[1,2]");
    EXPECT_EQ(RoundTrip("[\"" + std::string(30, 'a') + std::string(1, '\0') + "b\"]"),
              "[\"" + std::string(30, 'a') + "b\"]");
}

}  // namespace
}  // namespace mardotel::json
