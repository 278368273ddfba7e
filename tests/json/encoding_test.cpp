/*
 * Checks the UTF-8 and UTF-16 conversions against fixed tables, the UTF-8 parse entry, parsing by
 * byte-order mark, loading files and a few text helpers. Each table row is run through every
 * conversion entry that must agree with it. Documents are read back through the serialiser, and
 * failures are checked by error code and by the last log line from LineWithoutStamp, so each such
 * check has to follow the failing call directly.
 */
#include "support/temp_dir.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;

// One pair of equivalent texts, read in both directions by the two tables.
struct ConvCase {
    std::string utf8;
    std::u16string wide;
};

TEST(JsonConversionTest, Utf8ToWideTable) {
    const ConvCase cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {"\xE1\x80\x80\xEF\xBF\xBF\xED\x9F\xBF", u"\u1000\uFFFF\uD7FF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // malformed: one U+FFFD per maximal bad subsequence
        {"\x80", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xC3x", u"\uFFFDx"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong lead
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    // Every row, malformed ones included, must come out the same from the plain, ANSI-named and
    // out-parameter forms.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(AnsiToWide(c.utf8), c.wide) << c.utf8;
        std::u16string out;
        Utf8ToWideOut(c.utf8, out);
        EXPECT_EQ(out, c.wide);
    }
}

// Any unpaired surrogate, high, low or a pair in the wrong order, gives one EF BF BD per unit,
// while a proper pair gives a single four-byte sequence.
TEST(JsonConversionTest, WideToUtf8Table) {
    const ConvCase cases[] = {
        {"", u""},
        {"\xC3\xA9", u"\u00e9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBF\xBD", std::u16string(1, char16_t(0xD800))},             // lone high surrogate
        {"\xEF\xBF\xBDx", u"\xDC00x"},                                     // lone low surrogate
        {"\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},  // reversed pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(WideToAnsi(c.wide), c.utf8);
        std::string out;
        WideToUtf8Out(c.wide, out);
        EXPECT_EQ(out, c.utf8);
    }
}

using Utf8ApiTest = JsonTest;

TEST_F(Utf8ApiTest, ParseAKeepsNonAsciiCharacters) {
    for (const char* in : {"{\"k\":\"\xC3\xA9\"}", R"({"k":"\u00e9"})"}) {
        JsonDocHandle h = JSON_ParseA(in);
        ASSERT_NE(h, 0);
        JsonNodeId root = W_JSON_Node_GetRootNode(h);
        JsonNodeId k = JSON_ObjTree_FindNodeID(JSON_ObjTree_GetHandle(root), u"k");
        EXPECT_EQ(W_JSON_Node_ToString(k, 0, 0), u"\"\\u00E9\"");
        W_JSON_FreeHandle(h);
    }
    // A failed parse returns handle 0 and leaves its message for JSON_GetLastErrorA.
    EXPECT_EQ(JSON_ParseA("[1"), 0);
    EXPECT_NE(JSON_GetLastErrorA().find("Unterminated array literal"), std::string::npos);
}

// The wide text of one parse must not show through in the next, shorter one.
TEST_F(Utf8ApiTest, ParseAAfterLongerInput) {
    std::string longDoc = "[";
    // Each element is six bytes of UTF-8 but two UTF-16 units, so the first parse needs a much
    // longer wide text than the second; with the trailing 1 there are 2001 children.
    for (int i = 0; i < 2000; ++i) longDoc += "\"\xE6\x97\xA5\xE6\x9C\xAC\",";
    longDoc += "1]";
    JsonDocHandle big = JSON_ParseA(longDoc);
    ASSERT_NE(big, 0);
    EXPECT_EQ(W_JSON_Node_GetChildCount(W_JSON_Node_GetRootNode(big)), 2001);
    JsonDocHandle small = JSON_ParseA("[2]");
    ASSERT_NE(small, 0);
    EXPECT_EQ(W_JSON_ToString(small, 0, 0), u"[2]");
    // Positions count UTF-16 units: the x is the fifth unit.
    EXPECT_EQ(JSON_ParseA("\"\xC3\xA9\" x"), 0);
    // Trace: quote, é, quote and space are units one to four (é is two bytes but one unit), so x
    // is unit five; the message pads it with two spaces.
    EXPECT_NE(JSON_GetLastErrorA().find("starting near position  5"), std::string::npos) << JSON_GetLastErrorA();
    // No-break spaces and NUL bytes are dropped or read as blanks first.
    JsonDocHandle spaced = JSON_ParseA(std::string(" \xC2\xA0[\0 3 ]\xC2\xA0", 11));
    ASSERT_NE(spaced, 0);
    EXPECT_EQ(W_JSON_ToString(spaced, 0, 0), u"[3]");
}

TEST_F(Utf8ApiTest, ParseByByteOrderMark) {
    // Rows cover little-endian and big-endian UTF-16 marks, the UTF-8 mark and no mark; the last
    // has three bytes after FF FE, an odd count, and must fail.
    const std::pair<std::string, bool> cases[] = {
        {std::string("\xFF\xFE[\x00" "1\x00]\x00", 8), true},
        {std::string("\xFE\xFF\x00[\x00" "1\x00]", 8), true},
        {"\xEF\xBB\xBF[1]", true},
        {"[1]", true},
        {"\xFF\xFE\x31\x00\x32", false},
    };
    for (const auto& [bytes, ok] : cases) {
        JsonDocHandle h = JSON_ParseStringAuto(bytes);
        EXPECT_EQ(h != 0, ok);
        if (ok) {
            EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), "[1]");
        }
    }
    // The code comes from the last row, the only failing one.
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);  // the odd length gave an empty text
    EXPECT_EQ(JSON_ParseStringAuto(""), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:JSON_ParseStringAuto] Error (1): Input string is empty.");
}

