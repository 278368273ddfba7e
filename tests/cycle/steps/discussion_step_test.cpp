/*
 * Tests the board discussion step, which sends the active sub-goal, board metadata and project
 * context to a provider and turns the reply into a work order for the current cycle. Fixture tests
 * script the reply, run the step, and compare these against expected text built from the same
 * helpers the step uses: the exact prompt, the saved prompt and response, the work order files,
 * the discussion record and the cycle state. Standalone tests cover the work order parser's
 * defaults, the wording for modes and decision policies, and the status override block built from
 * a report.
 */
#include "cycle/steps/discussion_step.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "boards/board_prompt_inputs.h"
#include "boards/board_state.h"
#include "cycle/steps/discussion_context.h"
#include "cycle/steps/step_fixture.h"
#include "providers/stage_resolution.h"
#include "support/temp_dir.h"
#include "workspace/project_layout.h"
#include "workspace/prompt_guides.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;

using mardotel::testing::WriteRaw;
using testing::CycleStepTest;
using testing::kDiscussionLine;

using testing::kBoardReply;

class DiscussionStep : public CycleStepTest {};

TEST_F(DiscussionStep, WritesThePromptTheRecordsAndTheWorkOrder) {
    WriteRaw(ws::GetApprovedDossierPath(), "Dossier: settings parser");
    replies_.Set(kDiscussionLine, kBoardReply);
    std::string message;
    ASSERT_TRUE(RunCycleDiscussionStep("", message)) << message;
    EXPECT_EQ(message, "Board discussion completed and work order written for Parse the settings file.");

    // The expected prompt is assembled in the step's order. It starts with the discussion line,
    // board metadata and the mode and policy sentences, then the guide if any and the return
    // format. The active sub-goal, board members and dossier text as project context follow, then
    // the acceptance block if any.
    std::string expectedPrompt =
        std::string(kDiscussionLine) +
        "\r\n\r\nBoard metadata:\r\nBoardRef=CURRENT\r\nDiscussionMode=ROUND_ROBIN\r\nDecisionPolicy=MAJORITY\r\n"
        "MaxRounds=3\r\nCycleID=Cycle_0001\r\n\r\n"
        "Simulate one round-robin pass where every enabled expert contributes exactly one turn, then synthesize a "
        "final work order.\r\n"
        "Use majority agreement across enabled experts when choosing priorities and required tasks.\r\n\r\n";
    // Guide and acceptance text depend on configuration, so each is appended only when non-empty,
    // matching a step that omits them when empty.
    const std::string guide = ws::GetActivePromptGuide("BOARD_WORKORDER_GUIDE");
    if (!guide.empty()) expectedPrompt += guide + "\r\n\r\n";
    expectedPrompt +=
        "Return ONLY this format:\r\nSummary=one concise sentence\r\nObjective=one concise objective sentence\r\n"
        "ExecutorHint=who or what kind of executor should do the work\r\nReturnWith=what the executor must return "
        "with\r\n<<Tasks\r\n- concrete task items\r\n>>\r\n<<Constraints\r\nconstraints and caveats\r\n>>\r\n"
        "<<ExpectedOutputs\r\nexpected result artifacts\r\n>>\r\n<<EvidenceRequired\r\nevidence the executor must "
        "collect\r\n>>\r\n<<TestsRequired\r\ntests or checks to run\r\n>>\r\n<<DiscussionTranscript\r\nthe simulated "
        "board discussion transcript\r\n>>\r\n\r\n"
        "Active SubGoal:\r\nSubGoalID: SG0001\r\nTitle: Parse the settings file\r\nStatus: IN_PROGRESS\r\n"
        "Evidence Hint: parser tests\r\nSuccess Hint: all keys read\r\nOwner Key: USER\r\n\r\n"
        "Board Members:\r\n" + boards::FormatBoardMembersForPrompt("CURRENT") + "\r\n"
        "Project Context:\r\nDossier: settings parser";
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!acceptance.empty()) expectedPrompt += "\r\n\r\n" + acceptance;
    ASSERT_EQ(replies_.Prompts().size(), 1u);
    EXPECT_EQ(replies_.Prompts()[0], expectedPrompt);
    EXPECT_EQ(Read(InCycle("10_Board_Discussion/prompt.md")), expectedPrompt);
    EXPECT_EQ(Read(InCycle("10_Board_Discussion/response.md")), kBoardReply);

    // RouteText gives the route resolution both as a cfg block and as a summary. The TAVENRIX
    // check confirms the discussion stage resolved to that provider before the block is used as
    // expected text.
    const std::string routeBlock = testing::RouteText("DISCUSSION", "CURRENT", false);
    const std::string routeSummary = testing::RouteText("DISCUSSION", "CURRENT", true);
    ASSERT_NE(routeBlock.find("ResolvedProviderKey=TAVENRIX"), std::string::npos) << routeBlock;
    // The cfg stores an empty ExecutorHint and appends the route block after a blank line.
    EXPECT_EQ(Read(InCycle("20_Work_Order.cfg")),
              "[WorkOrder]\r\nCycleID=Cycle_0001\r\nSubGoalID=SG0001\r\nBoardRef=CURRENT\r\n"
              "DiscussionMode=ROUND_ROBIN\r\nSummary=Board agrees on a parser\r\nObjective=Write the settings parser\r\n"
              "ExecutorHint=\r\nReturnWith=Parser and tests\r\n<<Tasks\r\n- write parser\r\n- test it\r\n>>\r\n"
              "<<Constraints\r\nno new deps\r\n>>\r\n<<ExpectedOutputs\r\nsrc/parser.cpp\r\n>>\r\n"
              "<<EvidenceRequired\r\ntest log\r\n>>\r\n<<TestsRequired\r\nctest\r\n>>\r\n\r\n" + routeBlock);
    // In the Markdown copy the task lines are joined with a bare LF inside an otherwise CRLF
    // document, and the empty executor hint leaves a blank section.
    EXPECT_EQ(Read(InCycle("20_Work_Order.md")),
              "# Work Order\r\n\r\nCycle: Cycle_0001\r\nSubGoal: SG0001 - Parse the settings file\r\n"
              "Board: " + boards::GetBoardRefDisplayName("CURRENT") +
                  "\r\nDiscussion Mode: ROUND_ROBIN\r\nSummary: Board agrees on a parser\r\n\r\n"
                  "## Objective\r\nWrite the settings parser\r\n\r\n## Tasks\r\n- write parser\n- test it\r\n\r\n"
                  "## Constraints\r\nno new deps\r\n\r\n## Expected Outputs\r\nsrc/parser.cpp\r\n\r\n"
                  "## Evidence Required\r\ntest log\r\n\r\n## Tests Required\r\nctest\r\n\r\n## Executor Hint\r\n\r\n\r\n"
                  "## Return With\r\nParser and tests\r\n\r\n## Route Resolution\r\n" + routeSummary);

    const std::string discussion = Read(InCycle("10_Board_Discussion/00_Discussion.cfg"));
    // GeneratedAt holds a time that differs per run, so only the text up to it is compared
    // exactly. The transcript, raw reply and route block are searched for afterwards.
    const std::string head = "[BoardDiscussion]\r\nCycleID=Cycle_0001\r\nSubGoalID=SG0001\r\nBoardRef=CURRENT\r\n"
                             "DiscussionMode=ROUND_ROBIN\r\nDecisionPolicy=MAJORITY\r\nMaxRounds=3\r\n"
                             "Summary=Board agrees on a parser\r\nGeneratedAt=";
    EXPECT_TRUE(discussion.starts_with(head)) << discussion;
    EXPECT_NE(discussion.find("\r\n<<DiscussionTranscript\r\nArchitect: keep it small\r\n>>\r\n<<RawResponse\r\n" +
                              kBoardReply + "\r\n>>\r\n\r\n" + routeBlock),
              std::string::npos)
        << discussion;
    EXPECT_TRUE(Read(InCycle("10_Board_Discussion/00_Discussion.md"))
                    .ends_with("## Resulting Objective\r\nWrite the settings parser\r\n\r\n## Resulting Tasks\r\n"
                               "- write parser\n- test it\r\n\r\n## Route Resolution\r\n" + routeSummary));

    // The cycle moves from OPEN to DISCUSSION_DONE and records the board, the mode and the
    // Markdown work order path. The state file is rewritten with the new status, and the board's
    // suggestion stamp is set.
    const ws::CycleRecord& cycle = ws::CurrentCycle();
    EXPECT_EQ(cycle.Status, "DISCUSSION_DONE");
    EXPECT_EQ(cycle.BoardRef, "CURRENT");
    EXPECT_EQ(cycle.DiscussionMode, "ROUND_ROBIN");
    EXPECT_EQ(cycle.WorkOrderPath, InCycle("20_Work_Order.md"));
    EXPECT_FALSE(cycle.StartedAt.empty());
    EXPECT_NE(Read(InCycle("60_State.cfg")).find("\r\nStatus=DISCUSSION_DONE\r\n"), std::string::npos);
    EXPECT_FALSE(boards::GetActiveBoardSettings().LastSuggestionStamp.empty());

    // The loader reads back what the step wrote.
    WorkOrder order;
    std::string summary;
    ASSERT_TRUE(LoadCycleWorkOrder(order, summary, message)) << message;
    EXPECT_EQ(order.Objective, "Write the settings parser");
    EXPECT_EQ(order.ExecutorHint, "Use the configured execution provider.");
    EXPECT_EQ(summary, "Board agrees on a parser");
}

