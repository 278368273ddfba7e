// The shared frame: per-thread library errors, handle checks across kinds and
// the zero-filling memory routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "containers/int_list.h"
#include "containers/key_tree.h"
#include "containers/lib_error.h"
#include "containers/ptr_vec.h"
#include "containers/text_box.h"
#include "containers/zero_memory.h"

namespace mardotel::containers {
namespace {

// Checks behaviour shared by every container kind: the per-thread error number that LibError
// exposes by reference, the handle checks each kind makes, and the zero-filling memory routines.
// LiveHandles builds one container of each of the five kinds and frees them all on destruction, so
// each test gets foreign handles without leaking them. Tests reset LibError before each call whose
// error they read, because a refused call may set it and a successful one leaves it unchanged. The
// last test creates and frees containers on several threads at once, then checks that no two kept
// handles are equal.
struct LiveHandles {
    Handle list = LnLstNew();
    Handle tree = WsLnTreNew();
    Handle vec = PtrVecNew();
    Handle wsBox = WsBoxNew(u"x");
    Handle strBox = StrBoxNew("x");
    ~LiveHandles() {
        LnLstFree(list);
        WsLnTreFree(tree);
        PtrVecFree(vec);
        WsBoxFree(wsBox);
        StrBoxFree(strBox);
    }
};

// Three rules are shown here. A failing call writes kErrBadHandle. A later successful call leaves
// that value standing. Each new thread starts with its own value of 0.
TEST(LibErrorTest, IsPerThreadAndNeverClearedByTheLibrary) {
    LibError() = 0;
    WsLnTreSet(0, u"k", 1, 0);
    EXPECT_EQ(LibError(), kErrBadHandle);

    Handle tree = WsLnTreNew();
    WsLnTreSet(tree, u"k", 1, 0);  // succeeds, leaves the earlier number
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(WsLnTreCount(tree), 1);

    // other starts at -1, so the check for 0 only passes if the lambda actually read the new
    // thread's value.
    int other = -1;
    std::thread([&] {
        other = LibError();
        // The null vector handle fails on the new thread only, and the main thread's value is read
        // right after the join.
        PtrVecSet(0, 0, 0);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(LibError(), kErrBadHandle);  // the other thread's 155 stays there
    // Cleared before the free, so a 0 afterwards shows that the successful free wrote nothing.
    LibError() = 0;
    WsLnTreFree(tree);
    EXPECT_EQ(LibError(), 0);
}

// Every kind refuses the others' handles, unknown values and released
// handles, with 155 and its failure value, and changes nothing.
TEST(HandleCheckTest, ForeignUnknownAndStaleHandlesAreRefused) {
    // The stale handles were handed out and then freed at once, so they are no longer live.
    LiveHandles live;
    Handle staleList = LnLstNew();
    LnLstFree(staleList);
    Handle staleTree = WsLnTreNew();
    WsLnTreFree(staleTree);

    struct Case {
        const char* what;
        Handle handle;
    };
    // Each case expects four things: IsValid gives 0, a push raises kErrBadHandle, Count reads 0,
    // and Free hands the handle back unchanged. Null is the only case whose Free leaves LibError
    // at 0.
    const std::vector<Case> wrongForList = {{"null", 0},           {"tree", live.tree},        {"vector", live.vec},
                                            {"wide box", live.wsBox}, {"byte box", live.strBox}, {"stale", staleList},
                                            {"garbage", 0xdeadbeef}, {"max", 0xffffffff}};
    for (const Case& c : wrongForList) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LnLstIsValid(c.handle), 0u);
        LibError() = 0;
        LnLstPushLast(c.handle, 5);
        EXPECT_EQ(LibError(), kErrBadHandle);
        EXPECT_EQ(LnLstCount(c.handle), 0);
        LibError() = 0;
        EXPECT_EQ(LnLstFree(c.handle), c.handle);  // foreign: returned as given
        EXPECT_EQ(LibError(), c.handle == 0 ? 0 : kErrBadHandle);
    }

    // Unlike the list, the tree's Free returns 0 for these handles, yet it still raises
    // kErrBadHandle for every non-null one.
    const std::vector<Case> wrongForTree = {{"null", 0},        {"list", live.list},       {"vector", live.vec},
                                            {"wide box", live.wsBox}, {"stale", staleTree}, {"garbage", 0x12345678}};
    for (const Case& c : wrongForTree) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WsLnTreIsValid(c.handle), 0u);
        // Each operation is wrapped in a named lambda so one loop can reset LibError, run it and
        // expect kErrBadHandle; those with a result also expect 0.
        const std::vector<std::pair<const char*, std::function<void()>>> ops = {
            {"Set", [&] { WsLnTreSet(c.handle, u"a", 1, 0); }},
            {"Get", [&] { EXPECT_EQ(WsLnTreGet(c.handle, u"a"), 0); }},
            {"Got", [&] { EXPECT_EQ(WsLnTreGot(c.handle, u"a"), 0u); }},
            {"Del", [&] { WsLnTreDel(c.handle, u"a"); }},
            {"First", [&] { EXPECT_EQ(WsLnTreFirst(c.handle), 0u); }},
            {"Last", [&] { EXPECT_EQ(WsLnTreLast(c.handle), 0u); }},
            {"Clone", [&] { EXPECT_EQ(WsLnTreClone(c.handle), 0u); }},
            {"Clear", [&] { WsLnTreClear(c.handle); }},
            {"SetCompareMode", [&] { WsLnTreSetCompareMode(c.handle, 1, u""); }},
        };
        for (const auto& [name, op] : ops) {
            SCOPED_TRACE(name);
            LibError() = 0;
            op();
            EXPECT_EQ(LibError(), kErrBadHandle);
        }
        LibError() = 0;
        EXPECT_EQ(WsLnTreCount(c.handle), 0);
        EXPECT_EQ(WsLnTreFree(c.handle), 0u);
        EXPECT_EQ(LibError(), c.handle == 0 ? 0 : kErrBadHandle);
    }

