// Atomic writes inside durable batches: published at once and in order, their
// flushes issued once per file and folder at the batch's end (or before the
// program waits on a child), and writers killed inside a batch leaving every
// file whole and never a file newer than one written before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/durable_batch.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

// The flushes the calls in `work` issued.
template <typename Work>
std::uint64_t FlushesOf(Work work) {
    const std::uint64_t before = DurableFlushCount();
    work();
    return DurableFlushCount() - before;
}

TEST(DurableBatch, FlushesEachFileAndFolderOnceAtTheEnd) {
    TempDir dir;
    ASSERT_TRUE(MakeDirectory(dir / "a"));
    ASSERT_TRUE(MakeDirectory(dir / "b"));
    struct Case {
        const char* what;
        std::vector<std::string> writes;  // relative paths, in order
        std::uint64_t atEnd;              // files + folders
    };
    const Case cases[] = {
        {"one file", {"a/x"}, 2},
        {"two files, one folder", {"a/x", "a/y"}, 3},
        {"a file written three times", {"a/x", "a/x", "a/x"}, 2},
        {"two folders", {"a/x", "b/z", "a/y", "a/x"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t during = 0;
        const std::uint64_t total = FlushesOf([&] {
            DurableBatch batch;
            int n = 0;
            during = FlushesOf([&] {
                for (const std::string& name : c.writes) {
                    const std::string text = name + " #" + std::to_string(++n);
                    ASSERT_TRUE(WriteFileAtomic(dir / name, text));
                    // Published at once: the program reads what it wrote.
                    EXPECT_EQ(ReadRaw(dir / name), text);
                }
            });
        });
        EXPECT_EQ(during, 0u);
        EXPECT_EQ(total, c.atEnd);
    }
    // Outside a batch every write waits for its file and its folder.
    EXPECT_EQ(FlushesOf([&] { ASSERT_TRUE(WriteFileAtomic(dir / "a/x", "plain")); }), 2u);
}

// A file moved to another name before its name is written again keeps its
// flush: its data lives on under the new name.
TEST(DurableBatch, AFileMovedAwayBeforeItsNameIsReusedIsStillFlushed) {
    TempDir dir;
    const std::uint64_t flushes = FlushesOf([&] {
        DurableBatch batch;
        ASSERT_TRUE(WriteFileAtomic(dir / "log.txt", "first"));
        ASSERT_TRUE(RenamePath(dir / "log.txt", dir / "log.1.txt"));
        ASSERT_TRUE(WriteFileAtomic(dir / "log.txt", "second"));
    });
    EXPECT_EQ(flushes, 3u);  // both files and the folder
    EXPECT_EQ(ReadRaw(dir / "log.1.txt"), "first");
    EXPECT_EQ(ReadRaw(dir / "log.txt"), "second");
}

TEST(DurableBatch, NestsFlushesEarlyAndLeavesOtherThreadsAlone) {
    TempDir dir;
    std::uint64_t innerEnd = 1, early = 0, afterEarly = 1, otherThread = 0;
    const std::uint64_t outerEnd = FlushesOf([&] {
        DurableBatch outer;
        innerEnd = FlushesOf([&] {
            DurableBatch inner;
            ASSERT_TRUE(WriteFileAtomic(dir / "x", "1"));
        });
        early = FlushesOf([] { EXPECT_TRUE(FlushDurableBatch()); });
        afterEarly = FlushesOf([] { EXPECT_TRUE(FlushDurableBatch()); });
        otherThread = FlushesOf([&] {
            std::thread([&] { EXPECT_TRUE(WriteFileAtomic(dir / "y", "2")); }).join();
        });
        ASSERT_TRUE(WriteFileAtomic(dir / "z", "3"));
    });
    EXPECT_EQ(innerEnd, 0u);     // the inner batch joined the outer one
    EXPECT_EQ(early, 2u);        // x and the folder
    EXPECT_EQ(afterEarly, 0u);   // nothing left pending
    EXPECT_EQ(otherThread, 2u);  // that thread had no batch open
    EXPECT_EQ(outerEnd, 2u + 2u + 2u);
}

TEST(DurableBatch, AChildProcessStartsOnlyAfterThePendingFlushes) {
    TempDir dir;
    ProcessRequest request;
    request.program = "true";
    std::uint64_t beforeChild = 1, atEnd = 1, child = 0;
    {
        DurableBatch batch;
        beforeChild = FlushesOf([&] { ASSERT_TRUE(WriteFileAtomic(dir / "prompt.md", "ask")); });
        child = FlushesOf([&] { EXPECT_EQ(RunProcess(request).status, ProcessStatus::Finished); });
        atEnd = DurableFlushCount();
    }
    EXPECT_EQ(beforeChild, 0u);
    EXPECT_EQ(child, 2u);
    EXPECT_EQ(DurableFlushCount() - atEnd, 0u);
}

// A disk that fails a flush: outside a batch the write itself fails; inside
// one the write was already reported, so the batch keeps the failure, also
// one met by an early flush before a child, until its outermost end.
TEST(DurableBatch, AFailedFlushIsReportedUntilTheBatchEnds) {
    TempDir dir;
    InjectFileFault(FileOp::Flush, 1);
    EXPECT_FALSE(WriteFileAtomic(dir / "plain", "1"));
    ClearFileFaults();
    ProcessRequest request;
    request.program = "true";
    {
        DurableBatch batch;
        ASSERT_TRUE(WriteFileAtomic(dir / "a", "1"));
        InjectFileFault(FileOp::Flush, 1);
        EXPECT_EQ(RunProcess(request).status, ProcessStatus::Finished);  // flushes "a" early, and fails
        ClearFileFaults();
        ASSERT_TRUE(WriteFileAtomic(dir / "b", "2"));
        EXPECT_FALSE(FlushDurableBatch());
        EXPECT_FALSE(FlushDurableBatch()) << "the failure stays with the open batch";
        EXPECT_EQ(ReadRaw(dir / "a"), "1");
        EXPECT_EQ(ReadRaw(dir / "b"), "2");
    }
    {
        DurableBatch next;
        ASSERT_TRUE(WriteFileAtomic(dir / "c", "3"));
        EXPECT_TRUE(FlushDurableBatch()) << "a new batch starts clean";
    }
}

TEST(DurableBatch, WithFlushesOffWritesStayWholeAndNothingIsFlushed) {
    TempDir dir;
    SetDurableFlushesForBenchmark(false);
    const std::uint64_t flushes = FlushesOf([&] {
        EXPECT_TRUE(WriteFileAtomic(dir / "a", "alone"));
        DurableBatch batch;
        EXPECT_TRUE(WriteFileAtomic(dir / "b", "batched"));
    });
    SetDurableFlushesForBenchmark(true);
    EXPECT_EQ(flushes, 0u);
    EXPECT_EQ(ReadRaw(dir / "a"), "alone");
    EXPECT_EQ(ReadRaw(dir / "b"), "batched");
}

// A writer killed at any moment of a batch of five files, saved again and
// again in the same order, leaves each file whole and a prefix of them one
// generation ahead of the rest: never a file newer than one written before it.
TEST(DurableBatch, AKilledWriterLeavesWholeFilesInWritingOrder) {
    TempDir dir;
    constexpr int kFiles = 5;
    const std::string filler(24 * 1024, '.');
    const auto path = [&](int i) { return dir / ("f" + std::to_string(i) + ".cfg"); };
    const auto text = [&](long generation) { return std::to_string(generation) + "|" + filler; };
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFileAtomic(path(i), text(0)));
    long highest = 0;
    const int rounds = mardotel::testing::RunKillRounds(
        100, std::chrono::microseconds(15000),
        [&] {
            for (long generation = 1;; ++generation) {
                DurableBatch batch;
                for (int i = 0; i < kFiles; ++i) WriteFileAtomic(path(i), text(generation));
            }
        },
        [&](const mardotel::testing::KillRound&) {
            std::vector<long> generations;
            for (int i = 0; i < kFiles; ++i) {
                const std::string now = ReadRaw(path(i));
                const size_t bar = now.find('|');
                ASSERT_NE(bar, std::string::npos) << "file " << i << " size " << now.size();
                ASSERT_EQ(now.substr(bar + 1), filler) << "file " << i;
                generations.push_back(std::atol(now.substr(0, bar).c_str()));
            }
            for (int i = 1; i < kFiles; ++i) {
                ASSERT_GE(generations[i - 1], generations[i]) << "file " << i;
                ASSERT_LE(generations[0] - generations[i], 1) << "file " << i;
            }
            highest = std::max(highest, generations[0]);
            RemoveStaleTempFiles(dir.path());
            for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFileAtomic(path(i), text(0)));
        });
    EXPECT_EQ(rounds, 100);
    RecordProperty("highest_generation_seen", static_cast<int>(highest));
}

}  // namespace
}  // namespace mardotel::platform
