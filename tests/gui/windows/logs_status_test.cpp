// The Logs / Status diagnostics over small fixtures (application log lines,
// gate records, cycle verdict files, autopilot files) and the window under
// the scripted host with fake openers first on PATH: texts, enables,
// messages, and what the openers were given.
#include <gtest/gtest.h>

#include <filesystem>

#include "../shell/gui_fixture.h"
#include "base/text.h"
#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "cycle/records/board_gate_files.h"
#include "cycle/steps/autopilot_run_files.h"
#include "cycle/steps/completion_stage.h"
#include "gui/windows/logs_diagnostics.h"
#include "gui/windows/logs_status_window.h"
#include "platform/environment.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/path_util.h"
#include "workspace/cycle_record.h"
#include "workspace/run_context.h"
#include "workspace/project_layout.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::ReadRaw;
using testing::WriteRaw;
namespace ws = mardotel::workspace;

// Timestamp prefix that the log lines carry; the readers go by the keyed fields after it.
constexpr const char* kStamp = "2026-12-15 01:00:00 | ";

// One provider-prompt log line for the EXECUTION stage, with the run folder and key given by the
// caller, ending in CRLF.
std::string ProviderLine(const std::string& runFolder, const std::string& key = "TAVENRIX") {
    return std::string(kStamp) + "Provider prompt | key=" + key +
           " | stage=EXECUTION | transport=openai-chat | endpoint=http://127.0.0.1:9/v1 | model=m1 | runFolder=" +
           runFolder + " | ok=yes\r\n";
}

// One stage-resolution log line with the fields the route text reads; the fallback reason defaults
// to empty.
std::string ResolutionLine(const std::string& stage, const std::string& requested, const std::string& selected,
                           const std::string& reason, const std::string& fallbackReason = "") {
    return std::string(kStamp) + "Stage resolution | stage=" + stage + " | requested=" + requested +
           " | RouteSelected=" + selected + " | RouteDecision=PRIMARY | RouteFallbackReason=" + fallbackReason +
           " | RouteFailedReason= | boardRef=DEFAULT | boardDefault=no | autoLocal=no | fallback=no | reason=" +
           reason + "\r\n";
}

void SaveGate(const std::string& stage, const std::string& decision, const std::string& summary) {
    // A gate with board reference NONE; the descriptions show it as "No Board".
    boards::BoardGate gate;
    gate.StageKey = stage;
    gate.BoardRef = "NONE";
    gate.Decision = decision;
    gate.Summary = summary;
    gate.Feedback = "fix it";
    gate.DecisionStamp = "2026-12-15 01:02:03";
    // Inside a void helper, so ASSERT only ends this helper; the calling test keeps running.
    ASSERT_TRUE(cycle::SaveBoardGateDecision(gate, "prompt", "reply"));
}

TEST(LogsDiagnosticsText, FieldsPathsAndFirstLines) {
    struct Field {
        const char* line;
        const char* key;
        const char* value;
    };
    // The key match ignores case and is found only at the line start or after " | "; the value
    // runs to the next " | " and is trimmed.
    const Field fields[] = {
        {"key=A | stage=B", "key", "A"},
        {"x | KEY= a b  | stage=B", "key", "a b"},
        {"x | monkey=1 | key=2", "key", "2"},  // only at the start or after " | "
        {"x | model=m | stage=", "stage", ""},
        {"x | model=m", "endpoint", ""},
        {"x | runFolder=/a | b/c | ok=yes", "runfolder", "/a"},
        {"x | ok=yes", "", ""},
    };
    // An empty key finds nothing and gives an empty value.
    for (const Field& f : fields) EXPECT_EQ(GetLineFieldValue(f.line, f.key), f.value) << f.line << " / " << f.key;

    // Blank input gives an empty path. A trailing ".md" in any case is replaced by ".cfg", and
    // otherwise ".cfg" is appended; "/p/md" has no dot, so it is appended to.
    const std::pair<const char*, const char*> paths[] = {
        {"", ""},          {"   ", ""},          {" /p/50_Review_Verdict.md ", "/p/50_Review_Verdict.cfg"},
        {"/p/A.MD", "/p/A.cfg"}, {"/p/notes.txt", "/p/notes.txt.cfg"}, {"/p/md", "/p/md.cfg"},
    };
    for (const auto& [in, out] : paths) EXPECT_EQ(MdToCfgPath(in), out) << in;

    // Blank lines are skipped, a single leading '#' is dropped and the rest trimmed, so "## Plan"
    // keeps one '#', and a heading that is only '#' moves on to the next line.
    const std::pair<const char*, const char*> firsts[] = {
        {"", ""},
        {"\r\n  \r\n# Verdict: APPROVE\r\nbody", "Verdict: APPROVE"},
        {"## Plan\r\n", "# Plan"},
        {"#\r\n  plain line  \r\n", "plain line"},
        {"#   \r\n\r\n", ""},
    };
    for (const auto& [in, out] : firsts) EXPECT_EQ(FirstContentLine(in), out) << in;
}

