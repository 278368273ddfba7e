// A work order supplied on the command line, written as a new cycle standing
// at DISCUSSION_DONE: the Markdown reader, the choice of reader, the refusals
// and what a refused text or a failed write leaves behind. In-process on a
// created project.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cycle_discussion_files.h"
#include "cli/cycle_work_order.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "support/lifecycle_fixture.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;

// ExecutorHint given when the Markdown has no Executor Hint section.
constexpr const char* kHint =
    "Use ToolBridge with FileTools for edits and RUN_BATCH for named verification wrappers.";
// ReturnWith given when the Markdown has no Return With section.
constexpr const char* kReturnWith = "Measured acceptance evidence, changed-file list, or a truthful blocker.";
// Message set by ParseCliWorkOrderMarkdown on success and on failure alike; the written discussion
// also stores it as its transcript and raw response.
constexpr const char* kMarkdownMessage = "CLI supplied markdown work order parsed without board discussion.";
// Route block that closes both the work-order cfg and the discussion cfg, after a blank line.
constexpr const char* kRouteBlock =
    "\r\n\r\nStageKey=DISCUSSION\r\nRouteDecision=CLI_SUPPLIED\r\nResolutionReason=Work order supplied by --cycle-file.";

// Section mapping: Tasks receives the Tasks section plus Candidate Functions, while tasksText
// keeps Tasks alone, or the candidate list when Tasks is missing; with neither, both get the
// default task line. Evidence Required is read as Required Evidence, and an empty Tests Required
// takes the evidence.
TEST(CliWorkOrderMarkdown, SectionsFillTheRecord) {
    const struct {
        const char* name;
        std::string markdown;
        bool ok;
        // Constraints joins Hard Boundaries and Tool Rules with CRLF, skipping empty or blank-only
        // ones, then appends CRLF plus the Failure Rule even when nothing precedes it: "no deps"
        // and "stop" give "no deps\r\nstop", "stop" alone gives "\r\nstop".
        std::string objective, tasks, tasksText, constraints, evidence, tests, hint, returnWith;
    } cases[] = {
        {"every section",
         "# Parser work\r\n## Objective\r\nWrite the parser\r\n## Tasks\r\n- read keys\r\n## Hard Boundaries\r\nno deps\r\n"
         "## Tool Rules\r\nedit via tools\r\n## Failure Rule\r\nstop on red\r\n## Required Evidence\r\nlog\r\n"
         "## Tests Required\r\nctest\r\n## Executor Hint\r\nCODEX\r\n## Return With\r\ndiff\r\n",
         true, "Write the parser", "- read keys", "- read keys", "no deps\r\nedit via tools\r\nstop on red", "log",
         "ctest", "CODEX", "diff"},
        {"candidate functions extend the record's tasks only",
         "## Objective\r\nO\r\n## Tasks\r\n- a\r\n## Candidate Functions\r\n- ParseKey()\r\n", true, "O",
         "- a\r\n- ParseKey()", "- a", "", "", "", kHint, kReturnWith},
        // The list stands in for the missing Tasks and is appended as well.
        {"candidate functions as the only list",
         "## Objective\r\nO\r\n## Candidate Functions\r\n- ParseKey()\r\n", true, "O",
         "- ParseKey()\r\n- ParseKey()", "- ParseKey()", "", "", "", kHint, kReturnWith},
        {"defaults", "## Objective\r\nO\r\n", true, "O", "- Complete the supplied cycle objective.",
         "- Complete the supplied cycle objective.", "", "", "", kHint, kReturnWith},
        {"tool rules alone, no leading break; evidence under its other name; tests take it",
         "## Objective\r\nO\r\n## Hard Boundaries\r\n\r\n## Tool Rules\r\nedit via tools\r\n## Evidence Required\r\nlog\r\n"
         "## Tests Required\r\n",
         true, "O", "- Complete the supplied cycle objective.", "- Complete the supplied cycle objective.",
         "edit via tools", "log", "log", kHint, kReturnWith},
        // The failure rule is appended even to empty constraints.
        {"failure rule alone", "## Objective\r\nO\r\n## Failure Rule\r\nstop\r\n", true, "O",
         "- Complete the supplied cycle objective.", "- Complete the supplied cycle objective.", "\r\nstop", "", "",
         kHint, kReturnWith},
        {"hard boundaries alone, then the failure rule",
         "## Objective\r\nO\r\n## Hard Boundaries\r\nno deps\r\n## Tool Rules\r\n  \r\n## Failure Rule\r\nstop\r\n",
         true, "O", "- Complete the supplied cycle objective.", "- Complete the supplied cycle objective.",
         "no deps\r\nstop", "", "", kHint, kReturnWith},
        {"values cut to their field's width", "## Objective\r\nO\r\n## Executor Hint\r\n" + std::string(300, 'h'),
         true, "O", "- Complete the supplied cycle objective.", "- Complete the supplied cycle objective.", "", "", "",
         std::string(255, 'h'), kReturnWith},
        {"empty objective", "## Objective\r\n\r\n## Tasks\r\n- a\r\n", false, "", "- a", "- a", "", "", "", kHint,
         kReturnWith},
    };
    // The parser copies SubGoalID from the active project, so the test sets it here and clears it
    // at the end so later tests start without it.
    ws::ActiveProject().ActiveSubGoalID = "SG0004";
    for (const auto& c : cases) {
        cycle::WorkOrder order;
        // A stale value proves every case clears ExpectedOutputs, the failing one included; a
        // refused parse still fills the other fields with the values and defaults checked below.
        order.ExpectedOutputs = "stale";
        std::string summary, tasksText, message;
        EXPECT_EQ(ParseCliWorkOrderMarkdown(c.markdown, "Cycle_0007", "PRESET:P000001", "ONE_SHOT", order, summary,
                                            tasksText, message),
                  c.ok)
            << c.name;
        EXPECT_EQ(message, kMarkdownMessage) << c.name;
        // The summary is the first non-empty line, heading marks included: "# Parser work" in the
        // first case, "## Objective" where the text begins with that heading.
        EXPECT_EQ(summary, ws::GetFirstNonEmptyLine(c.markdown)) << c.name;
        EXPECT_EQ(order.CycleID, "Cycle_0007");
        EXPECT_EQ(order.SubGoalID, "SG0004");
        EXPECT_EQ(order.BoardRef, "PRESET:P000001");
        EXPECT_EQ(order.DiscussionMode, "ONE_SHOT");
        EXPECT_EQ(order.Objective, c.objective) << c.name;
        EXPECT_EQ(order.Tasks, c.tasks) << c.name;
        EXPECT_EQ(tasksText, c.tasksText) << c.name;
        EXPECT_EQ(order.Constraints, c.constraints) << c.name;
        EXPECT_EQ(order.ExpectedOutputs, "") << c.name;
        EXPECT_EQ(order.EvidenceRequired, c.evidence) << c.name;
        EXPECT_EQ(order.TestsRequired, c.tests) << c.name;
        // The 300-character hint is cut to 255 characters.
        EXPECT_EQ(order.ExecutorHint, c.hint) << c.name;
        EXPECT_EQ(order.ReturnWith, c.returnWith) << c.name;
    }
    ws::ActiveProject().ActiveSubGoalID = "";
}

