// Base64 coding and the clipboard text.
#include <gtest/gtest.h>

#include <thread>

#include "http/base64.h"
#include "http/thread_state.h"
#include "platform/clipboard.h"

namespace mardotel::http {
namespace {

// Each row gives the input, the line length and the expected text, and the call must return the
// length of that text. Line lengths from 1 to 7 still break only after each whole group of four
// characters, 8 fits two groups on a line, and 0 adds no breaks at all.
TEST(Base64Encode, GroupsPaddingAndLines) {
    struct Case {
        std::string in;
        int lineLength;
        std::string out;
    };
    const Case cases[] = {
        {"abc", 0, "YWJj"}, {"a", 0, "YQ=="}, {"ab", 0, "YWI="}, {"", 76, ""},
        {"abcdef", 1, "YWJj\r\nZGVm"},  // 1 to 7 give lines of one group
        {"abcdef", 7, "YWJj\r\nZGVm"},
        {"abcdefg", 8, "YWJjZGVm\r\nZw=="},
        {std::string("\xFF\xFE\x00", 3), 0, "//4A"},
    };
    for (const auto& c : cases) {
        // The output starts as "junk", so a match shows the encoder replaces the string instead of
        // appending to it.
        std::string out = "junk";
        EXPECT_EQ(HTP_Encode_Base64(c.in, c.lineLength, out), static_cast<std::int64_t>(c.out.size()));
        EXPECT_EQ(out, c.out) << c.in << " / " << c.lineLength;
    }
    // Sixty bytes make 20 groups, or 80 characters; with lines of 76 one CR LF goes after
    // character 76, which gives 82.
    const std::string sixty(60, 'x');
    std::string out;
    EXPECT_EQ(HTP_Encode_Base64(sixty, 76, out), 82);
    EXPECT_EQ(out.find("\r\n"), 76u);
    EXPECT_EQ(HTP_Encode_Base64(sixty, 0, out), 80);
    // Fifty-seven bytes make exactly 76 characters, one full line, and no break follows the last
    // line.
    EXPECT_EQ(HTP_Encode_Base64(std::string(57, 'x'), 76, out), 76);
    EXPECT_EQ(out.find('\r'), std::string::npos);

    std::string inPlace = "ab";
    Base64EncodeInPlace(inPlace, 0);
    EXPECT_EQ(inPlace, "YWI=");
}

// The decoder skips CR, LF, blanks and tabs and drops everything up to "base64,". A group of two
// characters without padding gives nothing. A '!' or a NUL ends decoding after the groups already
// read, and a leading '=' gives an empty result.
TEST(Base64Decode, LenientDecoding) {
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"},
        {"YW\r\nJj", "abc"},
        {" Y W J j\t", "abc"},
        {"data:text/plain;base64,YWJj", "abc"},
        {"data:YWJj", "u\xABZ"},  // without "base64," the text is decoded as it stands, up to the ":"
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YQ", ""},
        {"YWJj!YQ==", "abc"},
        {std::string("YWJj\0YQ==", 9), "abc"},
        {"", ""},
        {"=YWJj", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64Decode(in), out) << in;
    std::string text = "YWJj";
    Base64DecodeInPlace(text);
    EXPECT_EQ(text, "abc");

    // All 256 byte values, encoded with line breaks, must decode back unchanged, so the decoder
    // has to skip every CR LF the encoder adds.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    std::string encoded;
    HTP_Encode_Base64(all, 76, encoded);
    EXPECT_EQ(Base64Decode(encoded), all);
}

// An empty text leaves the clipboard as it was. Four injected failures are retried and the call
// still succeeds with error 0, but five make it give up, keep the old text and record an error
// line that names the call.
TEST(Clipboard, SetsTextRetriesAndRecordsFailure) {
    std::thread([] {
        platform::SetClipboardText(u"before");
        HTP_SetClipboard(u"");
        EXPECT_EQ(platform::GetClipboardText(), u"before");
        HTP_SetClipboard(u"hello");
        EXPECT_EQ(platform::GetClipboardText(), u"hello");

        platform::InjectClipboardFailures(4);
        HTP_SetClipboard(u"fifth try");
        EXPECT_EQ(platform::GetClipboardText(), u"fifth try");
        EXPECT_EQ(HTP_GetLastError(), 0);

        platform::InjectClipboardFailures(5);
        HTP_SetClipboard(u"never");
        EXPECT_EQ(platform::GetClipboardText(), u"fifth try");
        EXPECT_NE(HTP_GetLastError(), 0);
        EXPECT_NE(HTP_GetLastErrorText().find("HTP_SetClipboard (URL: CLIPBOARD SET TEXT failed after retries)"),
                  std::string::npos);
        // Clears the injected failures so later clipboard calls are not affected.
        platform::InjectClipboardFailures(0);
    }).join();
}

}  // namespace
}  // namespace mardotel::http
