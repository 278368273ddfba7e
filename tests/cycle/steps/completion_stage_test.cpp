/*
 * Tests the completion stage. Under 85_Completion it makes a run folder Completion_ followed by a
 * month-first date and a time, then writes 00_Completion.cfg, 10_Evidence_Index.md and
 * 20_Completion_Report.md in that order. With review flag 1 it also sends the report and index to
 * the completion reviewer and saves the answer as 30_AI_Completion_Review.md. It then writes a
 * mirror copy of the report under the program's build logs. The fixture seeds four subgoals and
 * the last-cycle fields, so the report's counts and text are fixed. The tests check exact
 * contents, which files remain when the review or a write fails, the no-project case, and the
 * latest-subfolder and subgoal-count helpers.
 */
#include "cycle/steps/completion_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cycle/steps/board_project_fixture.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {
namespace {

namespace fs = std::filesystem;
namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::WriteRaw;

// The first line of the review prompt; the double looks up its reply by this line.
constexpr const char* kReviewLine = "You are the Mardotel completion reviewer.";

// Builds one evidence-index entry in the stage's format. For example, Line("Main goal", "/d/m.md",
// true) gives "- Main goal: `/d/m.md` (exists=yes)" followed by CRLF.
std::string Line(const std::string& label, const std::string& path, bool exists) {
    return "- " + label + ": `" + path + "` (exists=" + (exists ? "yes" : "no") + ")\r\n";
}

class CompletionStage : public testing::BoardProjectTest {
protected:
    void SetUp() override {
        BoardProjectTest::SetUp();
        root_ = ws::GetActiveDataRoot();
        // One subgoal per status gives the report Total 4, Done 1, Blocked 1 and Open 2, where
        // Open counts IN_PROGRESS and WAITING.
        ws::SubGoalList().clear();
        for (const auto& [id, status] : std::vector<std::pair<const char*, const char*>>{
                 {"SG0001", "IN_PROGRESS"}, {"SG0002", "DONE"}, {"SG0003", "WAITING"}, {"SG0004", "BLOCKED"}}) {
            ws::SubGoalRecord goal;
            goal.SubGoalID = id;
            goal.Title = std::string("Goal ") + id;
            goal.Status = status;
            ws::SubGoalList().push_back(goal);
        }
        // Saved to file because the stage reloads the list from there.
        ASSERT_TRUE(ws::SaveSubGoals());
        // The report then shows SG0001 as active, the first entry.
        ws::SelectActiveSubGoal(1);
        ws::ProjectRecord& project = ws::ActiveProject();
        // These four fields appear verbatim in the report's Last Cycle section.
        project.CurrentCycleID = "Cycle_0002";
        project.LastCycleDecision = "RETRY";
        project.LastCycleSummary = "Parser half done";
        project.NextActionHint = "Finish the parser";
        ws::ResetSubGoalList();  // the stage reads the list from its file
    }

    std::string CompletionRoot() const { return root_ + "/85_Completion"; }
    // The mirror sits outside the data root, so removing the completion root between cases does
    // not remove it.
    std::string Mirror() const { return Program() + "/Build/Logs/Mardotel-Completion-last.txt"; }
    // The run folder of the only run so far.
    std::string OnlyRun() const {
        std::vector<std::string> runs;
        for (const auto& entry : fs::directory_iterator(CompletionRoot())) runs.push_back(entry.path().string());
        // Each test starts with no completion runs, so one stage run must leave exactly one
        // folder.
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? std::string() : runs[0];
    }
    // Puts a folder where a run's file `name` goes, in the run folders of the
    // next half minute, so that writing that file fails.
    void BlockRunFile(const std::string& name) const {
        const auto now = std::chrono::system_clock::now();
        // The run stamp is taken at one-second resolution some time after this call. Covering one
        // second before now through 30 seconds after (32 folders) blocks whichever stamp the run
        // gets.
        for (int s = -1; s <= 30; ++s) {
            const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
            std::tm local{};
            localtime_r(&t, &local);
            char stamp[32];
            // Uses the run-ID format; for example, 31 Dec 2025 23:59:59 gives 12312025_235959.
            std::strftime(stamp, sizeof stamp, "%m%d%Y_%H%M%S", &local);
            // A directory at the file's path makes opening that path for writing fail.
            fs::create_directories(CompletionRoot() + "/Completion_" + stamp + "/" + name);
        }
    }