class CliCycleWorkOrder : public mardotel::testing::LifecycleTest {
protected:
    // SetUp builds every precondition WriteCliCycleWorkOrder checks: a loaded project, SG0001 done
    // and SG0002 open, an approved dossier with elaboration marked approved, all saved to disk.
    void SetUp() override {
        LifecycleTest::SetUp();
        // Settings are reset in both SetUp and TearDown so a test's settings changes do not leak
        // into the next one.
        ws::InitAppSettings();
        folder_ = CreateLoaded();
        Goal("SG0001", "Parse the settings file", "DONE");
        Goal("SG0002", "Write the parser tests", "OPEN");
        ASSERT_TRUE(ws::SaveSubGoals());
        ASSERT_TRUE(ws::WriteTextFile(ws::GetApprovedDossierPath(), "# Parser dossier\r\n"));
        project::MarkElaborationApproved("");
        ASSERT_TRUE(ws::SaveProjectState());
        cycle_ = ws::GetCurrentCycleFolder();  // the one the next cycle gets
        // No cycle exists yet in a fresh project, so the next one is Cycle_0001.
        ASSERT_TRUE(cycle_.ends_with("/Cycle_0001")) << cycle_;
    }
    void TearDown() override {
        ws::InitAppSettings();
        LifecycleTest::TearDown();
    }