TEST_F(DiscussionStep, RefusalsLeaveNoWorkOrder) {
    ws::ProjectRecord& project = ws::ActiveProject();
    ws::ProviderRecord& tavenrix = *ws::FindProviderRecord(ws::kProviderTavenrix);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> restore;
        std::string board;
        std::string message;  // empty: any message
    };
    // A copy of the folder is captured so the restore lambda does not read the project field the
    // change lambda overwrote.
    const std::string folder = folder_;
    // Each case breaks one precondition and runs the step. It must fail with a non-blank message,
    // write no work order and leave the cycle OPEN, and the restore runs before the next case. An
    // empty expected message accepts any wording.
    const std::vector<Case> cases = {
        {"no project", [&] { project.ProjectFolder = " "; }, [&] { project.ProjectFolder = folder; }, "",
         "Load a project first."},
        {"no sub-goal", [&] { project.ActiveSubGoalID = ""; }, [&] { project.ActiveSubGoalID = "SG0001"; }, "",
         "Select or derive an active subgoal first."},
        {"board none", [] {}, [] {}, " none ", "Select a board for Action Cycle discussion."},
        {"no member", [] { boards::GetBoardMember(1)->Enabled = 0; }, [] { boards::GetBoardMember(1)->Enabled = 1; },
         "default", "Enable at least one board member first."},
        {"no provider", [&] { tavenrix.Enabled = 0; }, [&] { tavenrix.Enabled = 1; }, "", ""},
        {"provider failure", [this] { replies_.Clear(); }, [] {}, "", ""},
        {"no objective", [] { ws::SubGoalAt(1).Title = ""; }, [] { ws::SubGoalAt(1).Title = "Parse the settings file"; },
         "", "The board discussion response could not be parsed into a work order."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply has no Objective key, and only the no-objective case also clears the title the
        // objective would fall back to, so that case fails in parsing.
        replies_.Set(kDiscussionLine, "Summary=no objective here");
        c.change();
        std::string message;
        EXPECT_FALSE(RunBoardDiscussion("", c.board, message));
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(ws::Trim(message).empty());
        EXPECT_FALSE(ws::FileExists(InCycle("20_Work_Order.cfg")));
        EXPECT_FALSE(ws::FileExists(InCycle("20_Work_Order.md")));
        EXPECT_EQ(ws::CurrentCycle().Status, "OPEN");
        c.restore();
    }
}