TEST_F(Utf8ApiTest, LoadFromFile) {
    mardotel::testing::TempDir dir;
    mardotel::testing::WriteRaw(dir / "utf8.json", "\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}");
    mardotel::testing::WriteRaw(dir / "plain.json", "[1,2]");
    mardotel::testing::WriteRaw(dir / "utf16.json", std::string("\xFF\xFE[\x00]\x00", 6));
    mardotel::testing::WriteRaw(dir / "bom_only.json", "\xFF\xFE");
    mardotel::testing::WriteRaw(dir / "odd.json", "\xFF\xFE[\x00]");
    mardotel::testing::WriteRaw(dir / "empty.json", "");

    JsonDocHandle h = JSON_LoadFromFileA(dir / "utf8.json");
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), R"({"a":"\u00E9"})");
    EXPECT_EQ(N(W_JSON_ToString(JSON_LoadFromFileA(dir / "plain.json"), 0, 0)), "[1,2]");
    EXPECT_EQ(N(W_JSON_ToString(JSON_LoadFromFileA(" " + dir / "utf16.json" + " "), 0, 0)), "[]");

    // A file holding only a mark converts to an empty text and fails with code 8; the odd-length
    // UTF-16 file fails earlier with code 1.
    EXPECT_EQ(JSON_LoadFromFileA(dir / "bom_only.json"), 0);
    EXPECT_EQ(LineWithoutStamp(),
              "[JSON:W_JSON_LoadFromFile] Error (8): File content resulted in empty WSTRING after encoding conversion.");
    EXPECT_EQ(JSON_LoadFromFileA(dir / "odd.json"), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_NE(LineWithoutStamp().find("odd byte length"), std::string::npos);
    // An empty file and a missing one give the same message, naming the file.
    for (const std::string& name : {dir / "empty.json", dir / "missing.json"}) {
        EXPECT_EQ(JSON_LoadFromFileA(name), 0);
        EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_LoadFromFile] Error (1): File is empty or unreadable (F_EE "
                                      "returned 0 length): '" + name + "'.");
    }
    EXPECT_EQ(JSON_LoadFromFileA("  "), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:W_JSON_LoadFromFile] Error (1): Filename cannot be empty.");
}

TEST(JsonTextHelpersTest, SplitKeepsEmptyPieces) {
    // The stale entry shows that the output vector is replaced, not appended to.
    std::vector<std::string> pieces{"stale"};
    SplitTextToArray("a,b,", ",", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", ""}));
    SplitTextToArray(",a", ",", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "a"}));
    // An empty separator leaves the text whole; an empty text gives no pieces at all, not one
    // empty piece.
    SplitTextToArray("abc", "", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));
    SplitTextToArray("", ",", pieces);
    EXPECT_TRUE(pieces.empty());
    SplitTextToArray("x::y", "::", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"x", "y"}));
}

TEST(JsonTextHelpersTest, HexDumpAndFixedTexts) {
    // Each unit becomes four upper-case hex digits, with single spaces between units.
    EXPECT_EQ(INT_HexDumpWide(u"AB"), u"0041 0042");
    EXPECT_EQ(INT_HexDumpWide(u" "), u"0020");
    EXPECT_EQ(INT_HexDumpWide(u""), u"");
    EXPECT_EQ(INT_HexDumpWide(u"\uFFFF"), u"FFFF");
    EXPECT_EQ(INT_BackslashText(), u"\\");
    EXPECT_EQ(INT_EscapedQuoteText(), u"\\\"");
}

TEST(JsonTextHelpersTest, Utf8Escaping) {
    // The slash stays as it is, while the quote, é and newline are escaped.
    EXPECT_EQ(W_JSON_EscapeUtf8("a/\"\xC3\xA9\n"), "a/\\\"\\u00E9\\n");
    EXPECT_EQ(W_JSON_UnescapeUtf8("\\u00e9\\t"), "\xC3\xA9\t");
}

}  // namespace
}  // namespace mardotel::json
