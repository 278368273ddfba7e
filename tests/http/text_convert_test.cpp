// UTF-8 / UTF-16 / code-page conversion and the text helpers of the HTTP client.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "http/detail/state.h"
#include "http/detail/text_ops_detail.h"
#include "http/text_convert.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "support/temp_dir.h"

namespace mardotel::http {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    std::u16string text;
};

// Each malformed stretch becomes one U+FFFD. A lead byte followed by valid continuations and then
// a bad byte gives one replacement for the whole stretch. A byte that can never start or continue
// a sequence gives one replacement of its own. For example, E0 80 AF gives three, because after E0
// the next byte must be A0..BF, so 80 ends the stretch at E0 alone and 80 and AF are stray
// continuations.
TEST(Utf8ToUtf16, ValidAndMalformedInput) {
    const Utf8Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA4", u"\u00E4"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte to pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"max code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"two continuations", "\x80\x80", u"\uFFFD\uFFFD"},
        {"truncated three-byte is one bad subsequence", "\xE2\x82z", u"\uFFFDz"},
        {"truncated at end", "\xF0\x9F\x98", u"\uFFFD"},
        {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead F5", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"FF byte", "x\xFFy", u"x\uFFFDy"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text) << c.label;
}

// A lone or out-of-order surrogate becomes the three bytes EF BF BD, which encode U+FFFD. The unit
// after a lone high surrogate is kept, as the 'a' in "lone high" shows.
TEST(Utf16ToUtf8, PairsAndLoneSurrogates) {
    const Utf8Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"bmp", "\xE2\x82\xAC", u"\u20AC"},
        {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lone high", "\xEF\xBF\xBD" "a", std::u16string{0xD83D, u'a'}},
        {"lone low", "\xEF\xBF\xBD", std::u16string{0xDE00}},
        {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{0xDE00, 0xD83D}},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes) << c.label;
}

// Each row is round-tripped: the byte decodes to one UTF-16 unit and encodes back to the same
// byte. Byte 0x81 on 1252 maps to U+0081, so a byte with no character of its own on that page
// still survives the trip.
TEST(CodePages, SingleBytePagesReadAndWrite) {
    struct Case {
        unsigned page;
        unsigned char byte;
        char16_t ch;
    };
    const Case cases[] = {
        {kCodePageLatin1, 0xE4, 0x00E4},      {kCodePageLatin1, 0x80, 0x0080},      {kCodePageLatin1, 0xA4, 0x00A4},
        {kCodePageWindows1252, 0x80, 0x20AC}, {kCodePageWindows1252, 0x9F, 0x0178}, {kCodePageWindows1252, 0x81, 0x0081},
        {kCodePageWindows1252, 0xE9, 0x00E9}, {kCodePageLatin9, 0xA4, 0x20AC},      {kCodePageLatin9, 0xBD, 0x0153},
        {kCodePageLatin9, 0xE4, 0x00E4},      {kCodePageAscii, 0x41, u'A'},
    };
    for (const auto& c : cases) {
        std::u16string wide;
        ASSERT_TRUE(CodePageToUtf16(c.page, std::string(1, static_cast<char>(c.byte)), wide));
        EXPECT_EQ(wide, std::u16string(1, c.ch)) << c.page << " " << int(c.byte);
        std::string back;
        ASSERT_TRUE(Utf16ToCodePage(c.page, wide, back));
        EXPECT_EQ(back, std::string(1, static_cast<char>(c.byte))) << c.page << " " << int(c.byte);
    }
    // The lossy directions: a byte above 0x7F on the ASCII page decodes to U+FFFD, and a character
    // a page cannot hold encodes as '?'.
    std::u16string wide;
    ASSERT_TRUE(CodePageToUtf16(kCodePageAscii, "\xE4", wide));
    EXPECT_EQ(wide, u"\uFFFD");
    std::string narrow;
    ASSERT_TRUE(Utf16ToCodePage(kCodePageLatin1, u"\u20AC", narrow));
    EXPECT_EQ(narrow, "?");
    ASSERT_TRUE(Utf16ToCodePage(kCodePageLatin9, u"\u00A4", narrow));  // replaced by the euro sign on this page
    EXPECT_EQ(narrow, "?");
    // A page number outside the supported set makes the call fail instead of guessing.
    EXPECT_FALSE(CodePageToUtf16(932, "x", wide));
}