    const std::vector<Case> wrongForVec = {{"null", 0}, {"list", live.list}, {"tree", live.tree}, {"garbage", 0x7ffffff0}};
    for (const Case& c : wrongForVec) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PtrVecIsValid(c.handle), 0u);
        LibError() = 0;
        PtrVecAdd(c.handle, 1);
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        EXPECT_EQ(PtrVecFree(c.handle), c.handle);
        EXPECT_EQ(LibError(), c.handle == 0 ? 0 : kErrBadHandle);
    }

    // The live containers were not touched by any of this.
    EXPECT_EQ(LnLstCount(live.list), 0);
    EXPECT_EQ(WsLnTreCount(live.tree), 0);
    EXPECT_EQ(PtrVecCount(live.vec), 0);
    EXPECT_EQ(WsBoxGet(live.wsBox), u"x");
    EXPECT_EQ(StrBoxGet(live.strBox), "x");
}

// IsValid returns the kind's tag for a live handle of that kind and 0 for anything else. The last
// check shows that none of these calls wrote LibError.
TEST(HandleCheckTest, ValidityTestsReturnTheTagAndNeverRaise) {
    LiveHandles live;
    LibError() = 0;
    EXPECT_EQ(LnLstIsValid(live.list), kTagLnLst);
    EXPECT_EQ(WsLnTreIsValid(live.tree), kTagWsLnTre);
    EXPECT_EQ(PtrVecIsValid(live.vec), kTagPtrVec);
    EXPECT_EQ(LnLstIsValid(live.tree), 0u);
    EXPECT_EQ(WsLnTreIsValid(live.list), 0u);
    EXPECT_EQ(PtrVecIsValid(0xfffffff0), 0u);
    EXPECT_EQ(LibError(), 0);
}

