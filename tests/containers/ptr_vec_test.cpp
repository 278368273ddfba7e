// The pointer vector: growth, index rules and failure values.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "containers/detail/alloc_fault.h"
#include "containers/int_list.h"
#include "containers/lib_error.h"
#include "containers/ptr_vec.h"

namespace mardotel::containers {
namespace {

// Collects every element by index from 0 up to PtrVecCount, so each comparison below also runs
// PtrVecGet on every valid index.
std::vector<std::uint32_t> Items(Handle vec) {
    std::vector<std::uint32_t> out;
    for (std::int32_t i = 0; i < PtrVecCount(vec); ++i) out.push_back(PtrVecGet(vec, i));
    return out;
}

// Each test gets a fresh vector, and LibError is reset first so an error code left by an earlier
// test cannot reach this test's checks.
class PtrVecTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibError() = 0;
        vec = PtrVecNew();
        // A zero handle means creation failed, and the ASSERT stops SetUp there.
        ASSERT_NE(vec, 0u);
    }
    // A successful free is expected to return 0, so a vector that a test damaged shows up when the
    // test ends.
    void TearDown() override { EXPECT_EQ(PtrVecFree(vec), 0u); }
    Handle vec = 0;
};

TEST_F(PtrVecTest, CapacityStartsAtEightAndDoubles) {
    // A new vector holds no slots, and the first add allocates eight.
    EXPECT_EQ(PtrVecCapacity(vec), 0);
    PtrVecAdd(vec, 1);
    EXPECT_EQ(PtrVecCapacity(vec), 8);
    for (std::uint32_t v = 2; v <= 8; ++v) PtrVecAdd(vec, v);
    EXPECT_EQ(PtrVecCapacity(vec), 8);
    // The ninth add overflows the eight slots and doubles the capacity to 16.
    PtrVecAdd(vec, 9);
    EXPECT_EQ(PtrVecCapacity(vec), 16);
    EXPECT_EQ(Items(vec), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    for (std::int32_t i = 0; i < 9; ++i) PtrVecRemoveAt(vec, 0);
    EXPECT_EQ(PtrVecCapacity(vec), 16);  // never shrinks by removal
    // Clearing gives the storage back, unlike removal, so the capacity returns to 0.
    PtrVecClear(vec);
    EXPECT_EQ(PtrVecCapacity(vec), 0);
    EXPECT_EQ(PtrVecCount(vec), 0);

    struct Case {
        std::int32_t reserve;
        std::int32_t capacity;
    };
    // Starting from 0, capacity doubles from eight until it covers the request: 100 gives 128, 128
    // stays 128 and 129 gives 256. A negative or zero request still returns 1 and never shrinks
    // the store.
    for (const Case& c : {Case{100, 128}, Case{128, 128}, Case{129, 256}, Case{-5, 256}, Case{0, 256}}) {
        EXPECT_EQ(PtrVecReserve(vec, c.reserve), 1);
        EXPECT_EQ(PtrVecCapacity(vec), c.capacity) << c.reserve;
    }
    EXPECT_EQ(PtrVecReserve(vec, 0x7fffffff), 0);  // beyond a 32-bit store size
    EXPECT_EQ(PtrVecCapacity(vec), 256);
    // Index 200 lies inside the 256 reserved slots but past the count of 0, so it reads as 0.
    EXPECT_EQ(PtrVecGet(vec, 200), 0u);
    // The refused oversized reserve reports failure only through its return value and leaves
    // LibError at 0.
    EXPECT_EQ(LibError(), 0);
}

// Insert accepts any index from 0 to the count and shifts later elements up. 20 goes in, 10 goes
// ahead of it, 40 at index 2 appends, and 30 at index 2 lands between them.
TEST_F(PtrVecTest, InsertRemoveSetFind) {
    PtrVecInsert(vec, 0, 20);
    PtrVecInsert(vec, 0, 10);
    PtrVecInsert(vec, 2, 40);  // at the count: appends
    PtrVecInsert(vec, 2, 30);
    EXPECT_EQ(Items(vec), (std::vector<std::uint32_t>{10, 20, 30, 40}));
    // The all-ones value is stored like any other. After these two calls it sits at indices 1 and
    // 4.
    PtrVecSet(vec, 1, 0xffffffff);
    PtrVecAdd(vec, 0xffffffff);
    EXPECT_EQ(PtrVecFind(vec, 0xffffffff), 1);  // the lower index
    EXPECT_EQ(PtrVecFind(vec, 77), -1);
    EXPECT_EQ(PtrVecRemoveAt(vec, 4), 0xffffffffu);  // the last: others stay put
    EXPECT_EQ(Items(vec), (std::vector<std::uint32_t>{10, 0xffffffff, 30, 40}));
    // Removing index 0 returns its value and shifts the rest down by one.
    EXPECT_EQ(PtrVecRemoveAt(vec, 0), 10u);
    EXPECT_EQ(Items(vec), (std::vector<std::uint32_t>{0xffffffff, 30, 40}));
    EXPECT_EQ(LibError(), 0);
}

// An out-of-range index on Insert or Set raises kErrIndex. Get and RemoveAt only return 0 and
// leave LibError untouched. Every case must leave the single element 5 in place.
TEST_F(PtrVecTest, IndexErrorsAndFailureValues) {
    PtrVecAdd(vec, 5);
    struct Case {
        const char* what;
        std::function<void()> op;
        std::int32_t error;
    };
    const std::vector<Case> cases = {
        {"insert past count", [&] { PtrVecInsert(vec, 2, 1); }, kErrIndex},
        {"insert below 0", [&] { PtrVecInsert(vec, -1, 1); }, kErrIndex},
        {"set at count", [&] { PtrVecSet(vec, 1, 1); }, kErrIndex},
        {"set below 0", [&] { PtrVecSet(vec, -1, 1); }, kErrIndex},
        {"get at count", [&] { EXPECT_EQ(PtrVecGet(vec, 1), 0u); }, 0},
        {"get below 0", [&] { EXPECT_EQ(PtrVecGet(vec, -1), 0u); }, 0},
        {"remove at count", [&] { EXPECT_EQ(PtrVecRemoveAt(vec, 1), 0u); }, 0},
        {"remove below 0", [&] { EXPECT_EQ(PtrVecRemoveAt(vec, -1), 0u); }, 0},
    };
    // LibError is cleared before each case, so each expectation sees only the code set by that one
    // operation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibError() = 0;
        c.op();
        EXPECT_EQ(LibError(), c.error);
        EXPECT_EQ(Items(vec), std::vector<std::uint32_t>{5});
    }

    // A list handle is valid but of another kind, so it is checked alongside 0 to see vector calls
    // reject it.
    Handle list = LnLstNew();
    for (Handle bad : {Handle{0}, list}) {
        LibError() = 0;
        PtrVecClear(bad);
        // On a bad handle the reading calls return empty answers (0, or -1 from Find) with no
        // error. Only the writing calls Set and Insert raise kErrBadHandle.
        EXPECT_EQ(PtrVecCount(bad), 0);
        EXPECT_EQ(PtrVecCapacity(bad), 0);
        EXPECT_EQ(PtrVecReserve(bad, 4), 0);
        EXPECT_EQ(PtrVecGet(bad, 0), 0u);
        EXPECT_EQ(PtrVecRemoveAt(bad, 0), 0u);
        EXPECT_EQ(PtrVecFind(bad, 0), -1);
        EXPECT_EQ(LibError(), 0);
        PtrVecSet(bad, 0, 1);
        EXPECT_EQ(LibError(), kErrBadHandle);
        LibError() = 0;
        PtrVecInsert(bad, 0, 1);
        EXPECT_EQ(LibError(), kErrBadHandle);
    }
    LibError() = 0;
    // Freeing a foreign handle returns that handle, raises kErrBadHandle and leaves the list
    // valid. The list must then be freed by its own routine.
    EXPECT_EQ(PtrVecFree(list), list);
    EXPECT_EQ(LibError(), kErrBadHandle);
    EXPECT_EQ(LnLstIsValid(list), kTagLnLst);
    LnLstFree(list);
}