    // Goal appends to the in-memory list only; SaveSubGoals is what writes it out.
    static void Goal(const char* id, const char* title, const char* status) {
        ws::SubGoalRecord goal;
        goal.SubGoalID = id;
        goal.Title = title;
        goal.Status = status;
        ws::SubGoalList().push_back(goal);
    }
    // Reads the state file straight from disk, so checks see what was stored rather than what
    // memory holds.
    std::string State() const { return ReadRaw(folder_ + "/00_State/00_Mardotel_State.cfg"); }
    // "?" comes back when the stored state has no CurrentCycleID key.
    std::string StoredCurrentCycle() const { return ws::GetCfgValue(State(), "CurrentCycleID", "?"); }
    std::string InCycle(const std::string& name) const { return ReadRaw(cycle_ + "/" + name); }

    std::string folder_;
    std::string cycle_;
};

TEST_F(CliCycleWorkOrder, MarkdownOrderBecomesADiscussedCycle) {
    const std::string text =
        "# Supplied order\r\n## Objective\r\nWrite the parser\r\n## Tasks\r\n- read keys\r\n"
        "## Candidate Functions\r\n- ParseKey()\r\n";
    std::string message;
    ASSERT_TRUE(WriteCliCycleWorkOrder(text, message)) << message;
    EXPECT_EQ(message, "CLI supplied cycle work order written for Cycle_0001.");

    // The first open sub-goal is picked and set to work.
    EXPECT_EQ(ws::ActiveProject().ActiveSubGoalID, "SG0002");
    // SubGoalAt(2) is SG0002, the second goal added in SetUp.
    EXPECT_EQ(ws::SubGoalAt(2).Status, "IN_PROGRESS");

    const std::string cfg = InCycle("20_Work_Order.cfg");
    EXPECT_TRUE(cfg.starts_with("[WorkOrder]\r\nCycleID=Cycle_0001\r\nSubGoalID=SG0002\r\n")) << cfg;
    EXPECT_TRUE(cfg.ends_with(kRouteBlock)) << cfg;
    // order.Tasks also holds "- ParseKey()", but the cfg's Tasks block is written from the tasks
    // text, which has only the Tasks section.
    EXPECT_EQ(ws::ReadCfgBlock(cfg, "Tasks"), "- read keys") << "the Tasks block is the tasks text";
    EXPECT_EQ(ws::GetCfgValue(cfg, "Summary", ""), "# Supplied order");
    // Each Markdown twin ends with a Route Resolution section naming the CLI source.
    EXPECT_TRUE(InCycle("20_Work_Order.md").ends_with("\r\n\r\n## Route Resolution\r\nCLI supplied work order"));
    const std::string discussion = InCycle("10_Board_Discussion/00_Discussion.cfg");
    EXPECT_TRUE(discussion.ends_with(kRouteBlock)) << discussion;
    EXPECT_EQ(ws::ReadCfgBlock(discussion, "DiscussionTranscript"), kMarkdownMessage);
    EXPECT_EQ(ws::ReadCfgBlock(discussion, "RawResponse"), kMarkdownMessage);
    EXPECT_TRUE(InCycle("10_Board_Discussion/00_Discussion.md")
                    .ends_with("\r\n\r\n## Route Resolution\r\nCLI supplied work order"));

    // The cycle stands at DISCUSSION_DONE in memory, in its 60_State.cfg and in the stored
    // project, which names it as current.
    const ws::CycleRecord& cycle = ws::CurrentCycle();
    EXPECT_EQ(cycle.Status, "DISCUSSION_DONE");
    EXPECT_EQ(cycle.SubGoalID, "SG0002");
    EXPECT_EQ(cycle.WorkOrderPath, cycle_ + "/20_Work_Order.md");
    EXPECT_NE(InCycle("60_State.cfg").find("\r\nStatus=DISCUSSION_DONE\r\n"), std::string::npos);
    EXPECT_EQ(StoredCurrentCycle(), "Cycle_0001");

    // The next step reads it back as the current cycle's work order.
    cycle::WorkOrder order;
    std::string summary;
    // Loading right after the write shows the written cfg is readable as the current cycle's
    // order.
    ASSERT_TRUE(cycle::LoadCycleWorkOrder(order, summary, message)) << message;
    EXPECT_EQ(order.Objective, "Write the parser");
}

