// The command line's report files, in-process on a fixture program folder:
// each report's layout line by line with and without a loaded project, the
// UI smoke modes, the fixed option inventory, and a report write that fails.
#include "cli/cli_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "cli/cli_status.h"
#include "cli/route_report.h"
#include "project/project_status.h"
#include "support/lifecycle_fixture.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/prompt_guides.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;

// It is set as the API key of every provider, so its absence in a report shows that the report
// never prints keys.
constexpr const char kSecret[] = "sk-report-secret-4711";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    // The piece after the last CR LF is always added, so a text that ends in CR LF gives a final
    // empty element, and an empty text gives one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

// The text without its "Generated=" stamp, which is checked apart.
std::string Unstamped(const std::string& text) {
    // Only the value after "Generated=" is dropped, and the key stays: "A\r\nGenerated=12\r\nB"
    // becomes "A\r\nGenerated=\r\nB". A text with no stamp is flagged and returned unchanged.
    const size_t at = text.find("\r\nGenerated=");
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos) return text;
    const size_t end = text.find("\r\n", at + 2);
    return text.substr(0, at) + "\r\nGenerated=" + (end == std::string::npos ? "" : text.substr(end));
}

// Settings with an API key on every provider and known limits, the expert
// library, presets and the working board loaded.
class CliReports : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        ws::InitAppSettings();
        for (int i = 1; i <= 6; ++i) ws::FindProviderRecord(i)->ApiKey = kSecret;
        ws::AppSettings& s = ws::GetAppSettings();
        // Each limit has a distinct value, so each report line can be matched to the one setting
        // it comes from.
        s.TimeoutProviderDefaultSeconds = 301;
        s.TimeoutProviderExecutionSeconds = 1801;
        s.TimeoutAutopilotCycleSeconds = 3601;
        s.ParallelDefaultMaxWorkers = 3;
        s.ToolBridgeEnabled = 1;
        s.ToolBridgeMcpUrl = "http://127.0.0.1:9/mcp";
        boards::LoadExpertLibrary();
        boards::LoadBoardPresets();
        Reset();
    }
    void TearDown() override {
        LifecycleTest::TearDown();
        ws::InitAppSettings();
    }
    std::string Logs() const { return Program() + "/Build/Logs"; }
};

TEST_F(CliReports, PathsAreInTheLogsFolder) {
    EXPECT_EQ(GetOptionReportPath(), Logs() + "/Mardotel-Option-Report-last.json");
    EXPECT_EQ(GetUiSmokeReportPath(), Logs() + "/Mardotel-UI-Smoke-last.txt");
    EXPECT_EQ(GetSettingsReportPath(), Logs() + "/Mardotel-Settings-Report-last.txt");
    EXPECT_EQ(GetPromptSettingsReportPath(), Logs() + "/Mardotel-Prompt-Settings-Report-last.txt");
    EXPECT_EQ(GetExpertsReportPath(), Logs() + "/Mardotel-Experts-Report-last.txt");
    EXPECT_EQ(GetLogsReportPath(), Logs() + "/Mardotel-Logs-Report-last.txt");
}

