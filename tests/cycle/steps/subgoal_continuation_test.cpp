/*
 * Tests how the cycle picks its next sub-goal. Each row of a table rebuilds the sub-goal list, the
 * project fields, the goal_done.cfg marker and the scripted planner reply, then calls
 * EnsureActiveSubGoal. It compares the returned 1-based index (0 for none), the message, the
 * decision, the active ID, the sub-goal count and how many planner prompts the double recorded.
 * The continuation helpers are checked for trimming, cutting and saving. A derived fixture places
 * the project under an Orvistan/V4 folder, where report files, not the planner, decide the next
 * step.
 */
#include "cycle/steps/subgoal_continuation.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/step_fixture.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_state_file.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;
using testing::kPlannerLine;
using testing::PlannerAnswer;

// The fixed title a generic continuation sub-goal gets, whatever text the caller passes in.
constexpr const char* kGeneric = "Continue toward the final goal with fresh evidence";

// Adds helpers that reset the saved sub-goal list, locate the completion marker and count planner
// calls.
class SubGoalContinuation : public testing::CycleStepTest {
protected:
    // Replaces the list by sub-goals SG0001.. with these statuses, saved.
    void SetStatuses(const std::vector<std::string>& statuses) {
        ws::SubGoalList().clear();
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            ws::SubGoalRecord goal;
            // Clears the record first so that fields left unset here hold their cleared values,
            // not leftovers.
            ws::ClearSubGoalRecord(goal);
            // The ID is "SG000" plus the number, so it has four digits only up to nine statuses; a
            // tenth would be "SG00010".
            goal.SubGoalID = "SG000" + std::to_string(i + 1);
            goal.Title = "Goal " + std::to_string(i + 1);
            goal.Status = statuses[i];
            ws::SubGoalList().push_back(goal);
        }
        // Inside a void helper a failed ASSERT only returns from the helper, and the calling test
        // goes on.
        ASSERT_TRUE(ws::SaveSubGoals());
    }
    // Cases write their marker text here. The same path is deleted before every row, so an empty
    // marker means no file.
    std::string MarkerPath() const { return ws::GetEvidenceFolder() + "/goal_done.cfg"; }
    int PlannerPrompts() {
        int count = 0;
        // The double keeps every prompt across Clear, so this counts all planner prompts seen so
        // far. rfind at position 0 tests for a prefix, and the bool adds 0 or 1.
        for (const std::string& prompt : replies_.Prompts()) count += prompt.rfind(kPlannerLine, 0) == 0;
        return count;
    }
};