TEST(LogsDiagnosticsText, LastLinesIgnoreCaseAndTakeTheLastMatch) {
    // A mix of CRLF and a lone LF, with upper- and lower-case copies of the same phrases.
    const std::string log = "a | Provider prompt | key=ONE\r\nb | provider PROMPT | key=two\nc | other\r\n"
                            "d | stage resolution | stage=review | requested=X\r\nplainword here\r\n";
    // Each needle gives the last line that contains it, ignoring case; a needle with no match, or
    // an empty one, gives "".
    const std::vector<std::string> lines =
        FindLastLinesIn(log, {"Provider prompt |", "Stage resolution | stage=REVIEW", "PLAINWORD", "absent |", ""});
    // A lone LF stays inside its line, as the program reads text.
    EXPECT_EQ(lines, (std::vector<std::string>{"b | provider PROMPT | key=two\nc | other",
                                               "d | stage resolution | stage=review | requested=X", "plainword here",
                                               "", ""}));
    // A match at the very start and end of the text, without a final line break.
    EXPECT_EQ(FindLastLinesIn("|x", {"|x"}).front(), "|x");
    EXPECT_EQ(FindLastLinesIn("a\r\n|x\r", {"|x"}).front(), "|x");
}

// Runs the Logs / Status window with fake xdg-open and editor programs that write down what they
// were asked to open.
class LogsStatus : public testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Loads the app settings fresh, so the paths the diagnostics read match this test's
        // folders.
        ws::InitAppSettings();
        const std::string bin = dir_ / "bin";
        std::filesystem::create_directories(bin);
        // Each fake opener is a shell script that appends its name and first argument as one line
        // to opened.txt.
        for (const char* name : {"xdg-open", "editor"}) {
            WriteRaw(bin + "/" + name,
                     "#!/bin/sh\nprintf '%s %s\\n' " + std::string(name) + " \"$1\" >> " + (dir_ / "opened.txt") + "\n");
            // owner_all includes execute, so the scripts can run as programs.
            std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
        }
        // The fake bin comes first, so its xdg-open is found before any in the system folders kept
        // after it.
        platform::SetEnvVar("PATH", bin + ":/usr/bin:/bin");
        // The app log opens with this editor rather than xdg-open, as the button test shows.
        platform::SetEnvVar("MARDOTEL_EDITOR", bin + "/editor");
    }
    void TearDown() override {
        // The instance id set by the button test is cleared and the settings reloaded, so later
        // tests get the default paths back.
        ws::Instance().InstanceId = "";
        ws::InitAppSettings();
        GuiTest::TearDown();
    }
    const testing::DialogRun& Open(std::vector<testing::DialogStep> steps) {
        host.runLog.clear();
        // Only the window itself is scripted here, so the first run in the log is the window's.
        host.ScriptFor(kLogsStatusTitle, std::move(steps));
        EXPECT_EQ(ShowLogsStatusDialog(), 1);
        return *host.runLog.front();
    }
    static std::string Text(const testing::DialogRun& run, int id) {
        const auto it = run.texts.find(id);
        return it == run.texts.end() ? std::string() : it->second;
    }
    // The status line after each of `buttons` is clicked.
    std::vector<std::string> StatusesAfter(const std::vector<int>& buttons) {
        std::vector<testing::DialogStep> steps;
        std::vector<std::string> statuses;
        for (int id : buttons) {
            steps.push_back(Click(id));
            steps.push_back(testing::Look(
                [&statuses](platform::DialogWindow& w) { statuses.push_back(w.ItemText(kLogsStatusId)); }));
        }
        Open(std::move(steps));
        return statuses;
    }
    std::string Opened() const { return ReadRaw(dir_ / "opened.txt"); }

    // Covers the two variables that SetUp and some tests overwrite.
    testing::EnvironmentScope environment_{"PATH", "MARDOTEL_EDITOR"};
    testing::TempDir dir_;
};

