/*
 * Tests the string and number rules: JSON escaping and its lenient inverse, number-syntax checks,
 * the hex and surrogate helpers, and reading raw bytes as UTF-16LE. Each table pairs an input with
 * its expected output, and a failing case reports its input through `testing::N`.
 */
#include "json/text_rules.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;

struct EscapeCase {
    std::u16string in;
    // A nonzero value also escapes `/`; quote and backslash are escaped either way.
    int escapeSlash;
    std::u16string out;
};

TEST(JsonEscapeTest, Table) {
    const EscapeCase cases[] = {
        {u"", 0, u""},
        {u"plain text ~", 0, u"plain text ~"},
        {u"\"\\/", 0, u"\\\"\\\\/"},
        {u"\"\\/", 1, u"\\\"\\\\\\/"},
        {u"\b\t\n\f\r", 0, u"\\b\\t\\n\\f\\r"},
        {std::u16string(1, u'\0') + u"\x1F", 0, u"\\u0000\\u001F"},
        {u"\x7F", 0, u"\x7F"},  // DEL stays
        {u"\u00e9", 0, u"\\u00E9"},
        {u"\u20ac", 0, u"\\u20AC"},
        {u"\U0001F600", 0, u"\\uD83D\\uDE00"},  // each surrogate on its own
        {std::u16string(1, char16_t(0xDC00)), 0, u"\\uDC00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W_JSON_EscapeString(c.in, c.escapeSlash), c.out) << testing::N(c.in);
}

TEST(JsonUnescapeTest, Table) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""},
        {u"abc", u"abc"},
        {u"\\u0041", u"A"},
        {u"\\u00e9\\u00E9", u"\u00e9\u00e9"},
        {u"\\u12", u"u12"},          // too short: the u alone
        {u"\\uZZZZ", u"uZZZZ"},      // not hex: the u alone
        {u"ab\\", u"ab"},            // final backslash dropped
        {u"\\x\\N", u"xN"},          // other escapes give the character
        {u"\\\"\\\\\\/", u"\"\\/"},
        {u"\\b\\f\\n\\r\\t", u"\b\f\n\r\t"},
        {u"\\B", u"B"},              // short forms are lower case only
        {u"\\uD83D\\uDE00", u"\U0001F600"},
        {u"\\uD83D", std::u16string(1, char16_t(0xD83D))},  // lone surrogate kept
        {u"tab\there", u"tab\there"},  // raw controls copied
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(W_JSON_UnescapeString(in), out) << testing::N(in);
}

TEST(JsonEscapeTest, UnescapeUndoesEscape) {
    std::u16string all;
    // Every unit below 0x300 plus a surrogate pair and U+FFFF must survive escaping and unescaping
    // in both slash modes.
    for (char16_t c = 0; c < 0x300; ++c) all += c;
    all += u"\U0001F600\uFFFF";
    EXPECT_EQ(W_JSON_UnescapeString(W_JSON_EscapeString(all, 0)), all);
    EXPECT_EQ(W_JSON_UnescapeString(W_JSON_EscapeString(all, 1)), all);
}

TEST(JsonNumberTest, AcceptsEveryJsonNumberForm) {
    // Spaces around the number are allowed but tabs are not, and digit runs have no length limit.
    for (const char16_t* s : {u"0", u"-0", u"12", u"1.5", u"1e5", u"1E+5", u"1e-5", u"-0.25e-3", u"0e0", u"0.0",
                              u"-12.50E+007", u"  7  ", u"123456789012345678901234567890"})
        EXPECT_TRUE(INT_IsValidJsonNumber(s)) << testing::N(s);
}

TEST(JsonNumberTest, RefusesOtherForms) {
    // Leading zeros, a plus sign, a bare dot or exponent, hex, and named values are all refused.
    for (const char16_t* s : {u"", u"   ", u"01", u"-01", u"+1", u"1.", u".5", u"-.5", u"1e", u"1e+", u"-", u"\t1",
                              u"1\t", u"0x1A", u"1.2.3", u"1e5.0", u"--1", u"1 2", u"Infinity", u"NaN", u"1E+-5"})
        EXPECT_FALSE(INT_IsValidJsonNumber(s)) << testing::N(s);
}

TEST(JsonNumberTest, DigitCharIsExactlyOneDigit) {
    EXPECT_TRUE(INT_IsDigitChar(u"0"));
    EXPECT_TRUE(INT_IsDigitChar(u"9"));
    EXPECT_FALSE(INT_IsDigitChar(u""));
    EXPECT_FALSE(INT_IsDigitChar(u"12"));
    EXPECT_FALSE(INT_IsDigitChar(u"a"));
}

TEST(JsonSurrogateTest, Helpers) {
    EXPECT_TRUE(INT_IsHexText(u""));
    EXPECT_TRUE(INT_IsHexText(u"09afAF"));
    EXPECT_FALSE(INT_IsHexText(u"0g"));
    EXPECT_TRUE(INT_IsHighSurrogateHex(u"D800"));
    EXPECT_TRUE(INT_IsHighSurrogateHex(u"dbff"));
    EXPECT_FALSE(INT_IsHighSurrogateHex(u"DC00"));
    EXPECT_FALSE(INT_IsHighSurrogateHex(u"D80"));
    EXPECT_TRUE(INT_IsLowSurrogateEscape(u"\\uDC00"));
    EXPECT_TRUE(INT_IsLowSurrogateEscape(u"\\udfff"));
    EXPECT_FALSE(INT_IsLowSurrogateEscape(u"\\UDC00"));
    EXPECT_FALSE(INT_IsLowSurrogateEscape(u"\\uD800"));
    EXPECT_EQ(INT_CombineSurrogateHex(u"D83D", u"DE00"), u"\U0001F600");
    // Combining needs the high half first; the wrong order yields empty text, as does a code point
    // above 0x10FFFF.
    EXPECT_EQ(INT_CombineSurrogateHex(u"DE00", u"D83D"), u"");
    EXPECT_EQ(INT_CodePointToUtf16(0x41), u"A");
    EXPECT_EQ(INT_CodePointToUtf16(0x1F600), u"\U0001F600");
    EXPECT_EQ(INT_CodePointToUtf16(0x10FFFF), u"\U0010FFFF");
    EXPECT_EQ(INT_CodePointToUtf16(0x110000), u"");
    EXPECT_EQ(INT_SumCharCodes(u""), 0);
    EXPECT_EQ(INT_SumCharCodes(u"AB"), 0x41 + 0x42);
}

using JsonRawTextTest = JsonTest;

TEST_F(JsonRawTextTest, BytesReadAsUtf16LittleEndian) {
    // Byte pairs are read low byte first, and a leading FF FE is kept as U+FEFF rather than
    // stripped. An odd byte count returns empty text with code 1.
    EXPECT_EQ(W_JSON_StringToWString(std::string("A\0B\0", 4)), u"AB");
    EXPECT_EQ(W_JSON_StringToWString(std::string("\xFF\xFE", 2)), std::u16string(1, char16_t(0xFEFF)));
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(W_JSON_StringToWString(""), u"");
    EXPECT_EQ(W_JSON_StringToWString("abc"), u"");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_StringToWString] Error (1): Input STRING has odd byte length, invalid for raw UTF-16LE "
              "copy.");
}

}  // namespace
}  // namespace mardotel::json
