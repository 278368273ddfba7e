/*
 * Builds each command-line report from the live settings, prompt guides, expert library, board and
 * project records, and writes it under the logs folder at one fixed "-last" name per report. The
 * path functions supply those names, the builders assemble the text in memory with CR LF breaks,
 * and the writers pass a built text to ReplaceReportFile and turn the outcome into a message. The
 * logs report lists the other reports' paths, plus three project folders when a project is loaded.
 * The UI smoke writer refuses an unknown mode before anything is built.
 */
#include "cli/cli_reports.h"

#include "boards/board_members.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "cli/cli_status.h"
#include "cli/route_report.h"
#include "project/project_status.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/provider_records.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = mardotel::workspace;

// Every report line and message in this file is joined with this explicit pair, never a bare "\n".
constexpr const char kCrLf[] = "\r\n";

// The logs folder is asked for at each call, so a path follows whichever folder is in force at
// that moment.
std::string InLogs(const char* name) { return ws::GetLogsFolder() + "/" + name; }

// Every text report opens with the title and a "Generated=" line with no break after it. Most
// builders add CR LF before each later line; the logs report adds one after Head itself.
std::string Head(const char* title) { return std::string(title) + kCrLf + "Generated=" + ws::GetTimestamp(); }

// `value` is inserted raw, so a string must already be quoted by JsonString and an array written
// out in full; JsonMember("a", "1") gives `  "a": 1`.
std::string JsonMember(const char* name, const std::string& value) {
    return std::string("  \"") + name + "\": " + value;
}
std::string JsonString(const std::string& text) { return "\"" + text + "\""; }

// A list of CR LF separated keys joined by "|".
std::string PipeJoined(std::string_view lines) { return ws::ReplaceText(lines, kCrLf, "|"); }

// Matched as whole words against the typed mode's NormalizeMatchKey form; "ALL" is one of the
// fourteen.
constexpr const char* kUiSmokeModes[] = {"DASHBOARD", "SETTINGS", "PROVIDERS",      "ROUTING",  "GOAL",
                                         "ELABORATION", "EXPERTS", "CYCLE",       "BATCH",    "LOGS",
                                         "PROMPTSETTINGS", "SAVELOAD", "TASKSELECTOR", "ALL"};

// Blank is accepted because BuildUiSmokeReportText shows a blank mode as "all".
bool IsUiSmokeMode(std::string_view mode) {
    if (ws::IsBlank(mode)) return true;
    const std::string key = ws::NormalizeMatchKey(mode);
    for (const char* m : kUiSmokeModes)
        if (key == m) return true;
    return false;
}

}  // namespace

// With one fixed name per report, each run replaces the previous run's file instead of adding
// another.
std::string GetOptionReportPath() { return InLogs("Mardotel-Option-Report-last.json"); }
std::string GetUiSmokeReportPath() { return InLogs("Mardotel-UI-Smoke-last.txt"); }
std::string GetSettingsReportPath() { return InLogs("Mardotel-Settings-Report-last.txt"); }
std::string GetPromptSettingsReportPath() { return InLogs("Mardotel-Prompt-Settings-Report-last.txt"); }
std::string GetExpertsReportPath() { return InLogs("Mardotel-Experts-Report-last.txt"); }
std::string GetLogsReportPath() { return InLogs("Mardotel-Logs-Report-last.txt"); }