TEST_F(LogsStatus, ProviderRunAndRouteLinesFromTheLog) {
    // An existing absolute folder, the kind the run-folder lookup accepts.
    const std::string run = dir_ / "run1";
    std::filesystem::create_directories(run);
    struct Case {
        const char* name;
        std::string log;
        const char* latest;
        std::string runFolder;
        const char* review;
    };
    // The case "full lines" shows the last provider line winning over "/gone". The byte-26 case
    // shows that text after that byte is never read. The lower-case case shows that blank or
    // missing fields drop out of the run text, and that an empty reason leaves only the route
    // pair.
    const Case cases[] = {
        {"empty log", "", "No provider execution has been recorded yet.", "", "No stage resolution recorded yet."},
        {"full lines",
         ProviderLine("/gone") + ProviderLine(run) +
             ResolutionLine("REVIEW", "DEFAULT", "CODEX", "Explicit stage route selected."),
         "TAVENRIX | stage=EXECUTION | ok=yes | model=m1 | transport=openai-chat\r\nhttp://127.0.0.1:9/v1", run,
         "DEFAULT -> CODEX\r\nExplicit stage route selected."},
        {"text after a byte 26 is past the file's end", ProviderLine(run) + "\x1a" + ProviderLine("/later"),
         "TAVENRIX | stage=EXECUTION | ok=yes | model=m1 | transport=openai-chat\r\nhttp://127.0.0.1:9/v1", run,
         "No stage resolution recorded yet."},
        {"lower-case lines, empty reason",
         std::string(kStamp) + "provider prompt | key=KIMI | stage= | ok=no\r\n" +
             base::LowerAscii(ResolutionLine("review", "tavenrix", "lmstudio", "")),
         "KIMI | ok=no", "", "tavenrix -> lmstudio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(ws::GetAppLogPath(), c.log);
        // Starts as "unset" so each case proves the lookup overwrites it, to "" when no usable
        // folder is logged.
        std::string folder = "unset";
        EXPECT_EQ(GetLatestProviderRunText(folder), c.latest);
        EXPECT_EQ(folder, c.runFolder);
        // The stage argument is trimmed and matched regardless of case.
        EXPECT_EQ(GetLatestStageResolutionText(" review "), c.review);
        EXPECT_EQ(GetLatestStageResolutionText("TESTING"), "No stage resolution recorded yet.");
        const DiagnosticsTexts texts = BuildDiagnostics();
        EXPECT_EQ(texts.latestRun, c.latest);
        // The trust text starts with the latest run folder, or "not recorded" when none was found,
        // followed by the probes header.
        EXPECT_EQ(texts.trust.rfind("Latest provider run: " + (c.runFolder.empty() ? "not recorded" : c.runFolder) +
                                        "\r\n\r\nCapability Probes:\r\n",
                                    0),
                  0u)
            << texts.trust;
        EXPECT_NE(texts.trust.find(std::string("\r\nReview route: ") + c.review + "\r\nTesting route: "),
                  std::string::npos)
            << texts.trust;
    }
}

TEST_F(LogsStatus, GatesAndCycleVerdicts) {
    {
        SCOPED_TRACE("no project");
        // The outputs start non-empty to show that, without a project, they are cleared as well.
        std::string a = "x", b = "x", c = "x", gatePath;
        EXPECT_EQ(DescribeCycleVerdict(a, b, c), "No active project.");
        EXPECT_EQ(a + b + c, "");
        EXPECT_EQ(DescribeLatestGate(boards::GetStageKeyGoalDefinition(), gatePath), "No gate decision recorded yet.");
    }
    CreateLoaded();
    // A cycle of its own: the next cycle's folder moves once files exist.
    ws::EnsureCurrentCycleId();
    std::string gatePath;
    EXPECT_EQ(DescribeLatestGate(boards::GetStageKeyGoalDefinition(), gatePath), "No gate decision recorded yet.");
    // The gate path is filled even when no decision exists yet.
    EXPECT_EQ(gatePath, boards::GetCurrentBoardGateLatestPath(boards::GetStageKeyGoalDefinition()));
    SaveGate(boards::GetStageKeyGoalDefinition(), "REJECT", "Too vague");
    EXPECT_EQ(DescribeLatestGate(boards::GetStageKeyGoalDefinition(), gatePath),
              "REJECT | No Board | 2026-12-15 01:02:03\r\nToo vague");

    // The verdict cfg sits next to the review verdict md, with the extension swapped.
    const std::string cfg = MdToCfgPath(ws::GetReviewVerdictMdPath());
    struct Case {
        const char* name;
        const char* cfg;      // null: no cfg file
        const char* md;       // null: no md file
        bool gate;            // an ACTION_CYCLE gate on record
        const char* verdict;
    };
    // The cfg wins over the md: it gives "decision | summary", or either one alone, or a generic
    // line. The md gives its first content line. A cycle gate is only reported when neither file
    // exists.
    const Case cases[] = {
        {"nothing", nullptr, nullptr, false, "No cycle verdict recorded yet."},
        {"a cycle gate only", nullptr, nullptr, true,
         "No dedicated cycle verdict file yet.\r\nLatest cycle gate: APPROVE | No Board\r\nShip it"},
        {"decision and summary", "Decision=RETRY\r\nSummary=Tests missing\r\n", "# ignored", true,
         "RETRY | Tests missing"},
        {"summary only", "Summary=Tests missing\r\n", nullptr, false, "Tests missing"},
        {"decision only", "Decision=SUBGOAL_DONE\r\n", nullptr, false, "SUBGOAL_DONE"},
        {"cfg without either", "Other=1\r\n", nullptr, false, "Cycle verdict artifact recorded."},
        {"md heading", nullptr, "\r\n# Verdict RETRY\r\nmore", true, "Verdict RETRY"},
        {"md without text", nullptr, "  \r\n", false, "Cycle verdict artifact recorded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no cycle files and no cycle-gate record, so nothing carries over
        // between cases.
        std::filesystem::remove_all(ws::GetCurrentCycleFolder());
        std::filesystem::remove_all(ws::GetParentFolder(boards::GetCurrentBoardGateLatestPath(
            boards::GetStageKeyActionCycle())));
        if (c.cfg != nullptr) WriteRaw(cfg, c.cfg);
        if (c.md != nullptr) WriteRaw(ws::GetReviewVerdictMdPath(), c.md);
        if (c.gate) SaveGate(boards::GetStageKeyActionCycle(), "APPROVE", "Ship it");
        std::string verdict, execution, evidence;
        EXPECT_EQ(DescribeCycleVerdict(verdict, execution, evidence), c.verdict);
        // The three artifact paths are filled in every case, whether or not the files exist.
        EXPECT_EQ(verdict, ws::GetReviewVerdictMdPath());
        EXPECT_EQ(execution, ws::GetExecutionResultMdPath());
        EXPECT_EQ(evidence, ws::GetTestEvidenceMdPath());
    }
}

TEST_F(LogsStatus, AutopilotAndProbeLines) {
    ws::FindProviderRecord(ws::kProviderTavenrix)->CapabilityProbeStatus = "OK";
    ws::FindProviderRecord(ws::kProviderTavenrix)->LastCapabilityProbeStamp = "2026-12-15 00:10:00";
    ws::FindProviderRecord(ws::kProviderTavenrix)->LastCapabilityProbeMessage = "tools: yes";
    // An unprobed provider still gets a line, with an empty stamp after the separator.
    EXPECT_EQ(BuildCapabilityProbesText(), "Tavenrix: OK | 2026-12-15 00:10:00\r\ntools: yes\r\nLM Studio: Not Probed | ");
    // Without a project there is no lock path to report.
    EXPECT_EQ(BuildAutopilotStatusText(), "Autopilot: No active project lock path.");

    CreateLoaded();
    const std::string lock = cycle::GetAutopilotLockPath();
    // No lock file means unlocked; the path is shown either way.
    EXPECT_EQ(BuildAutopilotStatusText(), "Autopilot: Unlocked | " + lock);
    WriteRaw(lock, "held");
    // The report lists "Current Cycle" twice. Only the last value of each field is used, and Final
    // Decision is printed before Current Cycle whatever their order in the file.
    WriteRaw(cycle::GetAutopilotMirrorPath(),
             "Current Cycle: 1\r\nFinal Decision: RETRY\r\nCurrent Cycle: 2\r\nother\r\n");
    WriteRaw(cycle::GetCompletionMirrorPath(), "done");
    EXPECT_EQ(BuildAutopilotStatusText(), "Autopilot: LOCKED | " + lock + "\r\nLast Autopilot Report: " +
                                              cycle::GetAutopilotMirrorPath() +
                                              "\r\nFinal Decision: RETRY\r\nCurrent Cycle: 2\r\nLast Completion Mirror: " +
                                              cycle::GetCompletionMirrorPath());
}

TEST_F(LogsStatus, WithAProjectTheWindowShowsEveryAreaAndNinePathLines) {
    CreateLoaded();
    const std::string run = dir_ / "run";
    std::filesystem::create_directories(run);
    WriteRaw(ws::GetAppLogPath(), ProviderLine(run));
    // An empty summary leaves the gate area with no second line.
    SaveGate(boards::GetStageKeyGoalElaboration(), "APPROVE", "");
    const testing::DialogRun& window = Open({});
    EXPECT_EQ(window.shown.width, 860);
    EXPECT_EQ(window.shown.height, 540);
    const ws::ProjectRecord& project = ws::ActiveProject();
    // Name and folder first, then mode and data root, one per line.
    EXPECT_EQ(Text(window, kLogsProjectAreaId), "Demo App | " + project.ProjectFolder.str() + "\r\nMode: " +
                                                    project.ProjectMode.str() + "\r\nData Root: " +
                                                    project.MardotelDataRoot.str());
    EXPECT_EQ(Text(window, kLogsGoalGateAreaId), "No gate decision recorded yet.");
    EXPECT_EQ(Text(window, kLogsElaborationGateAreaId), "APPROVE | No Board | 2026-12-15 01:02:03");
    EXPECT_EQ(Text(window, kLogsCycleVerdictAreaId), "No cycle verdict recorded yet.");
    const std::string trust = Text(window, kLogsTrustAreaId);
    EXPECT_NE(trust.find("\r\n\r\nTrust Evidence:\r\n"), std::string::npos) << trust;
    // The trust area ends with nine labelled path lines, the last one being Evidence.
    const std::string paths =
        "\r\n\r\nLocal scan cfg: " + ws::GetLocalScanCfgPath() + "\r\nAgent analysis cfg: " +
        ws::GetAgentAnalysisCfgPath() + "\r\nAgent analysis md: " + ws::GetAgentAnalysisMdPath() +
        "\r\nAdoption setup cfg: " + ws::GetAdoptionSetupCfgPath() + "\r\nGoal gate cfg: " +
        boards::GetCurrentBoardGateLatestPath(boards::GetStageKeyGoalDefinition()) + "\r\nElaboration gate cfg: " +
        boards::GetCurrentBoardGateLatestPath(boards::GetStageKeyGoalElaboration()) + "\r\nReview: " +
        ws::GetReviewVerdictMdPath() + "\r\nExecution: " + ws::GetExecutionResultMdPath() + "\r\nEvidence: " +
        ws::GetTestEvidenceMdPath();
    // Guards the substr below against a trust text shorter than the expected tail.
    ASSERT_GE(trust.size(), paths.size());
    EXPECT_EQ(trust.substr(trust.size() - paths.size()), paths);
    // About thirty lines: the area scrolls, read-only, in the panel's colours.
    EXPECT_EQ(window.items.at(kLogsTrustAreaId).item.kind, platform::DialogItemKind::MultiEdit);
    EXPECT_TRUE(window.items.at(kLogsTrustAreaId).item.style & platform::kItemReadOnly);
    EXPECT_EQ(window.items.at(kLogsTrustAreaId).backColor, kAmberBack);
    EXPECT_EQ(window.items.at(kLogsAppLogId).backColor, kButtonFace);
    EXPECT_EQ(window.items.at(kLogsAppLogId).textColor, kTaupeText);
    // With a project and an existing run folder, every project button is enabled.
    for (int id : {kLogsLatestRunId, kLogsProjectLogsId, kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId})
        EXPECT_TRUE(window.items.at(id).enabled) << id;
    EXPECT_EQ(Text(window, kLogsStatusId), "Diagnostics refreshed for Demo App.");
}

TEST_F(LogsStatus, WithoutAProjectOnlyTheAppWideButtonsWork) {
    const testing::DialogRun& window = Open({});
    EXPECT_EQ(Text(window, kLogsProjectAreaId), "No active project.");
    EXPECT_EQ(Text(window, kLogsCycleVerdictAreaId), "No active project.");
    EXPECT_EQ(Text(window, kLogsStatusId), "No project loaded. App-wide diagnostics remain available.");
    // The path lines are added only when a project is loaded.
    EXPECT_EQ(Text(window, kLogsTrustAreaId).find("Local scan cfg: "), std::string::npos);
    for (int id : {kLogsLatestRunId, kLogsProjectLogsId, kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId})
        EXPECT_FALSE(window.items.at(id).enabled) << id;
    // The app log, Build and Close buttons work without a project.
    for (int id : {kLogsAppLogId, kLogsBuildId, kLogsCloseId}) EXPECT_TRUE(window.items.at(id).enabled) << id;
}

// Each button's message and what its opener got; "Build" lies below the
// program folder also in instance mode.
TEST_F(LogsStatus, ButtonsOpenTheirFoldersAndSaySo) {
    CreateLoaded();
    // In instance mode the app log moves under the instance's folder, while Build stays below the
    // program folder.
    ws::Instance().InstanceId = "alpha";
    const std::string run = dir_ / "run";
    std::filesystem::create_directories(run);
    WriteRaw(ws::GetAppLogPath(), ProviderLine(run));
    const std::vector<std::string> statuses =
        StatusesAfter({kLogsAppLogId, kLogsBuildId, kLogsProjectLogsId, kLogsLatestRunId, kLogsCyclesId,
                       kLogsExecutionId, kLogsEvidenceId});
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Opened the app log in Notepad.", "Opened the Build folder.",
                            "Opened the current project log folder.", "Opened the latest provider run folder.",
                            "Opened the current project cycle folder.", "Opened the current project execution folder.",
                            "Opened the current project evidence folder."}));
    // One line per click in the buttons' order: the editor gets the app log, and xdg-open gets
    // each folder.
    EXPECT_EQ(Opened(), "editor " + ws::GetAppLogPath() + "\nxdg-open " + Program() + "/Build\nxdg-open " +
                            ws::GetProjectLogsFolder() + "\nxdg-open " + run + "\nxdg-open " + ws::GetCyclesFolder() +
                            "\nxdg-open " + ws::GetExecutionFolder() + "\nxdg-open " + ws::GetEvidenceFolder() + "\n");
    EXPECT_NE(ws::GetAppLogPath().find("/Build/Instances/alpha/"), std::string::npos);
}