TEST_F(SubGoalContinuation, ChoosesOrDecidesWhatComesNext) {
    // Rows with inRun pass this existing run folder. The others pass a blank string, and none of
    // those rows expects a planner call.
    const std::string run = GetAutopilotRunFolder("Run_01022026_030405");
    ASSERT_TRUE(ws::EnsureFolder(run));
    struct Case {
        const char* name;
        std::vector<std::string> statuses;
        std::string active;
        std::string reason;
        std::string lastSummary;
        std::string marker;   // goal_done.cfg text; empty: no file
        bool inRun;
        std::string planner;  // the planner's reply; empty: the double answers 500
        int index;
        std::string message;
        std::string decision;  // LastCycleDecision afterwards ("RETRY" before)
        std::string activeAfter;
        int count;
        int plannerAsked;
    };
    const std::string userHelp = "User help required before Mardotel can continue: ";
    // Worked cases: an active "sg0001" matches SG0001 and comes back upper case. Lower-case "in
    // progress" counts as open. A user-help word in the reason or in LastCycleSummary beats both
    // the marker and an all-done list only when some sub-goal is open. The long reason is trimmed
    // to 514 characters ("Needs a login " plus 500 x's) and cut to 430. "Status=DONE" in the
    // marker does not count, but " goal done " does.
    const Case cases[] = {
        {"active open kept", {"IN_PROGRESS", "OPEN"}, "sg0001", "r", "", "", true, "", 1, "Active subgoal: SG0001",
         "RETRY", "SG0001", 2, 0},
        {"blocked active skipped", {"BLOCKED", "OPEN"}, "SG0001", "r", "", "", true, "", 2, "Active subgoal: SG0002",
         "RETRY", "SG0002", 2, 0},
        {"dropped active skipped", {"DROPPED", "DONE", "in progress"}, "SG0001", "r", "", "", false, "", 3,
         "Active subgoal: SG0003", "RETRY", "SG0003", 3, 0},
        {"all done wins over the user-help words", {"DONE", "done"}, "SG0002", "login needed", "", "", true, "", 0,
         "All subgoals are complete.", "GOAL_DONE", "", 2, 0},
        {"api key before the marker", {"DONE", "BLOCKED"}, "SG0002", "Provider wants an API key", "", "Status=GOAL_DONE",
         true, "", 0, userHelp + "Provider wants an API key", "USER_HELP_REQUIRED", "SG0002", 2, 0},
        {"two-factor in the last summary", {"BLOCKED"}, "SG0001", "No open subgoal is available.",
         "Waiting for a two-factor code", "", true, "", 0, userHelp + "No open subgoal is available.",
         "USER_HELP_REQUIRED", "SG0001", 1, 0},
        {"long reason trimmed and cut", {"BLOCKED"}, "SG0001", "  Needs a login " + std::string(500, 'x'), "", "",
         false, "", 0, userHelp + ("Needs a login " + std::string(500, 'x')).substr(0, 430), "USER_HELP_REQUIRED",
         "SG0001", 1, 0},
        {"marker in lower case with a blank", {"BLOCKED"}, "SG0001", "r", "", "[Goal]\r\nStatus= goal done ", true, "",
         0, "Final goal completion marker is present.", "GOAL_DONE", "", 1, 0},
        {"other marker status ignored", {"BLOCKED"}, "SG0001", "r", "", "Status=DONE", false, "", 2,
         "Created generic continuation subgoal SG0002.", "RETRY", "SG0002", 2, 0},
        {"empty list is not all done", {}, "", "r", "", "", false, "", 1,
         "Created generic continuation subgoal SG0001.", "RETRY", "SG0001", 1, 0},
        {"planner adds sub-goals", {"DONE", "BLOCKED"}, "SG0002", "r", "", "", true,
         PlannerAnswer("ADD_SUBGOALS", "", "Write docs|10|docs built|docs read\r\n"), 3,
         "ADD_SUBGOALS: Next step planned", "RETRY", "SG0003", 3, 1},
        {"planner goal done", {"DONE", "BLOCKED"}, "SG0002", "r", "", "", true, PlannerAnswer("GOAL_DONE"), 0,
         "GOAL_DONE: Next step planned", "GOAL_DONE", "SG0002", 2, 1},
        {"planner continue without an open one", {"BLOCKED"}, "SG0001", "r", "", "", true, PlannerAnswer("CONTINUE"),
         2, "Created generic continuation subgoal SG0002.", "RETRY", "SG0002", 2, 1},
        {"planner failure", {"BLOCKED"}, "SG0001", "r", "", "", true, "", 2,
         "Created generic continuation subgoal SG0002.", "RETRY", "SG0002", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStatuses(c.statuses);
        ws::ProjectRecord& project = ws::ActiveProject();
        project.ActiveSubGoalID = c.active;
        project.CurrentSubGoal = "current";
        // Every row starts from RETRY, so a row expecting RETRY shows the decision was left as it
        // was.
        project.LastCycleDecision = "RETRY";
        project.LastCycleSummary = c.lastSummary;
        project.NextActionHint = "";
        ws::DeleteFileIfExists(MarkerPath());
        if (!c.marker.empty()) {
            ASSERT_TRUE(ws::WriteTextFile(MarkerPath(), c.marker));
        }
        replies_.Clear();
        if (!c.planner.empty()) replies_.Set(kPlannerLine, c.planner);
        // The prompt log is never cleared, so this row's planner calls are read as the difference
        // from this count.
        const int askedBefore = PlannerPrompts();

        std::string message;
        EXPECT_EQ(EnsureActiveSubGoal(c.reason, c.inRun ? run : "  ", message), c.index);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(project.LastCycleDecision.str(), c.decision);
        EXPECT_EQ(project.ActiveSubGoalID.str(), c.activeAfter);
        EXPECT_EQ(ws::SubGoalCount(), c.count);
        EXPECT_EQ(PlannerPrompts() - askedBefore, c.plannerAsked);
        // Rows settled without the planner must also store the message as the next action hint and
        // save the decision into the active state file.
        if (c.index == 0 && c.plannerAsked == 0) {
            EXPECT_EQ(project.NextActionHint.str(), message);
            // The decision reached the state file.
            EXPECT_NE(Read(ws::GetActiveStateCfgPath()).find("LastCycleDecision=" + c.decision), std::string::npos);
        }
    }
}

TEST_F(SubGoalContinuation, ContinuationSubGoalsAreSavedAndActive) {
    SetStatuses({"DONE"});
    // A title that is blank after trimming adds nothing and returns 0.
    EXPECT_EQ(AddContinuationSubGoal("   ", "e", "s"), 0);
    EXPECT_EQ(ws::SubGoalCount(), 1);

    const std::string longTitle(300, 't');
    // Fields are trimmed and then cut. The title goes from 300 to 250 characters and the evidence
    // hint from 600 to 500; the success hint only loses its blanks.
    ASSERT_EQ(AddContinuationSubGoal("  " + longTitle + "  ", " " + std::string(600, 'e'), " done "), 2);
    // Reloading from disk shows that the new sub-goal was saved, not just appended in memory.
    ASSERT_TRUE(ws::LoadSubGoals());
    ASSERT_EQ(ws::SubGoalCount(), 2);
    const ws::SubGoalRecord& goal = ws::SubGoalAt(2);
    EXPECT_EQ(goal.SubGoalID.str(), "SG0002");
    EXPECT_EQ(goal.Title.str(), std::string(250, 't'));
    EXPECT_EQ(goal.Status.str(), "OPEN");
    EXPECT_EQ(goal.SourceHeading.str(), "Goal Continuation");
    EXPECT_EQ(goal.OwnerKey.str(), "CONTINUATION");
    EXPECT_EQ(goal.Priority, 50);
    EXPECT_EQ(goal.Depth, 1);
    EXPECT_EQ(goal.EvidenceHint.str(), std::string(500, 'e'));
    EXPECT_EQ(goal.SuccessHint.str(), "done");
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "SG0002");
    EXPECT_NE(Read(ws::GetActiveStateCfgPath()).find("ActiveSubGoalID=SG0002"), std::string::npos);

    std::string message;
    // The next free ID is SG0003, and the first argument does not become the title.
    ASSERT_EQ(AddGenericContinuationSubGoal("ignored", message), 3);
    EXPECT_EQ(message, "Created generic continuation subgoal SG0003.");
    EXPECT_EQ(ws::SubGoalAt(3).Title.str(), kGeneric);
}