std::string BuildOptionInventoryJson() {
    // Fixed text: the options a script may rely on, not whatever the parser
    // happens to accept (the dashboard and dry-run switches stay out).
    static const char kSwitches[] =
        "--adopt-auto-root|--adopt-folder|--adopt-then|--agent-campaign|--approve"
        "|--author|--auto-run|--autopilot-cycle-timeout|--batch-board-action-filter"
        "|--batch-board-action-review|--batch-board-action-transform|--batch-board-filter"
        "|--batch-board-review|--batch-board-transform|--batch-exclude-ext"
        "|--batch-exclude-mask|--batch-filter-contains|--batch-filter-llm-prompt-file"
        "|--batch-filter-not-contains|--batch-include-ext|--batch-include-mask"
        "|--batch-load-latest|--batch-name|--batch-provider-filter"
        "|--batch-provider-review|--batch-provider-transform|--batch-recursive"
        "|--batch-run-target|--batch-source-folder|--batch-transform-prompt-file"
        "|--campaign-file|--chapters|--completion-provider|--config-file"
        "|--cycle-board|--cycle-file|--cycle-id|--cycle-text|--default-board"
        "|--definition-provider|--delivery-check|--description|--discussion-mode"
        "|--discussion-provider|--elab-board|--elab-file|--elab-text"
        "|--elaboration-provider|--execution-provider|--execution-timeout"
        "|--expert-board-provider|--expert-ids|--experts-report|--folder"
        "|--force-clear-autopilot-lock|--genre|--goal-board|--help|--instance-id"
        "|--lang|--load-preset|--load-snapshot|--logs-report"
        "|--max-actions-per-plan|--max-cycles|--max-retries|--max-tool-passes"
        "|--mcp-url|--name|--no-save-config|--option-report|--output-folder"
        "|--parallel-mode|--parallel-workers|--plan-file|--project|--project-folder"
        "|--prompt|--prompt-settings-report|--provider|--provider-acceptance"
        "|--provider-job|--provider-timeout|--provider-workers|--raw-file|--raw-text"
        "|--require-live|--review-provider|--route-report|--run-ai|--save-preset"
        "|--save-snapshot|--settings-report|--smoke|--smoke-profile"
        "|--snapshot-stages|--stage|--stage-workers|--subgoal|--task"
        "|--testing-provider|--title|--tool-bridge|--tool-bridge-key-provider"
        "|--transcribe-provider|--ui-smoke|--word-count|--work-dir";
    std::string t = std::string("{") + kCrLf;
    // The lambda always appends a comma, so it serves every member but the last; "switches" is
    // written directly further down to close the object without a trailing comma.
    auto member = [&t](const char* name, const std::string& value) { t += JsonMember(name, value) + "," + kCrLf; };
    member("generated", JsonString(ws::GetTimestamp()));
    // The one member whose value is a JSON array rather than a single pipe-joined string, so it is
    // passed already bracketed and quoted.
    member("providerReleaseScope", "[\"KIMI\", \"LMSTUDIO\"]");
    member("stages", JsonString("goal|elaboration|experts|discussion|execution|testing|review|cycle|autopilot"
                                "|completion|fullflow|batch-create-list|batch-filter|batch-run|batch-merge"
                                "|settings|logs|dashboard|all"));
    member("smokeProfiles", JsonString("providers|probe|minimal|local|all|full"));
    member("taskTypes",
           JsonString("book|existing-code|new-code-plan|plan-then-code|prompt|file-set|bug-fix|add-tests|write-docs"));
    member("snapshotStages", JsonString("state|goals|definition|experts|cycles|evidence|execution|batches|logs"));
    member("uiSmokeModes", JsonString("dashboard|settings|providers|routing|goal|elaboration|experts|cycle|batch|logs"
                                      "|prompt-settings|saveload|task-selector|all"));
    member("providerValuesUnderTest", JsonString("KIMI|LMSTUDIO"));
    t += JsonMember("switches", JsonString(kSwitches)) + kCrLf;
    t += std::string("}") + kCrLf;
    return t;
}

// The settings record is read by reference, and the timeouts and worker count are printed as whole
// numbers.
std::string BuildSettingsReportText() {
    const ws::AppSettings& s = ws::GetAppSettings();
    std::string t = Head("Mardotel settings report");
    auto line = [&t](const std::string& text) { t += kCrLf + text; };
    line("ConfigFile=" + ws::GetAppConfigPath());
    line("ProjectsRoot=" + s.ProjectsRoot.str());
    line("ArtifactRoot=" + s.ArtifactRoot.str());
    line("ProviderTimeout=" + std::to_string(s.TimeoutProviderDefaultSeconds));
    line("ExecutionTimeout=" + std::to_string(s.TimeoutProviderExecutionSeconds));
    line("AutopilotCycleTimeout=" + std::to_string(s.TimeoutAutopilotCycleSeconds));
    line("ParallelDefaultMaxWorkers=" + std::to_string(s.ParallelDefaultMaxWorkers));
    line("ToolBridgeEnabled=" + ws::YesNoText(s.ToolBridgeEnabled));
    line("ToolBridgeMcpUrl=" + s.ToolBridgeMcpUrl.str());
    line("");
    line("Routes:");
    // The extra CR LF here, with the one the next line adds before "Providers:", leaves one empty
    // line between the two blocks.
    line(project::BuildStageRoutesSummary() + kCrLf);
    line("Providers:");
    line(ws::BuildProviderValidationReport(true));
    return t;
}

// Only "Exists" looks at the file on disk; the languages, keys and lengths are whatever the guide
// functions return.
std::string BuildPromptSettingsReportText() {
    const std::string file = ws::GetPromptSettingsPath();
    std::string t = Head("Mardotel prompt settings report");
    auto line = [&t](const std::string& text) { t += kCrLf + text; };
    line("File=" + file);
    line("Exists=" + ws::YesNoText(ws::FileExists(file)));
    line("Languages=" + PipeJoined(ws::ListPromptLanguages()));
    line("PromptKeys=" + PipeJoined(ws::ListPromptGuideKeys()));
    line("GoalPromptChars=" + std::to_string(ws::GetActivePromptGuide("GOAL_DEFINITION").size()));
    line("ExecutionPromptChars=" + std::to_string(ws::GetActivePromptGuide("EXECUTION").size()));
    return t;
}