TEST_F(DiscussionStep, CycleFolderArgumentNamesTheCycle) {
    replies_.Set(kDiscussionLine, kBoardReply);
    const std::string other = folder_ + "/.mardotel/40_Cycles/Cycle_0007";
    std::string message;
    // The folder argument is trimmed of surrounding spaces. Its last component, Cycle_0007,
    // becomes the current cycle ID and the place the work order is written.
    ASSERT_TRUE(RunBoardDiscussion("  " + other + "  ", "DEFAULT", message)) << message;
    EXPECT_EQ(ws::ActiveProject().CurrentCycleID, "Cycle_0007");
    EXPECT_TRUE(Read(other + "/20_Work_Order.cfg").starts_with("[WorkOrder]\r\nCycleID=Cycle_0007\r\n"));
}

// Runs without the fixture, so the sub-goal list and active project are set by hand and reset at
// the end so the globals do not leak into later tests.
TEST(BoardWorkOrderParse, DefaultsFollowTheSubGoal) {
    ws::SubGoalRecord goal;
    goal.SubGoalID = "SG0003";
    goal.Title = "Ship it";
    ws::SubGoalList().assign(1, goal);
    ws::ActiveProject().ActiveSubGoalID = "SG0003";
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        std::string objective, summary, tasks, transcript, hint;
    };
    // With no keys, the objective is the sub-goal title and the tasks default to one line naming
    // it. The summary falls back to that line, and the transcript gets a placeholder. A present
    // but empty ExecutorHint gives an empty hint, while a missing key gives the default. When
    // tasks are given, the summary is the first non-blank task line, and the leading blank line
    // survives as a leading LF.
    const std::vector<Case> cases = {
        {"no keys", "just prose", true, "Ship it", "- Complete the active subgoal: Ship it",
         "- Complete the active subgoal: Ship it", "No transcript returned; board synthesis only.",
         "Execution provider"},
        {"empty objective and hint", "Objective=\r\nExecutorHint=\r\nSummary=S", true, "Ship it", "S",
         "- Complete the active subgoal: Ship it", "No transcript returned; board synthesis only.", ""},
        {"tasks give the summary", "Objective=O\r\n<<Tasks\r\n\r\n- first\r\n- second\r\n>>", true, "O", "- first",
         "\n- first\n- second", "No transcript returned; board synthesis only.", "Execution provider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkOrder order;
        std::string summary, tasks, transcript;
        EXPECT_EQ(ParseBoardWorkOrder(c.reply, "Cycle_0002", "CURRENT", "ONE_SHOT", order, summary, tasks, transcript),
                  c.ok);
        EXPECT_EQ(order.Objective, c.objective);
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(tasks, c.tasks);
        EXPECT_EQ(transcript, c.transcript);
        EXPECT_EQ(order.ExecutorHint, c.hint);
        EXPECT_EQ(order.SubGoalID, "SG0003");
        EXPECT_EQ(order.CycleID, "Cycle_0002");
    }
    // Without a title the reply must name the objective.
    ws::SubGoalList().clear();
    WorkOrder order;
    std::string summary, tasks, transcript;
    EXPECT_FALSE(ParseBoardWorkOrder("Summary=x", "C", "B", "M", order, summary, tasks, transcript));
    EXPECT_TRUE(ParseBoardWorkOrder("Objective=Given", "C", "B", "M", order, summary, tasks, transcript));
    ws::ActiveProject() = ws::ProjectRecord{};
}