// A project whose folder lies under Orvistan/V4, with its tools' reports.
class OrvistanLane : public SubGoalContinuation {
protected:
    void SetUp() override {
        SubGoalContinuation::SetUp();
        // The trailing separator on the folder is not doubled in the report paths checked below.
        ws::ActiveProject().ProjectFolder = v4_ + "/";
        SetStatuses({"DONE", "BLOCKED"});
        ws::ActiveProject().ActiveSubGoalID = "SG0002";
        ws::ActiveProject().LastCycleDecision = "RETRY";
    }
    // Both reports are deleted first and only non-empty texts are written, so an empty argument
    // means the report is absent.
    void Reports(const std::string& status, const std::string& compare) {
        ws::DeleteFileIfExists(v4_ + "/reports/virud_v4_recovery_status.md");
        ws::DeleteFileIfExists(v4_ + "/reports/virud_v4_binary_compare.md");
        for (const auto& [name, text] : {std::pair{"recovery_status", status}, std::pair{"binary_compare", compare}}) {
            if (!text.empty()) {
                ASSERT_TRUE(ws::WriteTextFile(v4_ + "/reports/virud_v4_" + name + ".md", text));
            }
        }
    }
    std::string TargetPath() const { return ws::GetEvidenceFolder() + "/v4_next_target.cfg"; }
    // The project folder for this lane. The reports subfolder below it holds the two report files.
    const std::string v4_ = tmp / "Orvistan/V4/Recovery";
};