// The ends_with check on each line makes sure the line is a JSON value followed by a comma.
TEST_F(CliReports, OptionInventoryIsFixedJsonText) {
    const std::string json = BuildOptionInventoryJson();
    const std::vector<std::string> lines = Lines(json);
    // There are twelve elements because the object ends with CR LF, which leaves an empty last
    // element.
    ASSERT_EQ(lines.size(), 12u) << json;
    EXPECT_EQ(lines[0], "{");
    EXPECT_TRUE(lines[1].starts_with("  \"generated\": \"") && lines[1].ends_with("\",")) << lines[1];
    // Only the width of the stamp is checked against its template, not its digits.
    EXPECT_EQ(lines[1].size(), std::string("  \"generated\": \"MM-DD-YYYY HH:MM:SS\",").size());
    EXPECT_EQ(lines[2], "  \"providerReleaseScope\": [\"KIMI\", \"LMSTUDIO\"],");
    EXPECT_EQ(lines[3], "  \"stages\": \"goal|elaboration|experts|discussion|execution|testing|review|cycle|autopilot"
                        "|completion|fullflow|batch-create-list|batch-filter|batch-run|batch-merge|settings|logs"
                        "|dashboard|all\",");
    EXPECT_EQ(lines[4], "  \"smokeProfiles\": \"providers|probe|minimal|local|all|full\",");
    EXPECT_EQ(lines[7], "  \"uiSmokeModes\": \"dashboard|settings|providers|routing|goal|elaboration|experts|cycle"
                        "|batch|logs|prompt-settings|saveload|task-selector|all\",");
    EXPECT_EQ(lines[8], "  \"providerValuesUnderTest\": \"KIMI|LMSTUDIO\",");
    EXPECT_EQ(lines[10], "}");
    EXPECT_EQ(lines[11], "") << "the object ends with a line break";

    const std::string prefix = "  \"switches\": \"";
    ASSERT_TRUE(lines[9].starts_with(prefix) && lines[9].ends_with("\"")) << lines[9];
    std::vector<std::string> switches;
    // A '|' is added at the end so that the last switch is cut off by the same loop as the others.
    // Each pass takes the text before the first '|' and then erases through it.
    std::string rest = lines[9].substr(prefix.size(), lines[9].size() - prefix.size() - 1) + "|";
    for (size_t at; (at = rest.find('|')) != std::string::npos; rest.erase(0, at + 1)) switches.push_back(rest.substr(0, at));
    EXPECT_EQ(switches.size(), 108u);
    EXPECT_TRUE(std::is_sorted(switches.begin(), switches.end()));
    // On a sorted list, an adjacent pair that matches is the only way a switch can appear twice,
    // so this check proves every switch is unique.
    EXPECT_EQ(std::adjacent_find(switches.begin(), switches.end()), switches.end());
    for (const std::string& s : switches) EXPECT_TRUE(s.starts_with("--")) << s;
    for (const char* left : {"--launch-dashboard", "--task-dry-run", "--task-dashboard"})
        EXPECT_EQ(std::count(switches.begin(), switches.end(), left), 0) << left;
    // No backslash anywhere means that no path or escaped character reached the JSON text.
    EXPECT_EQ(json.find('\\'), std::string::npos);
}

TEST_F(CliReports, SettingsReport) {
    const std::string text = BuildSettingsReportText();
    // The head follows the settings in a fixed order: config path, roots, the limits set in SetUp,
    // bridge state, and the route summary. A blank line comes before the "Providers:" block.
    const std::string head = "Mardotel settings report\r\nGenerated=\r\nConfigFile=" + ws::GetAppConfigPath() +
                             "\r\nProjectsRoot=" + ws::GetAppSettings().ProjectsRoot.str() +
                             "\r\nArtifactRoot=" + ws::GetAppSettings().ArtifactRoot.str() +
                             "\r\nProviderTimeout=301\r\nExecutionTimeout=1801\r\nAutopilotCycleTimeout=3601"
                             "\r\nParallelDefaultMaxWorkers=3\r\nToolBridgeEnabled=yes"
                             "\r\nToolBridgeMcpUrl=http://127.0.0.1:9/mcp\r\n\r\nRoutes:\r\n" +
                             project::BuildStageRoutesSummary() + "\r\n\r\nProviders:\r\n";
    const std::string unstamped = Unstamped(text);
    EXPECT_EQ(unstamped.substr(0, head.size()), head);
    // Everything after the head must be exactly the provider validation report, with nothing added
    // after it.
    EXPECT_EQ(unstamped.substr(head.size()), ws::BuildProviderValidationReport(true));
    EXPECT_EQ(text.find(kSecret), std::string::npos);
}