// A text with an exact "## Objective" heading goes straight to the Markdown reader, so an empty
// section fails with the Markdown message even though the title is set. Other texts go to the
// board-reply reader, which falls back on the open sub-goal's title for the objective; only when
// it refuses (empty title) is the text read as Markdown.
TEST_F(CliCycleWorkOrder, TheReaderFollowsTheObjectiveHeading) {
    const struct {
        const char* name;
        const char* title;  // of the open sub-goal
        const char* text;
        bool ok;
        const char* message;  // on failure
        const char* objective;
        // The board reader stores "No transcript returned; board synthesis only." when the reply
        // has no DiscussionTranscript block; the Markdown reader stores kMarkdownMessage.
        const char* transcript;
    } cases[] = {
        {"a board reply", "Write the parser tests",
         "Summary=Board agrees\r\nObjective=Test the parser\r\n<<DiscussionTranscript\r\nArchitect: small\r\n>>", true, "",
         "Test the parser", "Architect: small"},
        {"no keys: the sub-goal's title", "Write the parser tests", "# Objective\r\nIgnored heading", true, "",
         "Write the parser tests", "No transcript returned; board synthesis only."},
        {"the heading is case-sensitive: the board reader first", "Write the parser tests",
         "## objective\r\nLower case", true, "", "Write the parser tests",
         "No transcript returned; board synthesis only."},
        {"refused by the board reader, read as Markdown", "", "# Objective\r\nFrom the heading", true, "",
         "From the heading", kMarkdownMessage},
        {"refused by both", "", "just words", false, "The supplied cycle-file could not be parsed into a work order.",
         "", ""},
        {"an empty Objective section", "Write the parser tests", "## Objective\r\n\r\n## Tasks\r\n- a", false,
         "The supplied markdown cycle-file could not be parsed into a work order.", "", ""},
    };
    // All cases run in one fixture, so each call's cycle folder is taken from
    // GetCurrentCycleFolder after the call rather than from cycle_.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty title is what makes the board reader refuse.
        ws::SubGoalAt(2).Title = c.title;
        std::string message;
        ASSERT_EQ(WriteCliCycleWorkOrder(c.text, message), c.ok) << message;
        const std::string cycle = ws::GetCurrentCycleFolder();
        if (!c.ok) {
            EXPECT_EQ(message, c.message);
            // The cycle was begun (folders made, sub-goal at work) but is
            // held in memory only: the stored project does not name it.
            EXPECT_TRUE(std::filesystem::is_directory(cycle + "/10_Board_Discussion"));
            EXPECT_FALSE(RawExists(cycle + "/20_Work_Order.cfg"));
            EXPECT_FALSE(RawExists(cycle + "/60_State.cfg"));
            // Memory names the begun cycle while the stored state still does not.
            EXPECT_NE(StoredCurrentCycle(), ws::GetCurrentCycleId());
            EXPECT_EQ(ws::SubGoalAt(2).Status, "IN_PROGRESS");
            continue;
        }
        const std::string cfg = ReadRaw(cycle + "/20_Work_Order.cfg");
        EXPECT_EQ(ws::GetCfgValue(cfg, "Objective", ""), c.objective);
        EXPECT_EQ(ws::ReadCfgBlock(ReadRaw(cycle + "/10_Board_Discussion/00_Discussion.cfg"), "DiscussionTranscript"),
                  c.transcript);
    }
}