TEST(HttpConversions, Utf8ToWideAndWideToUtf8) {
    // The body runs on its own thread, so the per-thread error state starts empty and is not left
    // behind for other tests.
    std::thread([] {
        EXPECT_EQ(HTP_Utf8ToWide(""), u"");
        EXPECT_EQ(HTP_Utf8ToWide("\xFFok"), u"\uFFFDok");
        EXPECT_EQ(HTP_GetLastError(), 0);
        EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded.");

        // 12,500,000 units is the largest input accepted; one unit more returns an empty string
        // instead of a conversion.
        const std::u16string limit(12500000, u'a');
        EXPECT_EQ(HTP_WideToUtf8(limit).size(), 12500000u);
        EXPECT_EQ(HTP_WideToUtf8(limit + u'a'), "");
        // code is preset to 5 to show that a successful call overwrites it with 0.
        std::int32_t code = 5;
        EXPECT_EQ(HTP_ConvertUtf8ToWString("\xC3\xA4", code), u"\u00E4");
        EXPECT_EQ(code, 0);
    }).join();
}

TEST(HttpConversions, DecodeBodyByCharset) {
    std::thread([] {
        struct Case {
            const char* type;
            std::string bytes;
            std::u16string text;
        };
        // The charset is read from the Content-Type parameters, quoted or not, wherever it stands
        // in the list. A missing charset or a name not in the table decodes as UTF-8, so "latin1"
        // reads C3 A4 as one ä.
        const Case cases[] = {
            {"", "\xC3\xA4", u"\u00E4"},
            {"application/json", "\xC3\xA4", u"\u00E4"},
            {"text/html; charset=ISO-8859-1", "\xE4", u"\u00E4"},
            {"text/plain; charset=\"windows-1252\"", "\x80", u"\u20AC"},
            {"text/plain;charset=iso-8859-15", "\xA4", u"\u20AC"},
            {"text/plain; charset=us-ascii", "A", u"A"},
            {"text/plain; charset=latin1", "\xC3\xA4", u"\u00E4"},  // unknown names fall back to UTF-8
            {"text/plain; format=x; charset=utf-8", "ok", u"ok"},
        };
        for (const auto& c : cases) EXPECT_EQ(HTP_DecodeBody(c.bytes, c.type), c.text) << c.type;

        // A successful decode sets the code back to 0 but leaves the earlier error line unchanged.
        HTP_SetError("Earlier", 12002, "", "");
        const std::string line = HTP_GetLastErrorText();
        EXPECT_EQ(HTP_DecodeBody("x", "text/plain"), u"x");
        EXPECT_EQ(HTP_GetLastError(), 0);
        EXPECT_EQ(HTP_GetLastErrorText(), line);
        EXPECT_EQ(HTP_DecodeBody("", "text/plain"), u"");
    }).join();
}

TEST(HttpConversions, ContentTypeParsing) {
    std::string media, charset;
    // The media type is trimmed and lowercased. The charset value has spaces and double quotes
    // removed and is lowercased.
    INT_ParseContentType(" Text/HTML ; Charset = \"UTF-8\" ; x=y", media, charset);
    EXPECT_EQ(media, "text/html");
    EXPECT_EQ(charset, "utf-8");
    // The value ends at a second '=', so "a=b" yields "a". A parameter without '=' yields no
    // charset.
    INT_ParseContentType("text/plain; charset=a=b", media, charset);
    EXPECT_EQ(charset, "a");
    INT_ParseContentType("text/plain; nocharset", media, charset);
    EXPECT_EQ(charset, "");
    // The UTF-16 form keeps the value's case and strips single quotes as well.
    EXPECT_EQ(INT_CharsetFromContentType(u" text/html; CharSet='Utf-8'; q=1"), u"Utf-8");
    EXPECT_EQ(INT_CharsetFromContentType(u"text/html"), u"");

    // Names match without regard to case, and a name not listed maps to 65001, the same number as
    // utf-8.
    const std::pair<const char*, std::uint32_t> pages[] = {{"utf-8", 65001},    {"iso-8859-1", 28591}, {"windows-1252", 1252},
                                                           {"us-ascii", 20127}, {"ascii", 20127},     {"iso-8859-15", 28605},
                                                           {"UTF-8", 65001},    {"koi8-r", 65001}};
    for (const auto& [name, page] : pages) EXPECT_EQ(CharsetToCodePage(name), page) << name;
}