// Case and separator style are ignored, and "V4x" still counts. "OrvistanV4" with no separator,
// "V5" and an empty folder do not count.
TEST_F(OrvistanLane, FolderTestIgnoresCaseAndSeparators) {
    EXPECT_EQ(GetOrvistanRecoveryStatusPath(), v4_ + "/reports/virud_v4_recovery_status.md");
    EXPECT_EQ(GetOrvistanBinaryComparePath(), v4_ + "/reports/virud_v4_binary_compare.md");
    const struct {
        std::string folder;
        bool lane;
    } cases[] = {{v4_, true},           {"/work/orvistan/v4", true},  {"/work/Orvistan\\V4\\", true},
                 {"/work/Orvistan/V4x", true}, {"/work/Orvistan/V5", false}, {"/work/OrvistanV4", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ws::ActiveProject().ProjectFolder = c.folder;
        EXPECT_EQ(IsOrvistanV4ProjectFolder(), c.lane);
    }
}

// Worked cases: a status report that is missing or blank leaves RETRY and adds nothing. Non-zero
// differing bytes in either report block the goal. "CODE bytes: 4096 of 4096" ends it. An overlay
// count of 4 with code bytes short makes SG0003 for overlay 5. A "4096 of 4096" without the CODE
// bytes label is not completion, and with no count the next overlay is 1.
TEST_F(OrvistanLane, ReportsDecideTheNextStep) {
    const std::string status = GetOrvistanRecoveryStatusPath();
    struct Case {
        const char* name;
        std::string status;
        std::string compare;
        int index;
        std::string message;
        std::string decision;
        int count;
        std::string target;  // ExpectedOverlayCount written; empty: no file
    };
    const Case cases[] = {
        {"no status report", "", "Total differing bytes: 0", 0, "V4 continuation evidence is missing: " + status,
         "RETRY", 2, ""},
        {"blank status report", "  \r\n", "", 0, "V4 continuation evidence is missing: " + status, "RETRY", 2, ""},
        {"compare diff", "V4 overlay count: 3", "Total differing bytes: 12", 0,
         "V4 byte identity failed; fix binary diff before continuing.", "BLOCKED", 2, ""},
        {"status diff when the compare says 0", "Latest full-binary diff bytes: 5", "Total differing bytes: 0", 0,
         "V4 byte identity failed; fix binary diff before continuing.", "BLOCKED", 2, ""},
        {"code bytes complete", "V4 overlay count: 9\r\nV4 recovered CODE bytes: 4096 of 4096", "", 0,
         "V4 reports recovered CODE bytes complete and binary diff is zero.", "GOAL_DONE", 2, ""},
        {"next overlay", "v4 overlay count: 4\r\nV4 recovered CODE bytes: 100 of 4096", "", 3,
         "Created next V4 subgoal SG0003 for overlay 5.", "RETRY", 3, "5"},
        {"no code bytes label, no count", "Progress: 4096 of 4096", "", 3,
         "Created next V4 subgoal SG0003 for overlay 1.", "RETRY", 3, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStatuses({"DONE", "BLOCKED"});
        ws::ActiveProject().ActiveSubGoalID = "SG0002";
        ws::ActiveProject().LastCycleDecision = "RETRY";
        ws::DeleteFileIfExists(TargetPath());
        Reports(c.status, c.compare);
        std::string message;
        // Inside a run the lane still comes before the planner.
        EXPECT_EQ(EnsureActiveSubGoal("No open subgoal is available.", "run", message), c.index);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ws::ActiveProject().LastCycleDecision.str(), c.decision);
        EXPECT_EQ(ws::SubGoalCount(), c.count);
        // When no target file is expected, the expected ExpectedOverlayCount is empty.
        const std::string target = Read(TargetPath());
        EXPECT_EQ(ws::GetCfgValue(target, "ExpectedOverlayCount", ""), c.target);
        if (c.index > 0) {
            const ws::SubGoalRecord& goal = ws::SubGoalAt(c.index);
            EXPECT_EQ(goal.Title.str(), "Promote V4 overlay " + c.target + " and verify byte identity");
            EXPECT_EQ(goal.SuccessHint.str(),
                      "V4 overlay count reaches " + c.target + " and Total differing bytes remains 0.");
            EXPECT_EQ(goal.EvidenceHint.str(), "Run tools/v4_promote_one_ready_overlay.cmd, then "
                                               "tools/v4_acceptance_next_mcp.cmd and verify the V4 reports.");
            EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID.str(), "SG0003");
            // The previous count is one below the target: 5 gives 4, and 1 gives 0.
            const std::string previous = std::to_string(std::stoi(c.target) - 1);
            // A prefix match: the file must open with these keys in this order, on CRLF lines.
            EXPECT_EQ(target.rfind("ExpectedOverlayCount=" + c.target + "\r\nPreviousOverlayCount=" + previous +
                                       "\r\nGeneratedAt=",
                                   0),
                      0u)
                << target;
            // The text after the last CRLF must be exactly the Reason line, so the file ends
            // without a trailing line break.
            EXPECT_EQ(target.substr(target.rfind("\r\n") + 2),
                      "Reason=No open subgoal remained but V4 final goal is not complete.");
            // Only the presence of GeneratedAt is checked, not its value.
            EXPECT_NE(target.find("\r\nGeneratedAt="), std::string::npos);
        }
    }
    // No row, not even one with a run folder, sent a request to the model double.
    EXPECT_TRUE(replies_.Prompts().empty());
}

}  // namespace
}  // namespace mardotel::cycle