// Blank text returns true with an empty message and makes no cycle: it is treated as no order
// supplied. The other two cases fail before anything is written.
TEST_F(CliCycleWorkOrder, RefusalsChangeNothing) {
    const struct {
        const char* name;
        const char* text;
        int elaborationReady;
        const char* openStatus;  // of SG0002
        bool ok;
        const char* message;
    } cases[] = {
        {"blanks only", "   ", 1, "OPEN", true, ""},
        {"elaboration not approved", "## Objective\r\nO", 0, "OPEN", false, "Approve the elaboration dossier first."},
        {"no open sub-goal", "## Objective\r\nO", 1, "DONE", false, "No open subgoal is available."},
    };
    // Each case sets the elaboration flag and SG0002's status, saves the sub-goals and keeps the
    // stored CSV, so the call can be shown to leave it unchanged byte for byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ElaborationReady = c.elaborationReady;
        ws::SubGoalAt(2).Status = c.openStatus;
        ASSERT_TRUE(ws::SaveSubGoals());
        const std::string subGoals = ReadRaw(folder_ + "/10_Goals/11_Sub_Goals.csv");
        // The stale value checks that every path sets the message, the accepted blank case
        // clearing it to empty.
        std::string message = "stale";
        EXPECT_EQ(WriteCliCycleWorkOrder(c.text, message), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ws::Trim(ws::ActiveProject().CurrentCycleID), "");
        // No refusal gets as far as making the cycle folder.
        EXPECT_FALSE(std::filesystem::exists(cycle_));
        EXPECT_EQ(ReadRaw(folder_ + "/10_Goals/11_Sub_Goals.csv"), subGoals);
        EXPECT_EQ(ws::SubGoalAt(2).Status, c.openStatus);
    }
}

// A refused write (every write, or the cycle folder not made) fails the
// step, naming the file; the new cycle is neither recorded nor stored.
TEST_F(CliCycleWorkOrder, AFailedWriteRecordsNothing) {
    for (const platform::FileOp op : {platform::FileOp::Write, platform::FileOp::MakeDir}) {
        SCOPED_TRACE(static_cast<int>(op));
        platform::InjectFileFault(op, 1000);
        std::string message;
        EXPECT_FALSE(WriteCliCycleWorkOrder("## Objective\r\nO", message));
        // Faults are cleared before the checks so the file reads below are not refused too.
        platform::ClearFileFaults();
        // Either fault shows up at the first file written, the discussion's Markdown twin, so the
        // message names that file.
        EXPECT_EQ(message, "Could not write " + ws::GetCurrentCycleFolder() + "/10_Board_Discussion/00_Discussion.md.");
        EXPECT_FALSE(RawExists(ws::GetCurrentCycleFolder() + "/60_State.cfg"));
        // The in-memory cycle never reaches DISCUSSION_DONE, and the stored state does not name
        // it.
        EXPECT_NE(ws::CurrentCycle().Status, "DISCUSSION_DONE");
        EXPECT_NE(StoredCurrentCycle(), ws::GetCurrentCycleId());
    }
}