TEST_F(CliReports, PromptSettingsReportCountsTheActiveGuides) {
    const std::string file = ws::GetPromptSettingsPath();
    const std::string tail = "\r\nLanguages=" + ws::ReplaceText(ws::ListPromptLanguages(), "\r\n", "|") +
                             "\r\nPromptKeys=" + ws::ReplaceText(ws::ListPromptGuideKeys(), "\r\n", "|") +
                             "\r\nGoalPromptChars=" +
                             std::to_string(ws::GetActivePromptGuide("GOAL_DEFINITION").size()) +
                             "\r\nExecutionPromptChars=" + std::to_string(ws::GetActivePromptGuide("EXECUTION").size());
    // Before any guides file exists, the report says Exists=no and still reports the built-in
    // guides' sizes.
    EXPECT_EQ(Unstamped(BuildPromptSettingsReportText()),
              "Mardotel prompt settings report\r\nGenerated=\r\nFile=" + file + "\r\nExists=no" + tail);
    EXPECT_FALSE(RawExists(file)) << "the report creates no guides file";
    // The two lists joined by '|' hold 18 separators together, so they contain 20 entries in all.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '|'), 13 + 5);

    ASSERT_TRUE(ws::EnsurePromptSettings());
    EXPECT_NE(BuildPromptSettingsReportText().find("\r\nExists=yes\r\n"), std::string::npos);
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    // A directory in the file's place is reported as not existing, so the check needs a regular
    // file.
    EXPECT_NE(BuildPromptSettingsReportText().find("\r\nExists=no\r\n"), std::string::npos) << "a folder is no file";
}

TEST_F(CliReports, ExpertsReportListsTheActiveBoard) {
    const std::string head = "Mardotel experts report\r\nGenerated=\r\nStoredExperts=" +
                             std::to_string(boards::GetExpertCount()) + "\r\nBoardPresets=";
    // With an empty board, the head ends with CR LF and no member block follows.
    EXPECT_EQ(Unstamped(BuildExpertsReportText()),
              head + "0\r\nActiveBoardCount=0\r\nDefaultBoard=" +
                  boards::GetBoardRefDisplayName(boards::GetStageBoards().DefaultBoardRef.str()) + "\r\n");

    std::string message;
    ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;
    ASSERT_TRUE(boards::SaveBoardAsPreset("Core Review", message)) << message;
    ASSERT_TRUE(boards::AddBoardMember("E000003", message)) << message;
    // After one preset and a second member, each member adds a blank line and a numbered block.
    // The last block has no line break after it.
    EXPECT_EQ(Unstamped(BuildExpertsReportText()),
              head + "1\r\nActiveBoardCount=2\r\nDefaultBoard=" +
                  boards::GetBoardRefDisplayName(boards::GetStageBoards().DefaultBoardRef.str()) +
                  "\r\n\r\nActiveBoardMember.1\r\n" + boards::FormatBoardMemberDetails(1) +
                  "\r\n\r\nActiveBoardMember.2\r\n" + boards::FormatBoardMemberDetails(2));
}

TEST_F(CliReports, LogsReportAddsTheProjectFoldersOnlyWithAProject) {
    std::string expected = "Mardotel logs report\r\nGenerated=\r\nCliStatus=" + GetCliLastPath() +
                           "\r\nCliUsage=" + GetCliUsagePath() + "\r\nRouteReport=" + GetRouteReportPath() +
                           "\r\nProviderAcceptance=" + GetProviderAcceptanceReportPath() +
                           "\r\nOptionReport=" + GetOptionReportPath() + "\r\nSettingsReport=" +
                           GetSettingsReportPath() + "\r\nPromptSettingsReport=" + GetPromptSettingsReportPath() +
                           "\r\nExpertsReport=" + GetExpertsReportPath() + "\r\nUiSmokeReport=" +
                           GetUiSmokeReportPath() + "\r\n";
    // Without a loaded project, the report lists only the nine report and status paths.
    EXPECT_EQ(Unstamped(BuildLogsReportText()), expected);

    CreateLoaded("Logs Demo");
    const std::string root = ws::GetActiveDataRoot();
    ASSERT_FALSE(root.empty());
    // With a loaded project, the three project folders under its data root are added, each on its
    // own line ending in CR LF.
    expected += "ProjectCycles=" + root + "/40_Cycles\r\nProjectEvidence=" + root +
                "/50_Evidence\r\nProjectExecution=" + root + "/60_Execution\r\n";
    EXPECT_EQ(Unstamped(BuildLogsReportText()), expected);
}

