// Text boxes and the three key comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/lib_error.h"
#include "containers/text_box.h"

namespace mardotel::containers {
namespace {

// Each text must survive New, Get, Set and Get unchanged. The texts are empty, single, holding
// zero units, holding surrogate-range units and 0xFFFF, and 5000 units long, so the box keeps the
// full length rather than stopping at a zero.
TEST(TextBoxTest, TextsSurviveSetAndGetExactly) {
    const std::u16string withZeros(u"a\0b\0", 4);
    for (const std::u16string& text : {std::u16string(), std::u16string(u"x"), withZeros,
                                       std::u16string(u"\xd83d\xde00 \xffff"), std::u16string(5000, u'q')}) {
        LibError() = 0;
        Handle box = WsBoxNew(text);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(WsBoxGet(box), text);
        // Setting another text in between shows that Set replaces the old text rather than keeping
        // it.
        WsBoxSet(box, u"other");
        WsBoxSet(box, text);
        EXPECT_EQ(WsBoxGet(box), text);
        // Clear leaves the box usable with empty text, and freeing a live box returns 0.
        WsBoxClear(box);
        EXPECT_EQ(WsBoxGet(box), u"");
        EXPECT_EQ(WsBoxFree(box), 0u);
        EXPECT_EQ(LibError(), 0);
    }
    // The byte-string box also keeps its embedded zero.
    const std::string bytes("p\0q", 3);
    Handle sbox = StrBoxNew(bytes);
    EXPECT_EQ(StrBoxGet(sbox), bytes);
    StrBoxSet(sbox, "");
    EXPECT_EQ(StrBoxGet(sbox), "");
    StrBoxFree(sbox);
    // WsBoxNewEmpty gives a box whose text is empty.
    EXPECT_EQ(WsBoxGet(WsBoxNewEmpty()), u"");
}

// Freeing handle 0 is a silent no-op that returns 0. Get or Set on 0, on a byte-string box or on
// an arbitrary number raises kErrBadHandle, and Get returns empty text.
TEST(TextBoxTest, BadBoxesRaise155AndFreeOfNullIsSilent) {
    Handle ws = WsBoxNew(u"w");
    Handle str = StrBoxNew("s");
    LibError() = 0;
    EXPECT_EQ(WsBoxFree(0), 0u);
    EXPECT_EQ(StrBoxFree(0), 0u);
    EXPECT_EQ(LibError(), 0);

    for (Handle bad : {Handle{0}, str, Handle{0xabcdef01}}) {
        LibError() = 0;
        EXPECT_EQ(WsBoxGet(bad), u"");
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        WsBoxSet(bad, u"z");
        EXPECT_EQ(LibError(), kErrBadHandle);
        // Handle 0 is skipped because its free is silent, as checked above.
        if (bad != 0) {
            LibError() = 0;
            EXPECT_EQ(WsBoxFree(bad), 0u);
            EXPECT_EQ(LibError(), kErrBadHandle);
        }
    }
    LibError() = 0;
    // The kind check works both ways. A wide box handed to the byte-string calls is rejected, and
    // its text stays intact.
    StrBoxSet(ws, "z");
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(StrBoxFree(ws), 0u);
    EXPECT_EQ(WsBoxGet(ws), u"w");  // the foreign free left it alone
    EXPECT_EQ(StrBoxGet(str), "s");

    WsBoxFree(ws);
    LibError() = 0;
    // After the free the handle is stale, so Get must raise kErrBadHandle instead of returning the
    // old text.
    EXPECT_EQ(WsBoxGet(ws), u"");  // released
    EXPECT_EQ(LibError(), kErrBadHandle);
    StrBoxFree(str);
}

TEST(TextBoxTest, RefusedMemoryGives158) {
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    // One refused allocation makes New return 0 with kErrNoMemory.
    EXPECT_EQ(WsBoxNew(u"abc"), 0u);
    EXPECT_EQ(LibError(), kErrNoMemory);

    // Record granted, buffer refused: the box comes back holding no text.
    LibError() = 0;
    Handle box = WsBoxNew(u"seed");
    detail::RefuseNextAllocations(1);
    WsBoxSet(box, u"longer text");
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(WsBoxGet(box), u"");
    // The emptied box still works, so the next Set stores its text normally.
    WsBoxSet(box, u"again");
    EXPECT_EQ(WsBoxGet(box), u"again");
    WsBoxFree(box);
}

// Builds a 65536-unit weight table with one entry per code unit. Each unit maps to itself except a
// to z, which map to A to Z, so the table comparison folds only those letters.
std::u16string CaseFoldTable() {
    std::u16string table(65536, u'\0');
    for (std::size_t u = 0; u < table.size(); ++u) table[u] = static_cast<char16_t>(u);
    for (char16_t c = u'a'; c <= u'z'; ++c) table[c] = static_cast<char16_t>(c - u'a' + u'A');
    return table;
}

// Ordinal compares units unsigned and sorts a prefix first, returning -1, 0 or 1. NoCase also
// equates é with É and the two sigmas, but ß still differs from SS. ByTable returns the weight
// difference at the first differing unit, or the length difference when one text is a prefix. For
// example, "Z" against "a" weighs Z against A and gives 25.
TEST(KeyCompareTest, OrdinalNoCaseAndTableResults) {
    Handle table = WsBoxNew(CaseFoldTable());
    struct Case {
        std::u16string a, b;
        int ordinal, noCase, byTable;
    };
    const std::vector<Case> cases = {
        {u"", u"", 0, 0, 0},
        {u"", u"a", -1, -1, -1},
        {u"abc", u"ab", 1, 1, 1},            // a prefix sorts first; table: length difference
        {u"Z", u"a", -1, 1, 'Z' - 'A'},      // upper case before lower case ordinally
        {u"a", u"A", 1, 0, 0},
        {u"Straße", u"STRASSE", 1, 1, u'ß' - u'S'},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 1, 0, 0x00e9 - 0x00c9},  // é, É: only the table keeps them apart
        {u"\u03c3", u"\u03a3", 1, 0, 0x03c3 - 0x03a3},                  // Greek sigma
        {u"\uffff", u"\u0001", 1, 1, 0xffff - 1},                       // units compare unsigned
        {u"\xd800", u"\xe000", -1, -1, 0xd800 - 0xe000},
        {u"ab", u"a", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " vs " + std::string(c.b.begin(), c.b.end()));
        Handle a = WsBoxNew(c.a);
        Handle b = WsBoxNew(c.b);
        LibError() = 0;
        EXPECT_EQ(WsBoxCompare(a, b, 0), c.ordinal);
        // Swapping the arguments must flip the ordinal sign.
        EXPECT_EQ(WsBoxCompare(b, a, 0), -c.ordinal);
        EXPECT_EQ(WsBoxCompareNoCase(a, b, 0), c.noCase);
        EXPECT_EQ(WsBoxCompareByTable(a, b, table), c.byTable);
        EXPECT_EQ(LibError(), 0);
        WsBoxFree(a);
        WsBoxFree(b);
    }
    WsBoxFree(table);
}

// A table shorter than 65536 units is malformed, and the comparison returns 0 with kErrMalformed.
TEST(KeyCompareTest, BadBoxesAndShortTables) {
    Handle a = WsBoxNew(u"a");
    Handle b = WsBoxNew(u"b");
    Handle shortTable = WsBoxNew(std::u16string(65535, u'x'));
    Handle longTable = WsBoxNew(std::u16string(70000, u'x'));  // only the first 65536 units count

    LibError() = 0;
    EXPECT_EQ(WsBoxCompareByTable(a, b, shortTable), 0);
    EXPECT_EQ(LibError(), kErrMalformed);
    LibError() = 0;
    EXPECT_EQ(WsBoxCompareByTable(a, b, longTable), 0);  // every unit weighs 'x'
    EXPECT_EQ(LibError(), 0);

    // Any one bad handle among the two keys and the table, including a number that was never a
    // box, gives 0 and kErrBadHandle.
    for (auto [x, y, t] : {std::tuple{Handle{0}, b, longTable}, std::tuple{a, Handle{0}, longTable},
                           std::tuple{a, b, Handle{0}}, std::tuple{a, b, Handle{0x9999}}}) {
        LibError() = 0;
        EXPECT_EQ(WsBoxCompareByTable(x, y, t), 0);
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    // A bad key compares as the empty text in the other two comparisons.
    LibError() = 0;
    // Empty text against "a" gives -1, and "a" against a bad key gives 1.
    EXPECT_EQ(WsBoxCompare(0, a, 0), -1);
    EXPECT_EQ(LibError(), kErrBadHandle);
    LibError() = 0;
    EXPECT_EQ(WsBoxCompareNoCase(a, 0, 0), 1);
    EXPECT_EQ(LibError(), kErrBadHandle);

    for (Handle h : {a, b, shortTable, longTable}) WsBoxFree(h);
}

}  // namespace
}  // namespace mardotel::containers