TEST(HttpConversions, UrlEncodeAndDecode) {
    // Letters, digits and - . _ ~ pass through unchanged. The space, '/' and each UTF-8 byte of ä
    // (C3 A4) become uppercase %XX escapes.
    EXPECT_EQ(HTP_UrlEncode(u"a b~\u00E4-._/"), "a%20b~%C3%A4-._%2F");
    EXPECT_EQ(HTP_UrlEncode(u""), "");
    // Decoding accepts either hex case. A '%' not followed by two hex digits is copied as is, and
    // '+' stays a plus sign.
    const std::pair<std::string, std::u16string> decodes[] = {
        {"a%20b", u"a b"},    {"%e2%82%ac", u"\u20AC"}, {"50%", u"50%"},   {"x%4", u"x%4"},
        {"%zz1", u"%zz1"},    {"a+b", u"a+b"},          {"", u""},
    };
    for (const auto& [in, out] : decodes) EXPECT_EQ(HTP_UrlDecode(in), out) << in;
    EXPECT_TRUE(INT_IsHexDigits("0aF9"));
    EXPECT_FALSE(INT_IsHexDigits(""));
    EXPECT_FALSE(INT_IsHexDigits("0g"));
    // Parsing stops at the first non-hex character: "1aZ" reads 0x1A = 26, and "z1" reads nothing
    // and gives 0.
    EXPECT_EQ(INT_HexToLong("1aZ"), 26);
    EXPECT_EQ(INT_HexToLong("z1"), 0);
}

TEST(HttpConversions, CodePageHelpersAndMojibake) {
    EXPECT_EQ(HTP_Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(HTP_Utf8ToCp1252("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(HTP_AnsiToUtf8("\xC3\xA4"), "\xC3\xA4");
    EXPECT_EQ(INT_ConvertCodePage("", 1252, 65001), "");

    // Each UTF-8 byte here was read as a 1252 character. U+00C3 U+00BC are the bytes C3 BC, which
    // form ü, and U+0178 maps back to 0x9F on that page, so C3 9F forms ß. RepairMojibake reverses
    // this in place.
    std::u16string text = u"Gr\u00C3\u00BC\u00C3\u0178e \u00E2\u0153\u00A8 \u00E2\u2122\u201A\u00EF\u00B8\u008F";
    RepairMojibake(text);
    EXPECT_EQ(text, u"Gr\u00FC\u00DFe \u2728 \u2642\uFE0F");
}

TEST(HttpConversions, RequestTypesContentTypesPreviewAndGuid) {
    std::thread([] {
        // Names are trimmed and uppercased, and digit strings pick a method by number. An unknown
        // name returns empty, sets code 87 and puts the name in the error line. This digit
        // numbering differs from INT_VerbNameToCode, where PATCH is 3.
        EXPECT_EQ(HTP_Get_Request_Type(" post "), "POST");
        EXPECT_EQ(HTP_Get_Request_Type("6"), "PATCH");
        EXPECT_EQ(HTP_Get_Request_Type("7"), "OPTIONS");
        EXPECT_EQ(HTP_Get_Request_Type("TRACE"), "");
        EXPECT_EQ(HTP_GetLastError(), 87);
        EXPECT_NE(HTP_GetLastErrorText().find("(URL: Invalid request type: TRACE)"), std::string::npos);
    }).join();

    // The type comes from the extension after the last dot of the final path component, in any
    // case, with surrounding spaces trimmed. "dir.v1/file" has no extension there and falls back
    // to octet-stream.
    const std::pair<const char*, const char*> types[] = {
        {"  PHOTO.JPEG ", "image/jpeg"}, {"a.tar.gz", "application/gzip"}, {"noext", "application/octet-stream"},
        {"dir.v1/file", "application/octet-stream"}, {"x.wav", "audio/wav"}, {"y.unknown", "application/octet-stream"}};
    for (const auto& [name, type] : types) EXPECT_EQ(HTP_GetContentTypeForFile(name), type) << name;

    // The arguments are head and tail counts: 10 characters with head 3 and tail 2 leave 5 in the
    // middle, and the marker counts them. Zero for both keeps all the text with CR and LF spelled
    // out, and a negative head also keeps the whole text.
    EXPECT_EQ(PreviewText("0123456789", 3, 2), "012...<5 omitted>...89");
    EXPECT_EQ(PreviewText("a\r\nb\rc\nd", 0, 0), "a<CRLF>b<CR>c<LF>d");
    EXPECT_EQ(PreviewText("abc", -1, 5), "abc");

    // The pattern requires uppercase hex in braces, version nibble 4 and variant 8, 9, A or B; a
    // second call must give a different value.
    const std::string guid = HTP_NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
        << guid;
    EXPECT_NE(guid, HTP_NewGuidText());
}

TEST(HttpFileBase64, EncodesWholeFilesAndReportsFileErrors) {
    testing::TempDir dir;
    std::thread([&] {
        testing::WriteRaw(dir / "crlf.txt", "\r\n");
        // Every byte is encoded, the final CR LF too.
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "crlf.txt"), "DQo=");
        testing::WriteRaw(dir / "abc.bin", "abc");
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "abc.bin"), "YWJj");
        testing::WriteRaw(dir / "empty", "");
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "empty"), "");
        EXPECT_EQ(HTP_GetLastError(), 0);

        // A blank path fails with 87, a missing file with 53, a path through a missing folder with
        // 76 and a directory with 75. Each returns an empty string.
        EXPECT_EQ(HTP_FileToBase64Encode("  "), "");
        EXPECT_EQ(HTP_GetLastError(), 87);
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "missing"), "");
        EXPECT_EQ(HTP_GetLastError(), 53);
        EXPECT_NE(HTP_GetLastErrorText().find("(URL: File not found: "), std::string::npos);
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "nofolder/x"), "");
        EXPECT_EQ(HTP_GetLastError(), 76);
        EXPECT_EQ(HTP_FileToBase64Encode(dir.path()), "");
        EXPECT_EQ(HTP_GetLastError(), 75);
    }).join();
}

