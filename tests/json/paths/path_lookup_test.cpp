// Paths: both forms, the per-thread cache and the lookup's failures.
#include <gtest/gtest.h>

#include <vector>

#include "json/getters.h"
#include "json/paths.h"
#include "paths_test_util.h"

namespace mardotel::json {
namespace {

using testing::Code;
using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;
using testing::Parse;
using testing::W;

// Tests with no setup of their own; they drive the path parser, the lookup and the per-thread path
// cache directly.
class PathLookupTest : public JsonTest {};

// Segments of a parsed path as "k:key" / "i:n", joined by " ".
std::string Segments(const std::string& path) {
    std::vector<std::int32_t> kinds;
    std::vector<std::u16string> keys;
    std::vector<std::int32_t> indexes;
    std::int32_t count = -1;
    if (!INT_ParseUniversalPath_Parallel(W(path), kinds, keys, indexes, count))
        return "ERR " + std::to_string(Code());
    std::string out;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!out.empty()) out += ' ';
        out += kinds[i] == kPathKey ? "k:" + N(keys[i]) : "i:" + std::to_string(indexes[i]);
    }
    return out;
}

// A leading "/" selects the slash form. There, ~1 becomes "/" and ~0 becomes "~", with "/~01"
// giving "~1" because the decoded text is not read again. A slash segment is an index only if it
// is all digits with no leading zero: "/0" and "/10" are indexes, "/00" and "/01" are keys. The
// dot form drops empty pieces ("a..b", ".a", "a.") but keeps spaces and tabs inside keys. " /"
// does not start with "/", so it is one dot key. Bracket text is trimmed and read as a number, so
// "1e1" gives 10 and both 1.5 and 2.5 give 2.
TEST_F(PathLookupTest, ParsesBothForms) {
    struct Case {
        const char* path;
        const char* segments;
    } cases[] = {
        {"a.b[2].c", "k:a k:b i:2 k:c"},
        {"/a/b/2/c", "k:a k:b i:2 k:c"},
        {"/", ""},
        {"/a~1b", "k:a/b"},
        {"/a~0b", "k:a~b"},
        {"/~01", "k:~1"},
        {"/0", "i:0"},
        {"/00", "k:00"},
        {"/01", "k:01"},
        {"/10", "i:10"},
        {"//x", "k: k:x"},
        {"a..b", "k:a k:b"},
        {".a", "k:a"},
        {"a.", "k:a"},
        {" /", "k: /"},
        {"a. b", "k:a k: b"},
        {"\t", "k:\t"},
        {"messages[ 0]", "k:messages i:0"},
        {"a[1.5]", "k:a i:2"},
        {"a[2.5]", "k:a i:2"},
        {"a[1e1]", "k:a i:10"},
        {"a[-0.4]", "k:a i:0"},
        {"[0]", "i:0"},
        {"a[0][1]", "k:a i:0 i:1"},
        {"a[0]b", "k:a i:0 k:b"},
        {"A.B", "k:A k:B"},
    };
    for (const Case& c : cases) EXPECT_EQ(Segments(c.path), c.segments) << c.path;
}