// The order is written but the project record cannot be saved: the call
// fails with the save's message instead of reporting the order written.
TEST_F(CliCycleWorkOrder, AnUnsavableProjectFailsTheCall) {
    const std::string state = folder_ + "/00_State/00_Mardotel_State.cfg";
    // A folder in place of the state file makes saving the project fail while the cycle files can
    // still be written.
    std::filesystem::remove(state);
    std::filesystem::create_directories(state);
    std::string message;
    EXPECT_FALSE(WriteCliCycleWorkOrder("## Objective\r\nO", message));
    EXPECT_EQ(message, "Could not save the project state.");
    // The order and cycle state stay on disk, so a false result does not mean nothing was written.
    EXPECT_TRUE(RawExists(cycle_ + "/20_Work_Order.cfg"));
    EXPECT_TRUE(RawExists(cycle_ + "/60_State.cfg"));
}

// The four files in their order, each Markdown twin before its cfg; the
// first refused write stops the rest.
TEST_F(CliCycleWorkOrder, TheSharedWriterStopsAtTheFirstRefusedWrite) {
    // Only the fields the checks read are set; a default WorkOrder is enough for the writer.
    CycleDiscussionTexts texts;
    texts.CycleId = "Cycle_0001";
    texts.RouteBlock = "StageKey=DISCUSSION";
    texts.RouteSummary = "route";
    const cycle::WorkOrder order;
    const std::string files[] = {"10_Board_Discussion/00_Discussion.md", "10_Board_Discussion/00_Discussion.cfg",
                                 "20_Work_Order.md", "20_Work_Order.cfg"};
    // Builds a mask in the order of files, '1' for each file present as a regular file: "1100"
    // means both discussion files exist and neither work-order file does.
    const auto written = [&] {
        std::string which;
        for (const std::string& f : files) which += std::filesystem::is_regular_file(cycle_ + "/" + f) ? '1' : '0';
        return which;
    };
    // Leaves only an empty 10_Board_Discussion folder, so each run starts with none of the four
    // files.
    const auto reset = [&] {
        std::filesystem::remove_all(cycle_);
        ASSERT_TRUE(ws::EnsureFolder(cycle_ + "/10_Board_Discussion"));
    };

    reset();
    // The first write is refused, so nothing is written and the message names the first file.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    std::string message;
    EXPECT_FALSE(WriteCycleDiscussionFiles(cycle_, texts, order, message));
    EXPECT_EQ(message, "Could not write " + cycle_ + "/" + files[0] + ".");
    EXPECT_EQ(written(), "0000");

    // A folder where the file belongs: the write is refused.
    const char* const before[] = {"0000", "1000", "1100", "1110"};
    // Blocking file k leaves exactly the k files before it: blocking 20_Work_Order.md (k = 2)
    // gives "1100".
    for (size_t blocked = 0; blocked < std::size(files); ++blocked) {
        reset();
        std::filesystem::create_directories(cycle_ + "/" + files[blocked]);
        EXPECT_FALSE(WriteCycleDiscussionFiles(cycle_, texts, order, message));
        EXPECT_EQ(message, "Could not write " + cycle_ + "/" + files[blocked] + ".");
        EXPECT_EQ(written(), before[blocked]) << files[blocked];
    }

    reset();
    ASSERT_TRUE(WriteCycleDiscussionFiles(cycle_, texts, order, message)) << message;
    EXPECT_EQ(written(), "1111");
    // The route block follows the cfg after a blank line, and the route summary goes under a Route
    // Resolution heading in the Markdown.
    EXPECT_TRUE(ReadRaw(cycle_ + "/20_Work_Order.cfg").ends_with("\r\n\r\nStageKey=DISCUSSION"));
    EXPECT_TRUE(ReadRaw(cycle_ + "/10_Board_Discussion/00_Discussion.md").ends_with("## Route Resolution\r\nroute"));
}

}  // namespace
}  // namespace mardotel::cli