// A desktop without an opener: each button says it could not open and why,
// never "Opened", and the log keeps the line.
TEST_F(LogsStatus, WithoutAnOpenerTheButtonsSaySoInsteadOfOpened) {
    CreateLoaded();
    const std::string empty = dir_ / "empty-bin";
    std::filesystem::create_directories(empty);
    // A PATH with only an empty folder finds no opener at all.
    platform::SetEnvVar("PATH", empty);
    // With no editor variable the app log falls back to xdg-open, which is missing too, hence the
    // hint in its message.
    platform::UnsetEnvVar("MARDOTEL_EDITOR");
    const std::vector<std::string> statuses = StatusesAfter({kLogsAppLogId, kLogsBuildId, kLogsCyclesId});
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Could not open the app log: no xdg-open found; set MARDOTEL_EDITOR.",
                            "Could not open the Build folder: no xdg-open found.",
                            "Could not open the current project cycle folder: no xdg-open found."}));
    // No opener ran, so nothing was written down.
    EXPECT_EQ(Opened(), "");
    const std::string log = ReadRaw(ws::GetAppLogPath());
    // Every failure message is also logged, prefixed with "Opener | ".
    for (const std::string& said : statuses) EXPECT_NE(log.find("Opener | " + said), std::string::npos) << said;
}