// j starts after i, so each pair is compared once: five handles give ten comparisons.
TEST(HandleCheckTest, HandlesAreDistinctAcrossKinds) {
    LiveHandles live;
    std::vector<Handle> all = {live.list, live.tree, live.vec, live.wsBox, live.strBox};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_NE(all[i], 0u);
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]);
    }
}

// Both families go through the same function-pointer table, so every expectation below holds for
// each of them.
TEST(ZeroMemoryTest, AllocationAndGrowthReadZero) {
    using Alloc = void* (*)(std::size_t);
    using ReAlloc = void* (*)(void*, std::size_t);
    using Free = void* (*)(void*);
    struct Family {
        const char* name;
        Alloc alloc;
        ReAlloc realloc;
        Free free;
    };
    for (const Family& f : {Family{"heap", MemAllocZero, MemReAllocZero, MemFree},
                            Family{"global", GMemAllocZero, GMemReAllocZero, GMemFree}}) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.alloc(0), nullptr);
        EXPECT_EQ(f.free(nullptr), nullptr);

        // Unlike alloc(0), realloc from null to zero bytes must return a real block, and growing
        // that block to 3 bytes must read as zeros.
        void* empty = f.realloc(nullptr, 0);
        ASSERT_NE(empty, nullptr);  // a usable empty block
        empty = f.realloc(empty, 3);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(std::memcmp(empty, "\0\0\0", 3), 0);
        EXPECT_EQ(f.free(empty), nullptr);

        auto* block = static_cast<unsigned char*>(f.alloc(16));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
        // Filling with 0xab before shrinking to 8 bytes makes the growth test two things. The
        // first 8 bytes survive both moves. Bytes 8 to 15, dropped by the shrink, come back as 0
        // rather than 0xab.
        std::memset(block, 0xab, 16);
        block = static_cast<unsigned char*>(f.realloc(block, 8));  // shrink keeps the head
        ASSERT_NE(block, nullptr);
        block = static_cast<unsigned char*>(f.realloc(block, 4096));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0xab);
        for (int i = 8; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;  // the once-used bytes 8..15 too
        EXPECT_EQ(f.free(block), nullptr);
    }
}

}  // namespace
}  // namespace mardotel::containers

namespace mardotel::containers {
namespace {

// Threads that create and release containers side by side never receive the
// same live handle, and each thread's containers keep their own contents.
TEST(HandlePoolTest, ThreadsGetDistinctLiveHandles) {
    // Four threads run 200 rounds each. Keeping every tenth list leaves 20 lists per thread, 80 in
    // all, while the rest are freed at once, so creation and release interleave across threads.
    constexpr int kThreads = 4;
    std::vector<std::vector<Handle>> kept(kThreads);
    // Both vectors are sized before any thread starts, and each thread writes only its own slot,
    // so the main thread reads them safely after the joins.
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept, &faults] {
            for (int round = 0; round < 200; ++round) {
                Handle list = LnLstNew();
                Handle tree = WsLnTreNew();
                for (int i = 0; i < 50; ++i) {
                    LnLstAdd(list, t * 1000 + i);
                    // Every key gets the value t, so key b, the second one added, must read back
                    // as the thread number.
                    WsLnTreAdd(tree, std::u16string(1, static_cast<char16_t>(u'a' + i)), t);
                }
                if (LnLstPeekLast(list) != t * 1000 + 49 || WsLnTreGet(tree, u"b") != t) ++faults[t];
                if (round % 10 == 0) {
                    kept[t].push_back(list);
                } else {
                    LnLstFree(list);
                }
                WsLnTreFree(tree);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::vector<Handle> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(faults[t], 0);
        for (Handle list : kept[t]) {
            EXPECT_EQ(LnLstCount(list), 50);
            EXPECT_EQ(LnLstPeekFirst(list), t * 1000);
            all.push_back(list);
        }
    }
    // Sorting puts equal handles next to each other, so adjacent_find returning end means all 80
    // kept handles differ.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (Handle list : all) LnLstFree(list);
}

}  // namespace
}  // namespace mardotel::containers