    std::string root_;
};

TEST_F(CompletionStage, RunWritesItsConfigurationIndexReportAndMirror) {
    const std::string dossier = root_ + "/20_Definition/24_Approved_Elaboration_Dossier.md";
    // With the dossier gone, its index entry is still listed, marked exists=no.
    fs::remove(dossier);
    std::string message;
    ASSERT_TRUE(RunCompletionStage(0, message)) << message;
    const std::string run = OnlyRun();
    const std::string runId = ws::GetFileNamePart(run);
    EXPECT_TRUE(std::regex_match(runId, std::regex("Completion_[0-9]{8}_[0-9]{6}"))) << runId;
    EXPECT_EQ(message, "Completion stage completed.\r\nRun: " + run + "\r\nReport: " + run +
                           "/20_Completion_Report.md\r\nEvidence: " + run + "/10_Evidence_Index.md");

    const std::string config = Read(run + "/00_Completion.cfg");
    // GeneratedAt is read back because it is produced at run time; RunAI=0 reflects the review
    // flag 0.
    EXPECT_EQ(config, "[Completion]\r\nRunID=" + runId + "\r\nProjectFolder=" + folder_ + "\r\nDataRoot=" + root_ +
                          "\r\nGeneratedAt=" + ws::GetCfgValue(config, "GeneratedAt", "?") +
                          "\r\nRunAI=0\r\nRoute.Completion=" + ws::GetStageRoute(ws::GetStageKeyCompletion()));

    // No cycle, autopilot run or batch yet: the six fixed entries.
    EXPECT_EQ(Read(run + "/10_Evidence_Index.md"),
              "# Mardotel Completion Evidence Index\r\n\r\n" + Line("Project folder", folder_, true) +
                  Line("Mardotel data root", root_, true) + Line("Main goal", root_ + "/10_Goals/10_Main_Goal.md", true) +
                  Line("Subgoals", root_ + "/10_Goals/11_Sub_Goals.csv", true) +
                  Line("Elaboration dossier", dossier, false) +
                  Line("Active board", root_ + "/30_Experts/30_00_Active_Board.cfg", true));

    const ws::ProjectRecord& p = ws::ActiveProject();
    const std::string routes = BuildRouteSummary();
    const std::string report = Read(run + "/20_Completion_Report.md");
    const size_t generated = report.find("Generated: ");
    ASSERT_NE(generated, std::string::npos);
    // Takes the text between "Generated: " (11 characters) and the next CRLF as the run-time
    // stamp.
    const std::string stamp = report.substr(generated + 11, report.find("\r\n", generated) - generated - 11);
    EXPECT_EQ(report,
              "# Mardotel Completion Report\r\n\r\nRunID: " + runId + "\r\nGenerated: " + stamp +
                  "\r\nProject: Demo App\r\nFolder: " + folder_ + "\r\nMode: NATIVE\r\nTarget Language: " +
                  p.TargetLanguage.str() + "\r\nBuild System: " + p.DetectedBuildSystem.str() +
                  "\r\n\r\n## Goal State\r\n\r\nGoal Ready: " + ws::YesNoText(p.GoalReady) + " | " +
                  p.GoalStageStatus.str() + "\r\nElaboration Ready: " + ws::YesNoText(p.ElaborationReady) + " | " +
                  p.ElaborationStageStatus.str() + "\r\nExperts Ready: " + ws::YesNoText(p.ExpertsReady) +
                  "\r\nCurrent Goal: " + p.GoalSummary.str() +
                  "\r\n\r\n## Subgoals\r\n\r\nTotal: 4\r\nDone: 1\r\nBlocked: 1\r\nOpen: 2\r\n"
                  "Active: SG0001 | Goal SG0001\r\n\r\n## Last Cycle\r\n\r\nCycle: Cycle_0002\r\nDecision: RETRY\r\n"
                  "Summary: Parser half done\r\nNext Action: Finish the parser\r\n\r\n## Routes\r\n\r\n" +
                  routes + "\r\n\r\n## Evidence\r\n\r\nEvidence Index: " + run +
                  "/10_Evidence_Index.md\r\nAI Review Requested: no");
    // One described route per stage, in the report's order.
    const std::vector<std::string> labels = {"Definition", "Elaboration", "Expert Board", "Discussion",
                                             "Execution",  "Testing",     "Review",       "Completion"};
    // The route summary has one line per stage, eight in all, each starting with its label in
    // report order.
    ASSERT_EQ(ws::CountLines(routes), 8);
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(ws::GetLineAt(routes, static_cast<int>(i) + 1).rfind(labels[i] + ": ", 0), 0u) << routes;

    // Without a review, the mirror is an exact copy of the report.
    EXPECT_EQ(Read(Mirror()), report);
    EXPECT_FALSE(RawExists(run + "/30_AI_Completion_Review.md"));
    EXPECT_TRUE(replies_.Prompts().empty());
}

TEST_F(CompletionStage, ReviewReadsReportAndIndexAndIsLinkedFromTheMirror) {
    // The two autopilot runs test the name ordering: 12312025 sorts after 01012026 as text.
    for (const char* folder : {"40_Cycles/Cycle_0001", "40_Cycles/Cycle_0002", "80_Autopilot/Run_12312025_235959",
                               "80_Autopilot/Run_01012026_000001", "70_Batches/Batch_0003"})
        fs::create_directories(root_ + "/" + folder);
    // Cycle_0002 is the latest cycle, so the review verdict is looked up in it.
    WriteRaw(root_ + "/40_Cycles/Cycle_0002/50_Review_Verdict.md", "# Verdict");
    const std::string reply = "## Verdict\r\nReady to hand back.";
    replies_.Set(kReviewLine, reply);

    std::string message;
    ASSERT_TRUE(RunCompletionStage(1, message)) << message;
    const std::string run = OnlyRun();
    const std::string index = Read(run + "/10_Evidence_Index.md");
    // Run names begin with the month, so December's run counts as the latest.
    const std::string cycle = root_ + "/40_Cycles/Cycle_0002";
    // With these folders present, the index adds four entries after the six fixed ones.
    EXPECT_EQ(index.substr(index.find("- Latest cycle")),
              Line("Latest cycle", cycle, true) + Line("Latest review verdict", cycle + "/50_Review_Verdict.md", true) +
                  Line("Latest autopilot run", root_ + "/80_Autopilot/Run_12312025_235959", true) +
                  Line("Latest batch", root_ + "/70_Batches/Batch_0003", true));

    const std::string report = Read(run + "/20_Completion_Report.md");
    ASSERT_EQ(replies_.Prompts().size(), 1u);
    // The prompt carries the full report and index, so both are written before the reviewer is
    // asked.
    EXPECT_EQ(replies_.Prompts()[0],
              std::string(kReviewLine) +
                  "\r\nAssess whether this target project is ready to hand back to the user.\r\n"
                  "Return concise Markdown with: Verdict, Evidence, Remaining Risks, Next Action.\r\n\r\n"
                  "Completion report:\r\n" + report + "\r\n\r\nEvidence index:\r\n" + index);
    const std::string reviewPath = run + "/30_AI_Completion_Review.md";
    EXPECT_EQ(Read(reviewPath), reply);
    // The report records that a review was requested. The review's path goes only into the mirror.
    EXPECT_TRUE(report.ends_with("\r\nAI Review Requested: yes")) << report;
    EXPECT_EQ(Read(Mirror()), report + "\r\n\r\nAI Completion Review: " + reviewPath);
    EXPECT_EQ(ws::GetCfgValue(Read(run + "/00_Completion.cfg"), "RunAI", "?"), "1");
}

TEST_F(CompletionStage, FailedReviewKeepsTheWrittenFiles) {
    std::string message;
    // No reply is set, so the double answers 500 and the stage fails after writing its three
    // files.
    EXPECT_FALSE(RunCompletionStage(1, message));
    const std::string prefix = "Completion report written, but AI completion review failed: ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find("500"), std::string::npos) << message;
    EXPECT_EQ(replies_.Prompts().size(), 1u);

    const std::string run = OnlyRun();
    for (const char* name : {"/00_Completion.cfg", "/10_Evidence_Index.md", "/20_Completion_Report.md"})
        EXPECT_TRUE(RawExists(run + name)) << name;
    EXPECT_FALSE(RawExists(run + "/30_AI_Completion_Review.md"));
    // The mirror is still written, but it lacks the review link because no review exists.
    EXPECT_EQ(Read(Mirror()), Read(run + "/20_Completion_Report.md"));
}

TEST_F(CompletionStage, UnwritableFileEndsTheRunNamingIt) {
    struct Case {
        const char* file;  // the one that cannot be written
        int reviewFlag;
        std::vector<const char*> written;  // in the run folder
    };
    // Each case blocks one file. The written list gives the files that must exist before it, which
    // shows the order cfg, index, report, then the mirror or the review.
    const std::vector<Case> cases = {
        {"00_Completion.cfg", 0, {}},
        {"10_Evidence_Index.md", 0, {"00_Completion.cfg"}},
        {"20_Completion_Report.md", 0, {"00_Completion.cfg", "10_Evidence_Index.md"}},
        {"mirror", 0, {"00_Completion.cfg", "10_Evidence_Index.md", "20_Completion_Report.md"}},
        {"30_AI_Completion_Review.md", 1, {"00_Completion.cfg", "10_Evidence_Index.md", "20_Completion_Report.md"}},
    };
    replies_.Set(kReviewLine, "Ready.");
    const std::string prefix = "Could not write completion file: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(CompletionRoot());
        fs::remove_all(Mirror());
        const std::string file = c.file;
        if (file == "mirror") {
            // A directory at the mirror's path makes the mirror write fail.
            fs::create_directories(Mirror());
        } else {
            BlockRunFile(file);
        }
        std::string message;
        EXPECT_FALSE(RunCompletionStage(c.reviewFlag, message));
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        // The failure message ends with the full path that could not be written.
        const std::string path = message.substr(prefix.size());
        if (file == "mirror") {
            EXPECT_EQ(path, Mirror());
            fs::remove_all(Mirror());
        } else {
            EXPECT_EQ(ws::GetFileNamePart(path), file);
        }
        // A blocked mirror gives no run path in the message, so the run folder is found by listing
        // the completion root.
        const std::string run = file == "mirror" ? OnlyRun() : ws::GetParentFolder(path);
        for (const char* name : c.written) EXPECT_TRUE(ws::FileExists(run + "/" + name)) << name;
        // The report exists exactly when it comes before the blocked file, which is when the
        // written list has three entries.
        EXPECT_EQ(ws::FileExists(run + "/20_Completion_Report.md"), c.written.size() >= 3);
        // The mirror is written only after the run's own files, and names no review it lacks.
        if (c.reviewFlag != 0) {
            EXPECT_EQ(Read(Mirror()), Read(run + "/20_Completion_Report.md"));
        } else if (file != "mirror") {
            EXPECT_FALSE(RawExists(Mirror()));
        }
    }
}