// The run folder comes from log text: one that is gone, or relative, is
// never handed to the opener, even when the log changed after the window
// opened with the button enabled.
TEST_F(LogsStatus, LatestRunOpensOnlyAnAbsoluteFolderThatExists) {
    const std::string run = dir_ / "run";
    std::filesystem::create_directories(run);
    // This folder exists relative to the current folder set below, so only its relative form keeps
    // it from being used.
    std::filesystem::create_directories(Program() + "/relative");
    testing::CurrentFolderScope here{Program()};
    struct Case {
        const char* name;
        std::string folder;
    };
    const Case cases[] = {{"gone", dir_ / "gone"}, {"relative", "relative"}, {"blank", "  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log starts with a usable folder, so the button is enabled when the window opens.
        WriteRaw(ws::GetAppLogPath(), ProviderLine(run));
        std::vector<std::string> statuses;
        // The log is rewritten after the window opened and before the click, so the click must
        // read the log again and check the new folder.
        Open({testing::Look([&c](platform::DialogWindow&) { WriteRaw(ws::GetAppLogPath(), ProviderLine(c.folder)); }),
              Click(kLogsLatestRunId),
              testing::Look([&statuses](platform::DialogWindow& w) { statuses.push_back(w.ItemText(kLogsStatusId)); })});
        // The refusal message is the same for a missing, a relative and a blank folder.
        EXPECT_EQ(statuses, std::vector<std::string>{"No latest provider run folder is available yet."});
        EXPECT_EQ(Opened(), "");
    }
    // Such a folder leaves the button disabled when the window opens.
    for (const Case& c : cases) {
        WriteRaw(ws::GetAppLogPath(), ProviderLine(c.folder));
        // Opening on such a log leaves the button disabled from the start.
        EXPECT_FALSE(Open({}).items.at(kLogsLatestRunId).enabled) << c.name;
    }
    WriteRaw(ws::GetAppLogPath(), ProviderLine(run));
    // An existing absolute folder enables the button again.
    EXPECT_TRUE(Open({}).items.at(kLogsLatestRunId).enabled);
}

}  // namespace
}  // namespace mardotel::gui
