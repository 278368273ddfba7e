/*
 * Tests cycle numbering, the paths built for the current cycle, and loading a cycle record from
 * its folder, on a project that the LifecycleTest fixture creates and loads. The next identifier
 * depends on both the project's CycleCount and the latest entry in 40_Cycles, takes the form
 * Cycle_ plus four digits, and stops at 9999 instead of wrapping. StartNewCycle fills the
 * in-memory project and cycle records and creates no folder. The path builders therefore name the
 * current cycle, or the next one when none is stored. Loading reads 60_State.cfg and fills its
 * gaps from other cycle files and from the stage boards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "boards/board_state.h"
#include "cycle/records/cycle_state.h"
#include "project/cycle_loading.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"

namespace mardotel::project {
namespace {

using namespace workspace;

using mardotel::testing::RawExists;
using mardotel::testing::WriteRaw;

class CycleNumbers : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        folder_ = CreateLoaded();
    }
    // asFiles makes plain files instead of folders, to show that a file with a cycle-like name is
    // counted the same way.
    void MakeEntries(const std::vector<std::string>& names, bool asFiles = false) {
        for (const std::string& n : names) {
            if (asFiles) WriteRaw(Cycles() + "/" + n, "x");
            else std::filesystem::create_directories(Cycles() + "/" + n);
        }
    }
    std::string Cycles() const { return folder_ + "/40_Cycles"; }
    std::string folder_;
};

TEST_F(CycleNumbers, NextIdentifierFollowsTheCountAndTheLatestFolder) {
    struct Case {
        std::vector<std::string> entries;
        int cycleCount;
        std::string expected;
    };
    // The result is one more than the larger of CycleCount and the latest entry's number. Folders
    // 2 and 10 with a count of 3 give 11, while a count of 12 gives 13. Cycle_abc and Notes yield
    // no number, so a count of 4 alone gives 5, and a negative count acts as 0.
    const std::vector<Case> cases = {
        {{}, 0, "Cycle_0001"},
        {{"Cycle_0002", "Cycle_0010"}, 3, "Cycle_0011"},
        {{"Cycle_0002", "Cycle_0010"}, 12, "Cycle_0013"},
        // Byte order decides the latest entry: lower case sorts after upper case.
        {{"Cycle_0010", "cycle_0005"}, 0, "Cycle_0006"},
        {{"Cycle_abc", "Notes"}, 4, "Cycle_0005"},
        {{}, -7, "Cycle_0001"},
        {{}, 9998, "Cycle_9999"},
        // No wrap: past the last number, or on an overflowing count, there is no next identifier.
        {{}, 9999, ""},
        {{}, INT_MAX, ""},
        {{"Cycle_99999999999999999999"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::filesystem::remove_all(Cycles());
        std::filesystem::create_directories(Cycles());
        MakeEntries(c.entries);
        ActiveProject().CycleCount = c.cycleCount;
        EXPECT_EQ(MakeNewCycleId(), c.expected);
        EXPECT_EQ(MakeNewCycleId(), c.expected);  // making an identifier stores nothing
    }
}

TEST_F(CycleNumbers, AFileNamedLikeACycleCountsToo) {
    MakeEntries({"Cycle_0007"}, true);
    EXPECT_EQ(FindLatestCycleFolder(), "Cycle_0007");
    // The file Cycle_0007 gives 7, so with CycleCount 0 the next number is 8.
    EXPECT_EQ(GetNextCycleNumber(), 8);
    // The number itself starts over at 1 when the sum would overflow.
    ActiveProject().CycleCount = INT_MAX;
    // For the same INT_MAX count, MakeNewCycleId returns an empty identifier instead.
    EXPECT_EQ(GetNextCycleNumber(), 1);
}

TEST_F(CycleNumbers, StartNewCycleFillsTheRecordsAndCreatesNothing) {
    MakeEntries({"Cycle_0004"});
    ProjectRecord& r = ActiveProject();
    r.ActiveSubGoalID = "SG0003";
    r.LastCycleDecision = "RETRY";
    r.LastCycleSummary = "old";
    CurrentCycle().ReviewDecision = "RETRY";
    std::string message;
    // Folder Cycle_0004 makes this Cycle_0005. The earlier RETRY values are cleared, and the
    // active subgoal is copied into the new cycle.
    ASSERT_TRUE(StartNewCycle(message)) << message;
    const CycleRecord& c = CurrentCycle();
    EXPECT_EQ(r.CurrentCycleID, "Cycle_0005");
    EXPECT_EQ(r.CycleCount, 5);
    EXPECT_TRUE(r.LastCycleDecision.empty());
    EXPECT_TRUE(r.LastCycleSummary.empty());
    EXPECT_EQ(r.NextActionHint, "Cycle started for active subgoal.");
    EXPECT_EQ(c.CycleID, "Cycle_0005");
    EXPECT_EQ(c.SubGoalID, "SG0003");
    EXPECT_EQ(c.Status, "OPEN");
    EXPECT_TRUE(c.ReviewDecision.empty());
    // StartedAt is a 19-character timestamp, the same width as the UpdatedAt string used in the
    // round-trip test.
    EXPECT_EQ(c.StartedAt.size(), 19u);
    EXPECT_EQ(c.UpdatedAt, c.StartedAt);
    EXPECT_FALSE(RawExists(Cycles() + "/Cycle_0005"));
    // The next start counts on from CycleCount even without a folder.
    ASSERT_TRUE(StartNewCycle(message));
    EXPECT_EQ(r.CurrentCycleID, "Cycle_0006");
}

TEST_F(CycleNumbers, NumbersDoNotWrapPastTheLastCycle) {
    MakeEntries({"Cycle_9999"});
    ProjectRecord& r = ActiveProject();
    r.CurrentCycleID = "Cycle_9999";
    CurrentCycle().CycleID = "Cycle_9999";
    // Cycle_9999 leaves no next identifier, and the refused start keeps both records on the
    // current cycle.
    EXPECT_EQ(MakeNewCycleId(), "");
    std::string message;
    EXPECT_FALSE(StartNewCycle(message));
    EXPECT_EQ(message, "The project has used all 9999 cycle numbers; no new cycle can be started.");
    EXPECT_EQ(r.CurrentCycleID, "Cycle_9999");
    EXPECT_EQ(CurrentCycle().CycleID, "Cycle_9999");

    // With no current cycle there is no next cycle folder to name either.
    r.CurrentCycleID.clear();
    // With CurrentCycleID empty, the builders fall back to the next identifier, which is empty
    // here, so they name no path.
    EXPECT_EQ(GetCurrentCycleFolder(), "");
    EXPECT_EQ(GetCycleStateCfgPath(), "");
}

TEST_F(CycleNumbers, BuildersNameTheCurrentOrNextCycleFolder) {
    ProjectRecord& r = ActiveProject();
    r.CycleCount = 2;
    const std::string next = Cycles() + "/Cycle_0003";
    // With no stored CurrentCycleID, a CycleCount of 2 gives Cycle_0003 and every builder uses it,
    // without creating the folder or storing the identifier.
    EXPECT_EQ(GetCurrentCycleId(), "Cycle_0003");
    EXPECT_EQ(GetWorkOrderCfgPath(), next + "/20_Work_Order.cfg");
    EXPECT_EQ(GetDiscussionMdPath(), next + "/10_Board_Discussion/00_Discussion.md");
    EXPECT_EQ(GetDiscussionCfgPath(), next + "/10_Board_Discussion/00_Discussion.cfg");
    EXPECT_FALSE(RawExists(next));
    EXPECT_TRUE(r.CurrentCycleID.empty());

    // Only this call stores the identifier in the project record.
    EnsureCurrentCycleId();
    EXPECT_EQ(r.CurrentCycleID, "Cycle_0003");
    // Spaces around a stored identifier are trimmed before it names a folder.
    r.CurrentCycleID = "  Cycle_0002 ";
    EXPECT_EQ(GetCycleStateCfgPath(), Cycles() + "/Cycle_0002/60_State.cfg");
    EXPECT_EQ(GetReviewVerdictMdPath(), Cycles() + "/Cycle_0002/50_Review_Verdict.md");

    // A stored identifier that is not one folder name names no path at all.
    for (const char* bad : {"../../elsewhere", "..", "Cycle_0001/x", "Cycle\\0001"}) {
        r.CurrentCycleID = bad;
        EXPECT_EQ(GetCurrentCycleFolder(), "") << bad;
        EXPECT_EQ(GetCycleStateCfgPath(), "") << bad;
    }

    // After a reset, the builders and the latest-folder search all return empty.
    ResetProjectState();
    EXPECT_EQ(GetCurrentCycleFolder(), "");
    EXPECT_EQ(GetWorkOrderMdPath(), "");
    EXPECT_EQ(FindLatestCycleFolder(), "");
}

TEST_F(CycleNumbers, LoadingWithoutCyclesLeavesTheRecordBlank) {
    CurrentCycle().Status = "OPEN";
    // Loading with no current cycle blanks the record, which drops the Status set just before.
    LoadCycleRecord();
    EXPECT_TRUE(ActiveProject().CurrentCycleID.empty());
    EXPECT_TRUE(CurrentCycle().CycleID.empty());
    EXPECT_TRUE(CurrentCycle().Status.empty());
    EXPECT_TRUE(CurrentCycle().BoardRef.empty());
}

TEST_F(CycleNumbers, TheStateFileReadsBackIntoTheSameRecord) {
    ActiveProject().ActiveSubGoalID = "SG0001";
    std::string message;
    ASSERT_TRUE(StartNewCycle(message));
    CycleRecord& c = CurrentCycle();
    c.Status = "REVIEW_DONE";
    c.BoardRef = "CURRENT";
    c.DiscussionMode = "DEBATE";
    c.ReviewDecision = "IMPROVE";
    c.WorkOrderPath = "wo.md";
    c.ExecutionResultPath = "ex.md";
    c.ValidationResultPath = "va.md";
    c.ReviewVerdictPath = "rv.md";
    c.UpdatedAt = "12-02-2026 09:00:00";
    const CycleRecord written = c;
    // Writes the state file from the in-memory record. It then changes the project's subgoal and
    // blanks the record, so every field checked after loading must come from the file.
    ASSERT_TRUE(WriteTextFile(GetCycleStateCfgPath(), cycle::SerializeCycleState()));

    ActiveProject().ActiveSubGoalID = "SG0009";
    BlankCycleRecord(c);
    LoadCycleRecord();
    const std::vector<std::pair<std::string, std::string>> fields = {
        {c.CycleID, written.CycleID},           {c.SubGoalID, written.SubGoalID},
        {c.Status, written.Status},             {c.BoardRef, written.BoardRef},
        {c.DiscussionMode, written.DiscussionMode}, {c.ReviewDecision, written.ReviewDecision},
        {c.WorkOrderPath, written.WorkOrderPath}, {c.ExecutionResultPath, written.ExecutionResultPath},
        {c.ValidationResultPath, written.ValidationResultPath}, {c.ReviewVerdictPath, written.ReviewVerdictPath},
        {c.StartedAt, written.StartedAt},       {c.UpdatedAt, written.UpdatedAt},
    };
    for (const auto& [read, expected] : fields) EXPECT_EQ(read, expected);
}

TEST_F(CycleNumbers, GapsAreFilledFromTheCycleFilesAndTheBoard) {
    ActiveProject().CurrentCycleID = "Cycle_0001";
    const std::string cycle = Cycles() + "/Cycle_0001";
    // No work order and no verdict: the board routed to the action cycle and its mode.
    WriteRaw(cycle + "/60_State.cfg", "[CycleState]\r\nCycleID=Cycle_0001\r\nStatus=OPEN\r\nBoardRef=  ");
    WriteRaw(cycle + "/30_Execution_Result.md", "# Result");
    LoadCycleRecord();
    EXPECT_EQ(CurrentCycle().BoardRef, "CURRENT");
    EXPECT_EQ(CurrentCycle().DiscussionMode, "ROUND_ROBIN");
    EXPECT_EQ(CurrentCycle().ExecutionResultPath, cycle + "/30_Execution_Result.md");
    EXPECT_TRUE(CurrentCycle().WorkOrderPath.empty());

    // With the board set to NONE, the BoardRef and Decision from the verdict cfg are used.
    boards::GetStageBoards().ActionCycleBoardRef = "NONE";
    WriteRaw(cycle + "/50_Review_Verdict.cfg", "[CycleReview]\r\nBoardRef=PRESET:P000002\r\nDecision=CLOSE_SUBGOAL");
    LoadCycleRecord();
    EXPECT_EQ(CurrentCycle().BoardRef, "PRESET:P000002");
    EXPECT_EQ(CurrentCycle().ReviewDecision, "CLOSE_SUBGOAL");
    // A preset that is not loaded has the default discussion mode.
    EXPECT_EQ(CurrentCycle().DiscussionMode, "ROUND_ROBIN");
}

}  // namespace
}  // namespace mardotel::project