std::string BuildExpertsReportText() {
    std::string t = Head("Mardotel experts report");
    auto line = [&t](const std::string& text) { t += kCrLf + text; };
    line("StoredExperts=" + std::to_string(boards::GetExpertCount()));
    line("BoardPresets=" + std::to_string(boards::BoardPresetCount()));
    // Read once, so the ActiveBoardCount line and the loop agree; with 0 members only the header
    // lines and one trailing CR LF follow the title.
    const int members = boards::GetBoardMemberCount();
    line("ActiveBoardCount=" + std::to_string(members));
    line("DefaultBoard=" + boards::GetBoardRefDisplayName(boards::GetStageBoards().DefaultBoardRef.str()));
    t += kCrLf;
    // Each block is preceded by an empty line: with 2 members, the CR LF added after DefaultBoard
    // serves block 1, and the extra CR LF at n = 2 serves block 2.
    for (int n = 1; n <= members; ++n) {
        if (n > 1) t += kCrLf;
        t += kCrLf + ("ActiveBoardMember." + std::to_string(n)) + kCrLf + boards::FormatBoardMemberDetails(n);
    }
    return t;
}

// Each line ends with CR LF instead of starting with one, so this text ends in a break. Only paths
// are listed; none is checked for existence.
std::string BuildLogsReportText() {
    std::string t = Head("Mardotel logs report") + kCrLf;
    auto line = [&t](const std::string& text) { t += text + kCrLf; };
    line("CliStatus=" + GetCliLastPath());
    line("CliUsage=" + GetCliUsagePath());
    line("RouteReport=" + GetRouteReportPath());
    line("ProviderAcceptance=" + GetProviderAcceptanceReportPath());
    line("OptionReport=" + GetOptionReportPath());
    line("SettingsReport=" + GetSettingsReportPath());
    line("PromptSettingsReport=" + GetPromptSettingsReportPath());
    line("ExpertsReport=" + GetExpertsReportPath());
    line("UiSmokeReport=" + GetUiSmokeReportPath());
    if (ws::IsProjectLoaded()) {
        const std::string root = ws::GetActiveDataRoot();
        line("ProjectCycles=" + root + "/40_Cycles");
        line("ProjectEvidence=" + root + "/50_Evidence");
        line("ProjectExecution=" + root + "/60_Execution");
    }
    return t;
}

// The mode is trimmed and lowered for display alone; the coverage lines are the same for every
// mode, and the mode check lies with WriteUiSmokeReport.
std::string BuildUiSmokeReportText(std::string_view mode) {
    std::string shown = base::LowerAscii(ws::Trim(mode));
    if (shown.empty()) shown = "all";
    std::string t = Head("Mardotel headless UI smoke report");
    auto line = [&t](const std::string& text) { t += kCrLf + text; };
    line("Mode=" + shown);
    for (const char* coverage :
         {"Dashboard=covered by ActiveWorkspaceSummary/MainStageSummary", "Settings=covered by settings report",
          "Providers=covered for KIMI and LMSTUDIO only", "Routing=covered by route report",
          "Goal=covered by CLI goal stage", "Elaboration=covered by CLI elaboration stage",
          "Experts=covered by experts report and experts stage",
          "Cycle=covered by discussion/execution/testing/review/cycle stages",
          "Batch=covered by batch-create-list/filter/run/merge stages", "Logs=covered by logs report",
          "PromptSettings=covered by prompt settings report", "SaveLoad=covered by save/load snapshot options",
          "TaskSelector=covered by task wizard options"})
        line(coverage);
    line("");
    line("Workspace:");
    line(project::BuildProjectInfoText());
    line("");
    line("Main:");
    line(project::BuildProjectStatusSummary());
    line("");
    line("Routes:");
    line(project::BuildStageRoutesSummary() + kCrLf);
    return t;
}

// A failed delete stops the call before any write, so the old file stays and false is returned.
bool ReplaceReportFile(const std::string& path, std::string_view text) {
    // The old report goes first: should the new one not reach the disk, no
    // earlier run's verdict is left under the name.
    if (!ws::DeleteFileIfExists(path)) return false;
    return ws::WriteTextFile(path, text);
}

// `message` is overwritten in both outcomes; on success it is two lines, the second being
// "ReportPath=" and the path.
bool WriteCliReport(const std::string& path, std::string_view text, std::string& message) {
    if (!ReplaceReportFile(path, text)) {
        message = "Could not write report: " + path;
        return false;
    }
    message = std::string("Report written.") + kCrLf + "ReportPath=" + path;
    return true;
}

// The JSON is built inside the call, so its "generated" time is the moment of writing.
bool WriteOptionReport(std::string& message) {
    const std::string path = GetOptionReportPath();
    if (!ReplaceReportFile(path, BuildOptionInventoryJson())) {
        message = "Could not write option report: " + path;
        return false;
    }
    message = std::string("Option report written.") + kCrLf + "ReportPath=" + path;
    return true;
}

// An unknown mode is refused before building, so the previous report file is left as it was.
bool WriteUiSmokeReport(std::string_view mode, std::string& message) {
    if (!IsUiSmokeMode(mode)) {
        message = "Unknown UI smoke mode: " + std::string(mode);
        return false;
    }
    return WriteCliReport(GetUiSmokeReportPath(), BuildUiSmokeReportText(mode), message);
}

}  // namespace mardotel::cli