TEST_F(CompletionStage, RunNeedsAProjectAndItsFolder) {
    // A plain file at the completion root stops the run folder from being created. The message
    // names the attempted run folder.
    WriteRaw(CompletionRoot(), "a file where the runs go");
    std::string message;
    EXPECT_FALSE(RunCompletionStage(0, message));
    EXPECT_EQ(message.rfind("Could not create completion folder: " + CompletionRoot() + "/Completion_", 0), 0u)
        << message;

    // With no project loaded, the data-based paths come back empty. The mirror path depends only
    // on the program folder, and no mirror is written.
    project::ResetProjectState();
    EXPECT_FALSE(RunCompletionStage(0, message));
    EXPECT_EQ(message, "No project is loaded for completion.");
    EXPECT_EQ(GetCompletionRoot(), "");
    EXPECT_EQ(GetCompletionRunFolder("Completion_01012026_000000"), "");
    EXPECT_EQ(GetCompletionConfigPath(""), "");
    EXPECT_EQ(GetCompletionMirrorPath(), Mirror());
    EXPECT_FALSE(RawExists(Mirror()));
}

TEST_F(CompletionStage, LatestSubfolderIsTheGreatestNameOfItsKind) {
    const std::string parent = folder_ + "/kinds";
    // The prefix matches in any case, so "cycle_0010" counts as a Cycle_ folder. The greatest name
    // wins, and 0010 beats 0003. Cycle_9999 is a file and is skipped.
    for (const char* name : {"Cycle_0002", "cycle_0010", "Cycle_0003", "Other_9999", "Batch_0001"})
        fs::create_directories(parent + "/" + name);
    WriteRaw(parent + "/Cycle_9999", "a file, not a cycle");
    struct Case {
        std::string folder;
        std::string prefix;
        std::string latest;
    };
    // The folder is trimmed and trailing slashes are ignored. A missing folder, a file or an empty
    // path yields "".
    const std::vector<Case> cases = {
        {parent, "Cycle_", "cycle_0010"},
        {"  " + parent + "//  ", "CYCLE_", "cycle_0010"},
        {parent, "Batch_", "Batch_0001"},
        {parent, "Run_", ""},
        {parent + "/missing", "Cycle_", ""},
        {parent + "/Cycle_9999", "Cycle_", ""},
        {"", "Cycle_", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FindLatestSubfolder(c.folder, c.prefix), c.latest) << c.folder << c.prefix;
}

TEST_F(CompletionStage, SubGoalCountsReadStatusesAsTheListDoes) {
    ws::SubGoalList().clear();
    // Statuses mix cases and spellings; "WAITNIG" is misspelled on purpose.
    for (const char* status : {"OPEN", "IN_PROGRESS", "in progress", "WAITNIG", "done", "DONE", "BLOCKED", "DROPPED"}) {
        ws::SubGoalRecord goal;
        goal.Status = status;
        ws::SubGoalList().push_back(goal);
    }
    struct Case {
        const char* status;
        int count;
    };
    // OPEN counts every status that is not done, blocked or dropped, whatever the query text: "
    // open " and "anything" also give 4. "done" counts as DONE, but "in progress" does not count
    // as IN_PROGRESS.
    for (const Case& c : std::vector<Case>{{"OPEN", 4}, {" open ", 4}, {"anything", 4}, {"IN_PROGRESS", 1},
                                           {"DONE", 2}, {"BLOCKED", 1}, {"DROPPED", 1}})
        EXPECT_EQ(CountSubGoalsForReport(c.status), c.count) << c.status;
}

}  // namespace
}  // namespace mardotel::cycle
