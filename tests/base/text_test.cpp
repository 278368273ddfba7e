// The shared text, stamp and parent-folder routines, at the edges where their
// callers differ: which characters a trim takes, which bytes change case, and
// the folder of a bare name or of a name at the root.
#include <gtest/gtest.h>

#include "base/parent_folder.h"
#include "base/stamp.h"
#include "base/text.h"

namespace mardotel::base {
namespace {

TEST(BaseText, TrimTakesBlanksAndOnlyTheTabsVariantTakesTabs) {
    struct Case {
        const char* text;
        const char* blanks;
        const char* blanksAndTabs;
    };
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\ta\t", "\ta\t", "a"},
        {" \t a \t ", "\t a \t", "a"},
        {"\ra\n", "\ra\n", "\ra\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(std::string_view(c.text)), c.blanks) << '"' << c.text << '"';
        EXPECT_EQ(TrimBlanksAndTabs(c.text), c.blanksAndTabs) << '"' << c.text << '"';
    }
    EXPECT_EQ(TrimBlanks(std::u16string_view(u"  \u00A0x\t ")), u"\u00A0x\t");  // no-break space stays
}

TEST(BaseText, CaseMappingChangesAsciiLettersOnly) {
    // Bytes of UTF-8 letters and the units of non-ASCII letters stay as they are.
    EXPECT_EQ(UpperAscii("az AZ 09 @[`{ \xC3\xA4"), "AZ AZ 09 @[`{ \xC3\xA4");
    EXPECT_EQ(LowerAscii("az AZ 09 @[`{ \xC3\x84"), "az az 09 @[`{ \xC3\x84");
    EXPECT_EQ(UpperAscii(u"az\u00E4\u00FF"), u"AZ\u00E4\u00FF");
    EXPECT_EQ(LowerAscii(u"AZ\u00C4\u0178"), u"az\u00C4\u0178");
    EXPECT_EQ(LowerAsciiChar('Q'), 'q');
    EXPECT_EQ(LowerAsciiChar('['), '[');
}

TEST(BaseText, RemoveCrKeepsLineFeeds) {
    EXPECT_EQ(RemoveCr("a\r\nb\rc\n\r"), "a\nbc\n");
    EXPECT_EQ(RemoveCr("\r\r"), "");
}

TEST(BaseStamp, FieldsAreZeroPaddedInMonthDayYearOrder) {
    EXPECT_EQ(FormatStamp(1, 2, 2026, 3, 4, 5), "01-02-2026 03:04:05");
    EXPECT_EQ(FormatStamp(12, 31, 999, 23, 59, 59), "12-31-0999 23:59:59");
}

TEST(BaseParentFolder, TextBeforeTheLastSeparator) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {"/work/proj/file.txt", "/work/proj"},
        {"/file.txt", "/"},
        {"/", "/"},
        {"file.txt", "."},
        {"", "."},
        {"a/b/", "a/b"},
        {"rel/file", "rel"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
}

}  // namespace
}  // namespace mardotel::base
