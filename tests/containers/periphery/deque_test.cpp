// Text deques: their exact text forms, the all-or-nothing reading of them,
// the end operations and their aliases, and handle checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/lib_error.h"
#include "containers/text_deque.h"
#include "containers/periphery/byte_text.h"

namespace mardotel::containers {
namespace {

using testing::Bytes;
using testing::Le32;

// Items are read by draining a clone from its front, so the list under test keeps its items and
// order.
std::vector<std::u16string> WideItems(Handle list) {
    std::vector<std::u16string> out;
    Handle copy = WsLstClone(list);
    while (WsLstCount(copy) > 0) out.push_back(WsLstTakeFirst(copy));
    WsLstFree(copy);
    return out;
}

// Does the same for byte deques, draining a clone with StrLstTakeFirst.
std::vector<std::string> ByteItems(Handle list) {
    std::vector<std::string> out;
    Handle copy = StrLstClone(list);
    while (StrLstCount(copy) > 0) out.push_back(StrLstTakeFirst(copy));
    StrLstFree(copy);
    return out;
}

// Each test gets a fresh empty deque of each kind, and both are freed when the test's scope ends.
struct Lists {
    Handle wide = WsLstNew();
    Handle bytes = StrLstNew();
    ~Lists() {
        WsLstFree(wide);
        StrLstFree(bytes);
    }
};

// The text form is a 32-bit count and then, for each item, a 32-bit length and its content. A wide
// item writes each UTF-16 unit as its own 32-bit number, while a byte item writes its raw bytes.
// For example, u"A" and u"" give 2, 1, 0x41, 0, which is 16 bytes. An empty list still writes a
// count of 0.
TEST(TextDequeForm, MatchesTheDocumentedBytes) {
    Lists l;
    EXPECT_EQ(WsLstToText(l.wide), Le32({0}));
    EXPECT_EQ(StrLstToText(l.bytes), Le32({0}));
    WsLstAdd(l.wide, u"A");
    WsLstAdd(l.wide, u"");
    StrLstAdd(l.bytes, "ab");
    EXPECT_EQ(WsLstToText(l.wide), Le32({2, 1, 0x41, 0}));
    EXPECT_EQ(StrLstToText(l.bytes), Le32({1, 2}) + "ab");
    EXPECT_EQ(WsLstCount(l.wide), 2);  // to-text leaves the list as it was
    EXPECT_EQ(WsLstPeekFirst(l.wide), u"A");
}

// The items include embedded NULs, a lone surrogate, 0xffff, bytes that are not UTF-8, CRLF, and
// empty items at both ends. The form must carry all of them unchanged.
TEST(TextDequeForm, RoundTripKeepsEveryItemInOrder) {
    Lists l;
    const std::vector<std::u16string> wide = {u"", std::u16string(u"a\0b", 3), u"\xd800", u"\xffff", u"text", u""};
    const std::vector<std::string> bytes = {"", std::string("x\0y", 3), "\xff\x80", "line\r\n", ""};
    for (const auto& t : wide) WsLstAdd(l.wide, t);
    for (const auto& t : bytes) StrLstAdd(l.bytes, t);

    Lists back;
    LibError() = 0;
    // FromText replaces the target's contents, and here the targets start empty.
    WsLstFromText(back.wide, WsLstToText(l.wide));
    StrLstFromText(back.bytes, StrLstToText(l.bytes));
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(WideItems(back.wide), wide);
    EXPECT_EQ(ByteItems(back.bytes), bytes);
    // Encoding the restored lists again must give the very same bytes as the originals.
    EXPECT_EQ(WsLstToText(back.wide), WsLstToText(l.wide));
    EXPECT_EQ(StrLstToText(back.bytes), StrLstToText(l.bytes));
}

// Both an empty text and a bare zero count are accepted without error, and either one drops the
// item already in the list.
TEST(TextDequeForm, EmptyTextAndZeroCountEmptyTheList) {
    for (const std::string& text : {std::string(), Le32({0})}) {
        Lists l;
        WsLstAdd(l.wide, u"old");
        StrLstAdd(l.bytes, "old");
        LibError() = 0;
        WsLstFromText(l.wide, text);
        StrLstFromText(l.bytes, text);
        EXPECT_EQ(LibError(), 0);
        EXPECT_EQ(WsLstCount(l.wide), 0);
        EXPECT_EQ(StrLstCount(l.bytes), 0);
        WsLstPushFirst(l.wide, u"only");  // a push into the emptied list is first and last
        EXPECT_EQ(WsLstPeekLast(l.wide), u"only");
    }
}

// Every refused text sets kErrMalformed and leaves the list exactly as it was. The form must be
// whole 32-bit words that are used up exactly, with counts and lengths of at least 0 and wide
// units in 0..65535. An empty text is allowed, but one to three bytes are not.
TEST(TextDequeForm, MalformedTextIsRefusedWholeAndChangesNothing) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case wideCases[] = {
        {"one byte", Bytes({1})},
        {"three bytes", Bytes({1, 0, 0})},
        {"negative count", Le32({-1})},
        {"zero count and a further byte", Le32({0}) + Bytes({0})},
        {"count promises more items", Le32({2, 1, 0x41})},
        {"item runs past the end", Le32({1, 3, 0x41, 0x42})},
        {"negative length", Le32({1, -1})},
        {"bytes left over", Le32({1, 1, 0x41}) + Bytes({0})},
        {"unit above 65535", Le32({1, 1, 65536})},
        {"negative unit", Le32({1, 1, -1})},
        {"length missing", Le32({1})},
    };
    const Case byteCases[] = {
        {"two bytes", Bytes({0, 0})},
        {"negative count", Le32({-5})},
        {"zero count and a further byte", Le32({0}) + "x"},
        {"count promises more items", Le32({2, 1}) + "a"},
        {"item runs past the end", Le32({1, 4}) + "abc"},
        {"negative length", Le32({1, -2}) + "ab"},
        {"bytes left over", Le32({1, 1}) + "ab"},
    };
    for (const Case& c : wideCases) {
        Lists l;
        WsLstAdd(l.wide, u"keep");
        // The list's own text form, taken before the call, is the snapshot that proves the refused
        // text changed nothing.
        std::string before = WsLstToText(l.wide);
        LibError() = 0;
        WsLstFromText(l.wide, c.text);
        EXPECT_EQ(LibError(), kErrMalformed) << c.what;
        EXPECT_EQ(WsLstToText(l.wide), before) << c.what;
    }
    for (const Case& c : byteCases) {
        Lists l;
        StrLstAdd(l.bytes, "keep");
        std::string before = StrLstToText(l.bytes);
        LibError() = 0;
        StrLstFromText(l.bytes, c.text);
        EXPECT_EQ(LibError(), kErrMalformed) << c.what;
        EXPECT_EQ(StrLstToText(l.bytes), before) << c.what;
    }
}

TEST(TextDequeEnds, StackAndQueueAliasesWorkAtTheirEnds) {
    Lists l;
    // Push, Peek and Pop all work at the same end, so the last item pushed, "3", comes back first.
    for (const char* t : {"1", "2", "3"}) StrLstPush(l.bytes, t);
    EXPECT_EQ(StrLstPeek(l.bytes), "3");
    EXPECT_EQ(StrLstPop(l.bytes), "3");
    EXPECT_EQ(StrLstPop(l.bytes), "2");
    // Enqueue adds at the back, while Front and Dequeue work at the front, so "1" and then "2"
    // leave first.
    for (const char16_t* t : {u"1", u"2", u"3"}) WsLstEnqueue(l.wide, t);
    EXPECT_EQ(WsLstFront(l.wide), u"1");
    EXPECT_EQ(WsLstDequeue(l.wide), u"1");
    EXPECT_EQ(WsLstDequeue(l.wide), u"2");
    WsLstAddFirst(l.wide, u"0");
    // AddFirst and Insert both put items at the front, so the list becomes -1, 0, 3.
    WsLstInsert(l.wide, u"-1");
    EXPECT_EQ(WideItems(l.wide), (std::vector<std::u16string>{u"-1", u"0", u"3"}));
    EXPECT_EQ(WsLstTakeLast(l.wide), u"3");
    EXPECT_EQ(WsLstLastValue(l.wide), u"0");
    EXPECT_EQ(WsLstFirstValue(l.wide), u"-1");
}

// Popping or peeking an empty list returns an empty text and sets no error. The emptied list still
// accepts pushes afterwards.
TEST(TextDequeEnds, PoppingTheOnlyItemLeavesAnEmptyListThatStillWorks) {
    Lists l;
    StrLstAdd(l.bytes, "x");
    EXPECT_EQ(StrLstPopLast(l.bytes), "x");
    EXPECT_EQ(StrLstCount(l.bytes), 0);
    LibError() = 0;
    EXPECT_EQ(StrLstPopFirst(l.bytes), "");
    EXPECT_EQ(StrLstPeekLast(l.bytes), "");
    EXPECT_EQ(LibError(), 0);
    StrLstPushLast(l.bytes, "y");
    EXPECT_EQ(StrLstPeekFirst(l.bytes), "y");
    EXPECT_EQ(StrLstPeekLast(l.bytes), "y");
    EXPECT_EQ(StrLstPopFirst(l.bytes), "y");
    EXPECT_EQ(StrLstCount(l.bytes), 0);
}

// A null handle or a handle of another kind, here an integer list, makes reads return empty or
// zero. Clear, Clone, ToText, FromText and IsValid also stay silent; only the push below raises
// kErrBadHandle.
TEST(TextDequeHandles, NullAndForeignHandlesAreRefusedAsDocumented) {
    Handle foreign = LnLstNew();
    for (Handle bad : {Handle{0}, foreign}) {
        LibError() = 0;
        EXPECT_EQ(WsLstPopFirst(bad), u"");
        EXPECT_EQ(StrLstPeekLast(bad), "");
        EXPECT_EQ(WsLstCount(bad), 0);
        StrLstClear(bad);
        EXPECT_EQ(WsLstClone(bad), 0u);
        EXPECT_EQ(StrLstToText(bad), "");
        WsLstFromText(bad, Le32({0}));
        EXPECT_EQ(WsLstIsValid(bad), 0u);
        EXPECT_EQ(LibError(), 0);
        StrLstPushLast(bad, "x");
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    LibError() = 0;
    // Freeing 0 returns 0 with no error. Freeing a foreign handle returns that same handle and
    // raises kErrBadHandle.
    EXPECT_EQ(WsLstFree(0), 0u);
    EXPECT_EQ(LibError(), 0);
    EXPECT_EQ(WsLstFree(foreign), foreign);
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(LnLstCount(foreign), 0);  // still a live, untouched integer list
    EXPECT_NE(LnLstIsValid(foreign), 0u);
    LnLstFree(foreign);

    // A freed handle is refused just like a foreign one.
    Handle gone = StrLstNew();
    StrLstFree(gone);
    LibError() = 0;
    StrLstPushFirst(gone, "x");
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(StrLstIsValid(gone), 0u);
}

TEST(TextDequeClone, CopyIsIndependentOfItsSource) {
    Lists l;
    // Even an empty clone is a new non-zero handle of its own.
    Handle empty = WsLstClone(l.wide);
    EXPECT_NE(empty, 0u);
    EXPECT_NE(empty, l.wide);
    EXPECT_EQ(WsLstCount(empty), 0);
    WsLstFree(empty);

    StrLstAdd(l.bytes, "a");
    StrLstAdd(l.bytes, "b");
    // After cloning, changes to the source and to the copy do not reach each other.
    Handle copy = StrLstClone(l.bytes);
    StrLstPopFirst(l.bytes);
    StrLstAdd(copy, "c");
    EXPECT_EQ(ByteItems(l.bytes), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ByteItems(copy), (std::vector<std::string>{"a", "b", "c"}));
    StrLstFree(copy);
}

// When the node for a push cannot be allocated, the push raises kErrNoMemory and the list keeps
// only "a".
TEST(TextDequeMemory, RefusedNodeLeavesTheListUnchanged) {
    Lists l;
    WsLstAdd(l.wide, u"a");
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    WsLstPushFirst(l.wide, u"b");
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(WideItems(l.wide), (std::vector<std::u16string>{u"a"}));

    LibError() = 0;
    detail::RefuseNextAllocations(1);
    // A refused allocation in StrLstNew makes it return 0 and raise kErrNoMemory.
    Handle none = StrLstNew();
    detail::RefuseNextAllocations(0);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(LibError(), kErrNoMemory);
}

}  // namespace
}  // namespace mardotel::containers