TEST_F(CliReports, UiSmokeModesDifferOnlyInTheirModeLine) {
    // The same checks run first without a project and then with one, so the text must hold
    // together whether the sections are empty or filled.
    for (bool project : {false, true}) {
        if (project) CreateLoaded("Smoke Window");
        const std::string body = Unstamped(BuildUiSmokeReportText("all"));
        const std::string head = "Mardotel headless UI smoke report\r\nGenerated=\r\nMode=all\r\n";
        ASSERT_TRUE(body.starts_with(head));
        EXPECT_NE(body.find("\r\nTaskSelector=covered by task wizard options\r\n\r\nWorkspace:\r\n" +
                            project::BuildProjectInfoText() + "\r\n\r\nMain:\r\n" +
                            project::BuildProjectStatusSummary() + "\r\n\r\nRoutes:\r\n" +
                            project::BuildStageRoutesSummary() + "\r\n"),
                  std::string::npos)
            << body;
        EXPECT_TRUE(body.ends_with(project::BuildStageRoutesSummary() + "\r\n"));
        // The count is 3 head lines, 13 fixed lines, the three summaries' own lines, and 7 lines
        // of section headings and blank separators. A summary that gained or lost a line would
        // show up here.
        EXPECT_EQ(Lines(body).size(), 3u + 13u + Lines(project::BuildProjectInfoText()).size() +
                                          Lines(project::BuildProjectStatusSummary()).size() +
                                          Lines(project::BuildStageRoutesSummary()).size() + 7u);

        const struct {
            const char* typed;
            const char* shown;
        } modes[] = {{"Prompt-Settings", "prompt-settings"}, {"prompt_settings", "prompt_settings"},
                     {"PROMPTSETTINGS", "promptsettings"},   {"  Cycle ", "cycle"},
                     {"", "all"},                            {"task selector", "task selector"},
                     {"SaveLoad", "saveload"}};
        // The mode shown is the typed one, trimmed and lower-cased, but its dashes, underscores
        // and spaces are kept. An empty mode is shown as "all". Apart from the Mode line, every
        // written file must match the "all" body.
        for (const auto& m : modes) {
            std::string message;
            ASSERT_TRUE(WriteUiSmokeReport(m.typed, message)) << m.typed << message;
            EXPECT_EQ(message, "Report written.\r\nReportPath=" + GetUiSmokeReportPath());
            const std::string written = Unstamped(ReadRaw(GetUiSmokeReportPath()));
            EXPECT_EQ(written, ws::ReplaceText(body, "\r\nMode=all\r\n", std::string("\r\nMode=") + m.shown + "\r\n"))
                << m.typed;
        }
    }
    // The old file is removed first, so its absence afterwards proves that an unknown mode writes
    // nothing.
    std::filesystem::remove(GetUiSmokeReportPath());
    std::string message;
    EXPECT_FALSE(WriteUiSmokeReport("menus", message));
    EXPECT_EQ(message, "Unknown UI smoke mode: menus");
    EXPECT_FALSE(RawExists(GetUiSmokeReportPath()));
}

TEST_F(CliReports, AReportThatCannotBeWrittenFailsAndLeavesNoOldOne) {
    std::string message;
    // A report is written once without a fault, so that a later failure can be shown to remove it.
    ASSERT_TRUE(WriteCliReport(GetLogsReportPath(), "old", message));
    EXPECT_EQ(ReadRaw(GetLogsReportPath()), "old");
    ASSERT_TRUE(WriteOptionReport(message));
    EXPECT_EQ(message, "Option report written.\r\nReportPath=" + GetOptionReportPath());

    platform::InjectFileFault(platform::FileOp::Write, 1);
    // With a write fault injected, the write fails, the message names the path, and the earlier
    // "old" file is gone instead of being left in place.
    EXPECT_FALSE(WriteCliReport(GetLogsReportPath(), "new", message));
    EXPECT_EQ(message, "Could not write report: " + GetLogsReportPath());
    EXPECT_FALSE(RawExists(GetLogsReportPath())) << "the last run's report is not left standing";

    platform::InjectFileFault(platform::FileOp::Write, 1);
    // The option report behaves the same way under a write fault, with its own message.
    EXPECT_FALSE(WriteOptionReport(message));
    EXPECT_EQ(message, "Could not write option report: " + GetOptionReportPath());
    EXPECT_FALSE(RawExists(GetOptionReportPath()));
}

}  // namespace
}  // namespace mardotel::cli