TEST(HttpFileBase64, TooLargeFileIsRefused) {
    testing::TempDir dir;
    {
        std::FILE* f = std::fopen((dir / "big").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 50000000, SEEK_SET);  // 50,000,001 bytes, sparse
        std::fputc('x', f);
        std::fclose(f);
    }
    std::thread([&] {
        // The size is checked before any reading, so the call refuses with code 8 and names the
        // byte count.
        EXPECT_EQ(HTP_FileToBase64Encode(dir / "big"), "");
        EXPECT_EQ(HTP_GetLastError(), 8);
        EXPECT_NE(HTP_GetLastErrorText().find("File size (50000001 bytes) may be too large."), std::string::npos);
    }).join();
}

TEST(HttpFileBase64, PiecewiseFormsMatchTheWholeFileForm) {
    testing::TempDir dir;
    // 3 MiB + 7 bytes crosses several 1 MiB boundaries, and 3,145,735 leaves a remainder of 1 when
    // divided by 3, so the output ends in "==". The piecewise forms must carry leftover bytes
    // across pieces to match the whole-file result.
    std::string data(3 * 1048576 + 7, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    testing::WriteRaw(dir / "in.bin", data);
    std::thread([&] {
        const std::string whole = HTP_FileToBase64Encode(dir / "in.bin");
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(HTP_FileToBase64(dir / "in.bin"), whole);
        EXPECT_EQ(HTP_FileToBase64File(dir / "in.bin", dir / "out.b64"), 1);
        EXPECT_EQ(testing::ReadRaw(dir / "out.b64"), whole);

        testing::WriteRaw(dir / "empty", "");
        // An empty input reports success but creates no output file.
        EXPECT_EQ(HTP_FileToBase64File(dir / "empty", dir / "none.b64"), 1);
        EXPECT_FALSE(testing::RawExists(dir / "none.b64"));
        EXPECT_EQ(HTP_FileToBase64(dir / "empty"), "");

        // Paths are trimmed before the empty check, so " " counts as empty. Each failure returns 0
        // and names its cause in the Type part of the error line.
        EXPECT_EQ(HTP_FileToBase64File("", dir / "x"), 0);
        EXPECT_NE(HTP_GetLastErrorText().find("Input file path is empty"), std::string::npos);
        EXPECT_EQ(HTP_FileToBase64File(dir / "in.bin", " "), 0);
        EXPECT_NE(HTP_GetLastErrorText().find("Output file path is empty"), std::string::npos);
        EXPECT_EQ(HTP_FileToBase64File(dir / "missing", dir / "x"), 0);
        EXPECT_NE(HTP_GetLastErrorText().find("(Type: Input File Open Error)"), std::string::npos);
        EXPECT_EQ(HTP_FileToBase64File(dir / "in.bin", dir / "nofolder/x"), 0);
        EXPECT_NE(HTP_GetLastErrorText().find("(Type: Output File Open Error)"), std::string::npos);
        EXPECT_EQ(HTP_FileToBase64(dir / "missing"), "");
        EXPECT_NE(HTP_GetLastErrorText().find("(Type: File Open Error)"), std::string::npos);
    }).join();
}

}  // namespace
}  // namespace mardotel::http