TEST(DiscussionPromptPieces, ModesAndPolicies) {
    // Mode names match regardless of case. FREE_DEBATE reports the clamped round count rather than
    // 99, and a blank lead reviewer name is replaced by the first enabled expert.
    EXPECT_EQ(DescribeDiscussionMode("one_shot", 3),
              "Produce one consolidated board answer without separate speaker turns.");
    EXPECT_EQ(DescribeDiscussionMode("FREE_DEBATE", 99),
              "Simulate a bounded debate among the enabled experts for up to " +
                  std::to_string(boards::ClampMaxRounds(99)) + " rounds, then synthesize a final work order.");
    EXPECT_EQ(DescribeDecisionPolicy("LEAD_REVIEWER", "  "),
              "Use the lead reviewer the first enabled expert as the tie-breaker and final synthesizer.");
    EXPECT_EQ(DescribeDecisionPolicy("LEAD_REVIEWER", "Ada"),
              "Use the lead reviewer Ada as the tie-breaker and final synthesizer.");
    EXPECT_EQ(DescribeDecisionPolicy("UNANIMOUS", ""),
              "Only include tasks and constraints the board can support unanimously; list unresolved disagreements "
              "inside Constraints.");
}

class StatusOverride : public CycleStepTest {};

// The block is built only when two things hold: the project folder path contains orvistan/v4, in
// any letter case, and the recovery report exists and is not blank. Otherwise the block is empty.
TEST_F(StatusOverride, OnlyInsideAnOrvistanV4FolderWithAReport) {
    const std::string report = "V4 overlay count: 41\r\nV4 recovered CODE bytes: 1200 of 4096\r\n"
                               "Latest full-binary diff bytes: 17\r\n";
    const std::string v4 = tmp / "Work/orvistan/v4/";
    struct Case {
        const char* what;
        std::string folder;
        std::string report;
        std::string target;
        std::string block;
    };
    const std::string head = "## Live V4 Status Override\r\n"
                             "- Use this live block instead of stale baseline numbers in older elaboration text.\r\n";
    const std::string tail = "- Active subgoal remains authoritative for the exact next overlay target.";
    // With the full report each labelled value is carried over, and the target 42.4 becomes 42.
    // With labels missing, the count lines are dropped, diff bytes default to 0, and
    // 99999999999999 clamps to 2147483647.
    const std::vector<Case> cases = {
        {"elsewhere", tmp / "Work/Other", report, "", ""},
        {"no report", v4, "", "", ""},
        {"blank report", v4, "   ", "", ""},
        {"full report", v4, report, "ExpectedOverlayCount=42.4\r\n",
         head + "- Current overlay count: 41\r\n- Current recovered CODE bytes: 1200 of 4096\r\n"
                "- Latest full-binary diff bytes: 17\r\n- Next expected overlay count: 42\r\n" + tail},
        {"labels missing", tmp / "Work/Orvistan/V4", "nothing here", "ExpectedOverlayCount=99999999999999\r\n",
         head + "- Latest full-binary diff bytes: 0\r\n- Next expected overlay count: 2147483647\r\n" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws::ActiveProject().ProjectFolder = c.folder;
        ws::ActiveProject().MardotelDataRoot = c.folder + "/.mardotel";
        // Each case starts from an empty Work tree, so no report or target from an earlier case is
        // read.
        std::filesystem::remove_all(tmp / "Work");
        if (!c.report.empty()) WriteRaw(ws::TrimTrailingBackslashes(c.folder) + "/reports/virud_v4_recovery_status.md", c.report);
        if (!c.target.empty()) WriteRaw(ws::GetEvidenceFolder() + "/v4_next_target.cfg", c.target);
        EXPECT_EQ(BuildOrvistanStatusOverride(), c.block);
    }
}

}  // namespace
}  // namespace mardotel::cycle
