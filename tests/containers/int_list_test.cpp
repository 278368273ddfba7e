// The integer list: both ends, node iteration and removal, copy and text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/lib_error.h"

namespace mardotel::containers {
namespace {

// Exercises the integer list through its public calls: values at both ends under push, pop, peek,
// stack and queue names, node handles that walk and edit the list, deep copies, and a byte text
// form. Values walks from the first node to the last, so every content check also exercises
// FirstNode, NextNode and NodeValue. Bytes builds the raw strings that the text tests compare
// against. IntListTest gives each test a fresh list and expects Free to return 0 for it at the
// end. The failure tests use detail::RefuseNextAllocations to make allocations fail on demand.
std::vector<std::int32_t> Values(Handle list) {
    std::vector<std::int32_t> out;
    for (Handle n = LnLstFirstNode(list); n != 0; n = LnLstNextNode(n)) out.push_back(LnLstNodeValue(n));
    return out;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

class IntListTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibError() = 0;
        list = LnLstNew();
        ASSERT_NE(list, 0u);
    }
    // A successful free returns 0, so a non-zero result means the handle was no longer accepted by
    // the end of the test.
    void TearDown() override { EXPECT_EQ(LnLstFree(list), 0u); }
    Handle list = 0;
};

TEST_F(IntListTest, EndsStacksAndQueues) {
    // Traced: PushLast 2 gives [2], PushFirst 1 gives [1,2], then Add appends 3 and Insert
    // prepends 0. Peek and Pop work at the last end, while Dequeue and Front work at the first.
    // After Enqueue 9 on [1,2], the two takes leave [2].
    LnLstPushLast(list, 2);
    LnLstPushFirst(list, 1);
    LnLstAdd(list, 3);
    LnLstInsert(list, 0);
    EXPECT_EQ(Values(list), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(LnLstPeekFirst(list), 0);
    EXPECT_EQ(LnLstPeek(list), 3);
    EXPECT_EQ(LnLstPop(list), 3);        // stack: last end
    EXPECT_EQ(LnLstDequeue(list), 0);    // queue: first end
    LnLstEnqueue(list, 9);
    EXPECT_EQ(LnLstFront(list), 1);
    EXPECT_EQ(LnLstTakeLast(list), 9);
    EXPECT_EQ(LnLstTakeFirst(list), 1);
    EXPECT_EQ(LnLstCount(list), 1);

    // A single value: either pop empties both ends.
    EXPECT_EQ(LnLstPopLast(list), 2);
    EXPECT_EQ(LnLstCount(list), 0);
    // FirstNode reading 0 confirms that the emptied list lost its first link as well as its count.
    EXPECT_EQ(LnLstFirstNode(list), 0u);
    LnLstPush(list, -7);
    EXPECT_EQ(LnLstPopFirst(list), -7);
    EXPECT_EQ(LnLstFirstNode(list), 0u);
    EXPECT_EQ(LnLstPeekLast(list), 0);

    // Empty: every take and peek gives 0, silently.
    EXPECT_EQ(LnLstPopFirst(list), 0);
    EXPECT_EQ(LnLstPopLast(list), 0);
    EXPECT_EQ(LnLstPeekFirst(list), 0);
    EXPECT_EQ(LnLstLastValue(list), 0);
    EXPECT_EQ(LibError(), 0);
}

TEST_F(IntListTest, NodeEditingAndDeletionKeepBothEndsRight) {
    for (int v : {10, 20, 30, 40}) LnLstAdd(list, v);
    Handle first = LnLstFirstNode(list);
    Handle second = LnLstNextNode(first);
    LnLstSet(second, 21);
    EXPECT_EQ(LnLstNodeValue(second), 21);

    LnLstDel(list, first);  // first moves
    EXPECT_EQ(LnLstPeekFirst(list), 21);
    EXPECT_EQ(LnLstNodeValue(first), 0);  // a released node reads as no node
    // The list is now 21, 30, 40, so two steps past the first node reach 40, the last node.
    Handle last = LnLstNextNode(LnLstNextNode(LnLstFirstNode(list)));
    LnLstDel(list, last);  // last moves
    EXPECT_EQ(LnLstPeekLast(list), 30);
    EXPECT_EQ(Values(list), (std::vector<std::int32_t>{21, 30}));
    LnLstDel(list, LnLstNextNode(LnLstFirstNode(list)));
    LnLstDel(list, LnLstFirstNode(list));  // the only node
    EXPECT_EQ(LnLstCount(list), 0);
    EXPECT_EQ(LnLstPeekFirst(list), 0);
    LnLstAdd(list, 5);
    EXPECT_EQ(Values(list), std::vector<std::int32_t>{5});

    // Null and foreign nodes are refused silently.
    LibError() = 0;
    LnLstDel(list, 0);
    LnLstSet(0, 1);
    EXPECT_EQ(LnLstNextNode(0), 0u);
    EXPECT_EQ(LnLstNodeValue(0), 0);
    Handle tree = WsLnTreNew();
    WsLnTreAdd(tree, u"k", 1);
    // A tree node is not a list node, so NodeValue reads 0 and Del leaves the single value 5 in
    // place.
    EXPECT_EQ(LnLstNodeValue(WsLnTreFirst(tree)), 0);
    LnLstDel(list, WsLnTreFirst(tree));
    WsLnTreFree(tree);
    EXPECT_EQ(LnLstCount(list), 1);
    EXPECT_EQ(LibError(), 0);
}

TEST_F(IntListTest, DeletingANodeOfAnotherListChangesNeither) {
    Handle other = LnLstNew();
    LnLstAdd(other, 1);
    LnLstAdd(list, 2);
    // Del is given this list but a node of other; both lists must keep their single value.
    LnLstDel(list, LnLstFirstNode(other));
    EXPECT_EQ(Values(other), std::vector<std::int32_t>{1});
    EXPECT_EQ(Values(list), std::vector<std::int32_t>{2});
    LnLstFree(other);
}

TEST_F(IntListTest, CloneAndTextFormRoundTrip) {
    const std::vector<std::int32_t> values = {0, -1, 2147483647, -2147483647 - 1, 256, 7};
    for (int v : values) LnLstAdd(list, v);
    Handle copy = LnLstClone(list);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(Values(copy), values);
    EXPECT_EQ(Values(list), values);
    LnLstAdd(copy, 8);  // independent
    EXPECT_EQ(LnLstCount(list), 6);

    std::string text = LnLstToText(list);
    // The form is 4 count bytes plus 4 bytes per value, so 6 values give 28 bytes. Numbers are
    // little-endian: 6 is 06 00 00 00, -1 is four 0xff bytes, and 2147483647 ends in 0x7f.
    EXPECT_EQ(text.size(), 4u + 4 * values.size());
    EXPECT_EQ(text.substr(0, 8), Bytes({6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text.substr(8, 4), Bytes({0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(text.substr(12, 4), Bytes({0xff, 0xff, 0xff, 0x7f}));
    LnLstFromText(copy, text);
    EXPECT_EQ(Values(copy), values);
    // Writing the reread copy back out gives the same bytes, so the form round-trips in both
    // directions.
    EXPECT_EQ(LnLstToText(copy), text);
    LnLstFree(copy);

    LnLstClear(list);
    // An empty list still writes its 4-byte count of 0.
    EXPECT_EQ(LnLstToText(list), Bytes({0, 0, 0, 0}));
}

TEST_F(IntListTest, FromTextIsLenient) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int32_t> expected;
    };
    // The reader takes a 4-byte count, then at most that many complete 4-byte groups. A count of 2
    // over three groups reads 1 and 2. A count of 3 with one full group and two stray bytes reads
    // just 1. Short, zero or negative counts give an empty list.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"short count", Bytes({5, 0, 0}), {}},
        {"count without items", Bytes({3, 0, 0, 0}), {}},
        {"two of three groups read", Bytes({2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}), {1, 2}},
        {"incomplete group", Bytes({3, 0, 0, 0, 1, 0, 0, 0, 2, 0}), {1}},
        {"zero count", Bytes({0, 0, 0, 0, 1, 0, 0, 0}), {}},
        {"negative count", Bytes({0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LnLstAdd(list, 99);  // replaced, never kept
        LibError() = 0;
        LnLstFromText(list, c.text);
        EXPECT_EQ(Values(list), c.expected);
        EXPECT_EQ(LnLstCount(list), static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(LibError(), 0);
    }
}

TEST_F(IntListTest, BadHandlesGiveFailureValues) {
    Handle tree = WsLnTreNew();
    // Null, a live tree handle and an unknown value are each refused the same way.
    for (Handle bad : {Handle{0}, tree, Handle{0x10ffffff}}) {
        LibError() = 0;
        // Reads, Clone, ToText, FromText, Clear and FirstNode fail quietly with their failure
        // value, while the two pushes below raise kErrBadHandle.
        EXPECT_EQ(LnLstCount(bad), 0);
        EXPECT_EQ(LnLstPopFirst(bad), 0);
        EXPECT_EQ(LnLstPeekLast(bad), 0);
        EXPECT_EQ(LnLstClone(bad), 0u);
        EXPECT_EQ(LnLstToText(bad), "");
        LnLstFromText(bad, Bytes({1, 0, 0, 0, 1, 0, 0, 0}));
        LnLstClear(bad);
        EXPECT_EQ(LnLstFirstNode(bad), 0u);
        EXPECT_EQ(LibError(), 0);
        LnLstPushFirst(bad, 1);
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        LnLstPushLast(bad, 1);
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    LibError() = 0;
    // Freeing the tree through the list call is refused. The handle comes back, kErrBadHandle is
    // raised, and the tree stays valid for its own Free.
    EXPECT_EQ(LnLstFree(tree), tree);
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(WsLnTreIsValid(tree), kTagWsLnTre);
    WsLnTreFree(tree);
}

TEST_F(IntListTest, RefusedNodesLeaveTheListAsItWas) {
    LnLstAdd(list, 1);
    for (auto push : {&LnLstPushFirst, &LnLstPushLast}) {
        LibError() = 0;
        // The next allocation is refused, so the push must raise kErrNoMemory and leave only the
        // value 1.
        detail::RefuseNextAllocations(1);
        push(list, 2);
        EXPECT_EQ(LibError(), kErrNoMemory);
        EXPECT_EQ(Values(list), std::vector<std::int32_t>{1});
    }
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    EXPECT_EQ(LnLstNew(), 0u);
    EXPECT_EQ(LibError(), kErrNoMemory);

    LnLstAdd(list, 2);
    // The second argument lets that many allocations succeed first, so each pass refuses a
    // different step of the copy. Every pass must end with a null handle and kErrNoMemory.
    for (int granted : {0, 1, 2}) {  // the copy's record, its first node, its second node
        SCOPED_TRACE(granted);
        LibError() = 0;
        detail::RefuseNextAllocations(1, granted);
        EXPECT_EQ(LnLstClone(list), 0u);
        EXPECT_EQ(LibError(), kErrNoMemory);
    }
    detail::RefuseNextAllocations(1, 1);  // the text form's second value
    // The text holds 1 and 2, and the second value's node is refused, so FromText keeps the 1 it
    // had already read and raises kErrNoMemory.
    LnLstFromText(list, LnLstToText(list));
    EXPECT_EQ(LibError(), kErrNoMemory);
    EXPECT_EQ(Values(list), std::vector<std::int32_t>{1});
    // Passing 0 ends the refusal before the fixture frees the list.
    detail::RefuseNextAllocations(0);
}

}  // namespace
}  // namespace mardotel::containers