// Each refused allocation must leave the full eight-element vector exactly as it was.
TEST_F(PtrVecTest, RefusedGrowthChangesNothing) {
    for (std::uint32_t v = 1; v <= 8; ++v) PtrVecAdd(vec, v);
    LibError() = 0;
    // A ninth add must grow the store, so one refused allocation makes it fail with kErrNoMemory.
    detail::RefuseNextAllocations(1);
    PtrVecAdd(vec, 9);
    EXPECT_EQ(LibError(), kErrNoMemory);
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    // Inserting at full capacity also needs growth, so it fails the same way and shifts nothing.
    PtrVecInsert(vec, 0, 9);
    EXPECT_EQ(LibError(), kErrNoMemory);
    detail::RefuseNextAllocations(1);
    // A refused Reserve reports failure by returning 0.
    EXPECT_EQ(PtrVecReserve(vec, 9), 0);
    EXPECT_EQ(PtrVecCount(vec), 8);
    EXPECT_EQ(PtrVecCapacity(vec), 8);
    EXPECT_EQ(Items(vec), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    LibError() = 0;
    detail::RefuseNextAllocations(1);
    // Creation fails with handle 0 and kErrNoMemory when its own allocation is refused.
    EXPECT_EQ(PtrVecNew(), 0u);
    EXPECT_EQ(LibError(), kErrNoMemory);
    // The error is cleared so TearDown and later tests start with none set.
    LibError() = 0;
}

}  // namespace
}  // namespace mardotel::containers