// A nullptr line skips the message check. "." splits into no pieces and is caught at the final
// stage as zero segments for a non-root path, unlike "/", which is the root. A negative index and
// one beyond the 32-bit range give 4, other bracket faults give 8, and an all-space path gives 16.
TEST_F(PathLookupTest, RejectsMalformedPaths) {
    struct Case {
        const char* path;
        std::int32_t code;
        const char* line;
    } cases[] = {
        {".", 8, "[JSON:INT_FinalizeArrays] Error (8): Internal Error: Zero path segments were generated for a "
                 "non-root path: '.'."},
        {"..", 8, nullptr},
        {"a[x]", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Non-numeric array index found: '[x]' in "
                    "segment: 'a[x]'"},
        {"a[]", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Empty array index '[]' encountered in segment: "
                   "'a[]'"},
        {"a[0", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Malformed bracket structure in segment: 'a[0'"},
        {"a[-1]", 4, "[JSON:INT_ProcessDotBracketSegment] Error (4): Negative array index found: '[-1]' in "
                     "segment: 'a[-1]'"},
        {"a[3000000000]", 4, nullptr},
        {"   ", 16, "[JSON:INT_ValidatePathInput] Error (16): JSON path input cannot be empty or whitespace."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Segments(c.path), "ERR " + std::to_string(c.code)) << c.path;
        if (c.line) { EXPECT_EQ(LineWithoutStamp(), c.line) << c.path; }
    }
}

// The output vector is replaced, so the "stale" entry must be gone. Leading and inner empty pieces
// are kept and a trailing one is dropped: "x||y||" split on "||" gives only "x" and "y". Empty
// text gives no pieces, and an empty delimiter leaves the text whole.
TEST_F(PathLookupTest, SplitWideKeepsInnerEmptyPiecesOnly) {
    struct Case {
        const char16_t* text;
        const char16_t* delimiter;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a..b", u".", {u"a", u"", u"b"}},
        {u".a", u".", {u"", u"a"}},
        {u"a.", u".", {u"a"}},
        {u"", u".", {}},
        {u"abc", u"", {u"abc"}},
        {u"x||y||", u"||", {u"x", u"y"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> pieces{u"stale"};
        SplitWideToArray(c.text, c.delimiter, pieces);
        EXPECT_EQ(pieces, c.pieces) << N(c.text);
    }
}

TEST_F(PathLookupTest, FindsNodesByEitherForm) {
    // Keys such as "a/b", "a~b", "~1" and "00" can be named only in the slash form, so the cases
    // below check that each form reaches its own targets.
    JsonDocHandle h = Parse(R"({"a":{"b":[0,1,{"c":"deep"}]},"a/b":"slash","a~b":"tilde","~1":"t1","00":"zz",)"
                            R"(" b":"never","list":[[10,11],[20]],"arr":[{"b":"first"}]})");
    struct Case {
        const char* path;
        const char* json;  // compact text of the node found
    } cases[] = {
        {"a.b[2].c", R"("deep")"},
        {"/a/b/2/c", R"("deep")"},
        {"/a~1b", R"("slash")"},
        {"/a~0b", R"("tilde")"},
        {"/~01", R"("t1")"},
        {"/00", R"("zz")"},
        {"a..b[1]", "1"},
        {".a.b[0]", "0"},
        {"list[1][0]", "20"},
        {"arr[0]b", R"("first")"},
        {"a.b[ 2 ].c", R"("deep")"},
        {"a.b[1.5].c", R"("deep")"},
        {"", nullptr},
        {"   ", nullptr},
        {"/", nullptr},
    };
    // Empty, all-space and "/" paths all resolve to the root with code 0; the nullptr rows check
    // that.
    const JsonNodeId root = W_JSON_Node_GetRootNode(h);
    for (const Case& c : cases) {
        // "arr[0]b" shows a key directly after a bracket, and "a.b[1.5].c" shows an index rounded
        // before the lookup.
        JsonNodeId node = W_JSON_FindNodeByPath(h, W(c.path));
        if (c.json == nullptr) {
            EXPECT_EQ(node, root) << c.path;
        } else {
            ASSERT_NE(node, 0) << c.path << ": " << N(W_JSON_GetLastError());
            EXPECT_EQ(N(W_JSON_Node_ToString(node, 0, 0)), c.json) << c.path;
        }
        EXPECT_EQ(Code(), 0) << c.path;
    }
    W_JSON_FreeHandle(h);
}

// Index 5 is out of range because indexes count from 0 in a five-element array. "/o/0" is an index
// in the slash form, so it fails on the object "o" with 5. "o. b" keeps the space, so the object's
// tree reports ' b' not found. "O.b" fails because keys match case.
TEST_F(PathLookupTest, LookupFailuresCarryTheirCodeAndMessage) {
    JsonDocHandle h = Parse(R"({"a":[1,2,3,4,5],"o":{"0":"zero","b":1},"s":"x"})");
    struct Case {
        const char* path;
        std::int32_t code;
        const char* line;
    } cases[] = {
        {"a[5]", 4, "[JSON:W_JSON_FindNodeByPath] Error (4): Array index 5 is out of range."},
        {"/a/7", 4, "[JSON:W_JSON_FindNodeByPath] Error (4): Array index 7 is out of range."},
        {"/a/99999999999", 4, nullptr},
        {"/o/0", 5, "[JSON:W_JSON_FindNodeByPath] Error (5): Path attempted array index on a non-array node."},
        {"a.b", 5, "[JSON:W_JSON_FindNodeByPath] Error (5): Path attempted object key 'b' on a non-object node."},
        {"s.x", 5, nullptr},
        {"o. b", 2, "[JSON:JSON_ObjTree_FindNodeID] Error (2): Key ' b' not found in the object's tree."},
        {"O.b", 2, nullptr},
        {"missing", 2, nullptr},
        {".", 8, nullptr},
        {"a[-1]", 4, nullptr},
    };
    for (const Case& c : cases) {
        // Twice: the second lookup of a failing path fails the same way.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(W_JSON_FindNodeByPath(h, W(c.path)), 0) << c.path;
            EXPECT_EQ(Code(), c.code) << c.path << " round " << round;
            if (c.line) { EXPECT_EQ(LineWithoutStamp(), c.line) << c.path; }
        }
    }
    W_JSON_FreeHandle(h);
}

// A freed handle and handle 0 both fail with 1, even for the empty path that would otherwise give
// the root.
TEST_F(PathLookupTest, BadDocumentsFailWithTheStoreCode) {
    JsonDocHandle h = Parse("{}");
    W_JSON_FreeHandle(h);
    EXPECT_EQ(W_JSON_FindNodeByPath(h, u"a"), 0);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(W_JSON_FindNodeByPath(0, u""), 0);
    EXPECT_EQ(Code(), 1);
}

TEST_F(PathLookupTest, CacheHoldsTheLastParsedPath) {
    JsonDocHandle h = Parse(R"({"A":{"b":1},"a":{"b":2},"|":"bar"})");
    // A fresh thread's cache names no real path: "|" must still be parsed.
    EXPECT_EQ(N(W_JSON_GetStringByPath(h, u"|")), "bar");

    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"a.b")), "2");
    // A reference, so each later check sees the cache as the most recent call left it.
    const JsonThreadState& t = ThreadState();
    EXPECT_EQ(N(t.cachedPath), "a.b");
    ASSERT_EQ(t.cachedSegmentCount, 2);
    // Letter case counts: a different text is parsed anew.
    EXPECT_EQ(N(W_JSON_GetNumberByPath(h, u"A.b")), "1");
    EXPECT_EQ(N(t.cachedPath), "A.b");

    // kinds starts with a stale entry to show that GetCachedSegments replaces the vectors. After
    // "A.b" they hold two segments, each of key kind.
    std::vector<std::int32_t> kinds{9};
    std::vector<std::u16string> keys;
    std::vector<std::int32_t> indexes;
    std::int32_t count = 0;
    // Returns 1 when a path is cached, copying out its segments and count.
    EXPECT_EQ(W_JSON_GetCachedSegments(kinds, keys, indexes, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"b"}));
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{0, 0}));

    // A failed parse empties the cache, so the next identical lookup fails
    // by parsing again rather than finding nothing cached.
    INT_CachePathSegments(u"x[");
    EXPECT_EQ(t.cachedSegmentCount, 0);
    EXPECT_EQ(N(t.cachedPath), "");
    EXPECT_EQ(W_JSON_GetCachedSegments(kinds, keys, indexes, count), 0);
    EXPECT_TRUE(kinds.empty());

    // "/" caches with zero segments yet still counts as cached: the return is 1 with count 0,
    // which is different from an empty cache's 0.
    INT_CachePathSegments(u"/");
    EXPECT_EQ(W_JSON_GetCachedSegments(kinds, keys, indexes, count), 1);
    EXPECT_EQ(count, 0);

    // A store reset puts the cache back.
    W_JSON_ResetStore();
    // The reset writes back the same placeholder text a fresh thread starts with.
    EXPECT_EQ(N(ThreadState().cachedPath), "|");
}

}  // namespace
}  // namespace mardotel::json
