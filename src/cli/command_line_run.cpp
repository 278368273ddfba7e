#include "cli/command_line_run.h"

#include <algorithm>
#include <optional>

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "cli/adoption_steps.h"
#include "cli/batch_runs.h"
#include "cli/cli_options.h"
#include "cli/cli_status.h"
#include "cli/cli_routes.h"
#include "cli/help_text.h"
#include "cli/instance_prescan.h"
#include "cli/report_dispatch.h"
#include "cli/smoke_profiles.h"
#include "cli/smoke_reports.h"
#include "cli/stage_dispatch.h"
#include "cli/terminal_progress.h"
#include "cycle/steps/autopilot_run_files.h"
#include "platform/durable_batch.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "project/project_run_lock.h"
#include "project/project_snapshots.h"
#include "providers/provider_queue.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

constexpr const char kCrLf[] = "\r\n";

using workspace::IsBlank;


// Replaces `text` by the content of the file named by `path` when the path is
// given. A file that cannot be read is an error, never an empty text.
bool ReadInputFile(const std::string& option, const std::string& path, std::string& text, std::string& message) {
    if (IsBlank(path)) return true;
    std::string content;
    if (workspace::ReadTextFileChecked(workspace::Trim(path), content) != workspace::TextReadStatus::Ok) {
        message = option + " " + path;
        return false;
    }
    text = content;
    return true;
}

void ApplyOverrides(const CliOptions& o) {
    workspace::CliRuntimeOverrides& ov = workspace::Overrides();
    ov.ParallelWorkers = o.ParallelWorkers < 1 ? 0 : std::min(o.ParallelWorkers, 4);
    ov.ParallelMode = workspace::UpperAscii(workspace::Trim(o.ParallelMode));
    if (ov.ParallelMode.empty()) ov.ParallelMode = "SAFE";
    ov.StageWorkers = o.StageWorkers;
    ov.ProviderWorkers = o.ProviderWorkers;
    ov.ToolBridgeMode = workspace::UpperAscii(workspace::Trim(o.ToolBridge));
    ov.McpUrl = workspace::Trim(o.McpUrl);
    ov.ToolBridgeKeyProvider = workspace::UpperAscii(workspace::Trim(o.ToolBridgeKeyProvider));
    ov.MaxToolPasses = o.MaxToolPasses;
    ov.MaxActionsPerPlan = o.MaxActionsPerPlan;

    workspace::AppSettings& s = workspace::GetAppSettings();
    const std::string mode = workspace::NormalizeMatchKey(ov.ToolBridgeMode);
    if (mode == "OFF") {
        s.ToolBridgeEnabled = 0;
    } else if (mode == "TAVENRIXMCP") {
        s.ToolBridgeEnabled = 1;
        s.ToolBridgeProvider = "TAVENRIX_MCP";
    }
    if (!ov.McpUrl.empty()) s.ToolBridgeMcpUrl = ov.McpUrl;
    if (!ov.ToolBridgeKeyProvider.empty()) s.ToolBridgeApiKeyProvider = ov.ToolBridgeKeyProvider;
    if (ov.MaxToolPasses > 0) s.ToolBridgeMaxToolPasses = std::min(ov.MaxToolPasses, 4);
    if (ov.MaxActionsPerPlan > 0) s.ToolBridgeMaxActionsPerPlan = std::min(ov.MaxActionsPerPlan, 24);
}

int RunOnlyTimeout(int value) { return value < 1 ? 0 : workspace::ClampTimeoutSeconds(value, 0); }

std::string OrNone(std::string_view text) { return IsBlank(text) ? std::string("(none)") : std::string(text); }

std::string BuildRunSummary(const std::string& stage, const std::string& message) {
    const workspace::ProjectRecord& p = workspace::ActiveProject();
    const workspace::CliRuntimeOverrides& ov = workspace::Overrides();
    const boards::StageBoards& b = boards::GetStageBoards();
    std::string t;
    auto line = [&t](const std::string& text) { t += text + kCrLf; };
    line("CLI stage completed: " + stage);
    line("Project: " + p.ProjectName.str());
    line("Folder: " + p.ProjectFolder.str());
    line(std::string("RequireLive=") + (ov.RequireLive ? "yes" : "no"));
    line("ProviderTimeoutSeconds=" + std::to_string(workspace::GetStageTimeoutSeconds(stage)));
    line("ParallelMode=" + ov.ParallelMode +
         " | ParallelWorkers=" + std::to_string(workspace::ComputeParallelWorkers(stage, "LMSTUDIO", 4)));
    line(std::string("ToolBridgeActive=") + (tool_bridge::ShouldUseToolBridge() ? "yes" : "no") +
         " | McpUrl=" + tool_bridge::GetToolBridgeMcpUrl());
    line("AutopilotCycleTimeoutSeconds=" + std::to_string(workspace::GetAutopilotCycleTimeout()));
    line("Status: " + message);
    line("Active SubGoal: " + (IsBlank(p.ActiveSubGoalID.str())
                                   ? std::string("(none)")
                                   : p.ActiveSubGoalID.str() + " | " + workspace::GetActiveSubGoalTitle()));
    line("Current Cycle: " + OrNone(p.CurrentCycleID.str()));
    line("Last Verdict: " + (p.LastCycleDecision.str().empty()
                                 ? std::string("(none)")
                                 : p.LastCycleDecision.str() + " | " + p.LastCycleSummary.str()));
    line("Next Action: " + OrNone(p.NextActionHint.str()));
    line("");
    line("Current Goal:");
    line(p.GoalSummary.str());
    line("");
    line("Boards:");
    line("Default=" + boards::GetBoardRefDisplayName(b.DefaultBoardRef.str()));
    line("Goal=" + boards::GetBoardRefDisplayName(b.GoalDefinitionBoardRef.str()));
    line("Elaboration=" + boards::GetBoardRefDisplayName(b.GoalElaborationBoardRef.str()));
    line("Cycle=" + boards::GetBoardRefDisplayName(b.ActionCycleBoardRef.str()));
    line("");
    if (stage.starts_with("BATCH_")) t += BuildCliBatchSummaryBlock();
    t += "Resolved Routes:";
    t += kCrLf;
    t += BuildCliResolvedRoutesText();
    return t;
}

// The smoke report a profile asks for: -1 when it asks for none, else the
// exit code (its failure already reported).
int RunSmokeReport(std::string_view smoke, std::string& message) {
    static const struct {
        const char* key;
        bool (*run)(std::string&);
        const char* failed;
    } kReports[] = {
        {"PROVIDERS", WriteProviderSmokeReport, "Provider smoke profile failed."},
        {"PROBE", WriteCapabilityProbeSmokeReport, "Capability probe smoke profile failed."},
        {"LOCAL", RunLocalFirstSmokeChecks, "Local-first resolution smoke profile failed."},
    };
    const std::string key = workspace::NormalizeMatchKey(smoke);
    for (const auto& r : kReports)
        if (key == r.key) return r.run(message) ? 0 : FailCliStep(r.failed, message);
    return -1;
}

}  // namespace

bool LoadCliProject(std::string_view name, std::string_view folder, std::string& message) {
    // The leftovers of writers killed part way through a save go before the
    // project's files are read.
    // The run lock comes first: a second run on the project stops before it
    // writes anything.
    if (!IsBlank(folder)) {
        const std::string full = workspace::GetFullPath(workspace::Trim(folder));
        if (!project::TakeProjectRunLock(full, workspace::GetFileNamePart(full), false, message)) return false;
        return project::LoadProject(full, message);
    }
    if (IsBlank(name)) {
        message = "Provide --project or --project-folder.";
        return false;
    }
    const std::string projectFolder = workspace::GetWorkspaceFolderFor(name);
    if (!project::TakeProjectRunLock(projectFolder, workspace::Trim(name), true, message)) return false;
    if (workspace::IsManagedProjectFolder(projectFolder)) return project::LoadProject(projectFolder, message);
    if (!project::CreateProject(name, message)) return false;
    // A folder without a state folder got its first one just now.
    if (!project::TakeProjectRunLock(projectFolder, workspace::Trim(name), false, message)) return false;
    boards::LoadActiveBoard();
    boards::LoadStageBoardRouting();
    return true;
}

namespace {

// The steps of a command-line run. Each returns the exit code when the run
// ends in it, nothing when the run goes on; a step that ends the process
// itself (TerminateWithCode) says so.

// --help: the usage file and text, then the process ends with 0.
void EndWithUsage() {
    const std::string usage = BuildCliUsageText();
    workspace::WriteTextFile(GetCliUsagePath(), usage);
    KeepCliTerminalText(BuildCliHelpTerminalText());
    WriteCliLastFile("CLI usage written to " + GetCliUsagePath());
    TerminateWithCode(0);
}

// The texts of --raw-file, --elab-file and --cycle-file in place of their
// options' texts.
std::optional<int> ReadInputFiles(CliOptions& o, std::string& message) {
    if (!ReadInputFile("--raw-file", o.RawFile, o.RawText, message) ||
        !ReadInputFile("--elab-file", o.ElabFile, o.ElabText, message) ||
        !ReadInputFile("--cycle-file", o.CycleFile, o.CycleText, message))
        return FailCliStep("CLI failed to read an input file.", message);
    // A settings file that exists must be one: a FIFO or a device named
    // there would otherwise run the whole job on the defaults.
    const std::string config = workspace::Trim(o.ConfigFile);
    if (!config.empty() && platform::PathExists(config) && !platform::IsRegularFile(config)) {
        message = "--config-file " + o.ConfigFile;
        return FailCliStep("CLI failed to read an input file.", message);
    }
    return std::nullopt;
}

// Writes the run records: the instance, settings file and no-save switch
// into InstanceContext, the dashboard switch and the options' overrides into
// CliRuntimeOverrides.
void ApplyRunRecords(const CliOptions& o) {
    workspace::InstanceContext& inst = workspace::Instance();
    if (!IsBlank(o.InstanceId)) inst.InstanceId = SanitizeInstanceId(o.InstanceId);
    if (!IsBlank(o.ConfigFile)) inst.ConfigFilePath = o.ConfigFile;
    if (o.NoSaveConfig) inst.NoSaveConfig = true;
    workspace::Overrides().LaunchDashboard = workspace::Overrides().LaunchDashboard || o.LaunchDashboard;
    ApplyOverrides(o);
}

// A provider queue job, or a report (which ends the process); the routes
// given apply before most of them.
std::optional<int> RunJobOrReport(const CliOptions& o, std::string& message) {
    if (!IsBlank(o.ProviderJob)) {
        const int code = providers::RunProviderQueueJob(o.ProviderJob, message);
        WriteCliStatus(std::string("Provider queue worker finished.") + kCrLf + message);
        return code;
    }
    const bool routesBeforeReport = o.RouteReport || o.ProviderAcceptance || o.DeliveryCheck || o.AgentCampaign ||
                                    o.SettingsReport || o.OptionReport || !IsBlank(o.UiSmoke);
    if (routesBeforeReport && !ApplyCliProviderRoutes(o.Routes, message))
        return FailCliStep("CLI failed to update provider routing.", message);
    RunAskedCliReport(o);
    return std::nullopt;
}

// The smoke profile (it may change the stage and the options' texts), its
// synthetic boards and the run-only limits in CliRuntimeOverrides.
std::optional<int> ApplySmokeAndLimits(CliOptions& o, std::string& stage, bool& syntheticSmoke,
                                       std::string& message) {
    workspace::AppLog("CLI parse | stage=" + stage + " | adoptFolder=" + o.AdoptFolder + " | adoptThen=" +
                      o.AdoptThen + " | smoke=" + o.Smoke + " | project=" + o.Project +
                      " | projectFolder=" + o.ProjectFolder + " | definitionRoute=" + o.Routes[0] +
                      " | executionRoute=" + o.Routes[4] + " | reviewRoute=" + o.Routes[5]);
    if (!IsBlank(o.AdoptFolder) && IsBlank(o.AdoptThen)) stage = kAdoptStage;
    if (!ApplyCliSmokeProfile(o.Smoke, stage, o.Project, o.RawText, o.ElabText, o.CycleText, o.ExpertIds, o.RunAi,
                              o.Approve, message))
        return FailCliStep("CLI smoke profile failed.", message);
    syntheticSmoke = ApplySyntheticSmokeBoards(o.Smoke, o.DefaultBoard, o.GoalBoard, o.ElabBoard, o.CycleBoard);

    workspace::CliRuntimeOverrides& ov = workspace::Overrides();
    ov.RequireLive = o.RequireLive;
    ov.ProviderTimeoutSeconds = RunOnlyTimeout(o.ProviderTimeout);
    ov.ExecutionTimeoutSeconds = RunOnlyTimeout(o.ExecutionTimeout);
    ov.AutopilotCycleTimeoutSeconds = RunOnlyTimeout(o.AutopilotCycleTimeout);
    if (ov.RequireLive && syntheticSmoke)
        return FailCliStep("CLI failed to start.",
                           "--require-live cannot be combined with smoke-only synthetic execution.");
    return std::nullopt;
}

// What ends the run before a project is loaded: nothing to do, a smoke
// report.
std::optional<int> EndBeforeProjectLoad(const CliOptions& o, const std::string& stage, std::string& message) {
    // A snapshot folder is something to do too: without a stage it would
    // otherwise end with 0 and nothing saved or loaded.
    if (stage == "DASHBOARD" && IsBlank(o.Task) && IsBlank(o.AdoptFolder) && !o.ForceClearAutopilotLock &&
        IsBlank(o.SaveSnapshot) && IsBlank(o.LoadSnapshot)) {
        // A stage given as the dashboard (blank or by its word) asks for it,
        // as a bare run does.
        if (o.StageGiven) workspace::Overrides().LaunchDashboard = true;
        return workspace::Overrides().LaunchDashboard ? -1 : 0;
    }

    // A smoke report ends the run: 0 after the report (an ordinary exit, not
    // the immediate end of the report options above), 1 after its failure.
    if (const int code = RunSmokeReport(o.Smoke, message); code >= 0) return code;
    return std::nullopt;
}

// The run's files share their flushes (see RunCommandLine): a status that
// reports them done is written only once they are on disk. 1, with its
// status, when a flush failed; else nothing.
std::optional<int> FailUnlessOnDisk() {
    if (platform::FlushDurableBatch()) return std::nullopt;
    return FailCliStep("The run's files could not be flushed to disk.",
                       "A file the run wrote was not confirmed on disk; check the disk and run again.");
}

// Loads (or creates) the project into the project record, then the lock
// clear and the snapshot options, which end the run.
std::optional<int> LoadProjectForRun(const CliOptions& o, const std::string& stage, std::string& message) {
    StartTerminalProgress();
    workspace::AppLog("CLI checkpoint | before project load | stage=" + stage + " | project=" + o.Project +
                      " | folder=" + o.ProjectFolder);
    if (!LoadCliProject(o.Project, o.ProjectFolder, message))
        return FailCliStep("CLI failed to load project.", message);

    if (o.ForceClearAutopilotLock) {
        if (!cycle::ClearAutopilotLock(message)) return FailCliStep("Autopilot lock clear failed.", message);
        if (const auto failed = FailUnlessOnDisk()) return failed;
        WriteCliStatus(std::string("Autopilot lock clear completed.") + kCrLf + message);
        if (stage == "DASHBOARD") return workspace::Overrides().LaunchDashboard ? -1 : 0;
    }

    if (!IsBlank(o.SaveSnapshot) || !IsBlank(o.LoadSnapshot)) {
        const int mask = project::ParseSnapshotStages(o.SnapshotStages);
        const bool save = !IsBlank(o.SaveSnapshot);
        const bool ok = save ? project::SaveProjectSnapshot(workspace::Trim(o.SaveSnapshot), mask, message)
                             : project::LoadProjectSnapshot(workspace::Trim(o.LoadSnapshot), mask, message);
        if (const auto failed = ok ? FailUnlessOnDisk() : std::nullopt) return failed;
        const char* sentence = save ? (ok ? "Snapshot saved." : "Snapshot save failed.")
                                    : (ok ? "Snapshot loaded." : "Snapshot load failed.");
        WriteCliStatus(std::string(sentence) + kCrLf + message);
        return ok ? 0 : 1;
    }
    return std::nullopt;
}

// Fills the expert library, presets, active board and stage board routing,
// then applies the options' provider routes, board routing and discussion
// mode to them (each saved by its own writer).
std::optional<int> ApplyProjectRouting(const CliOptions& o, std::string& message) {
    if (const auto code = LoadBoardsAndApplyRoutes(o, message)) return code;
    if (!ApplyCliDiscussionMode(o.DiscussionMode, message))
        return FailCliStep("CLI failed to update discussion mode.", message);
    return std::nullopt;
}

// The stage itself, then the run summary in the status files.
int RunStageAndSummarise(const CliOptions& o, const std::string& stage, bool syntheticSmoke, std::string& message) {
    int verdict = 0;
    if (stage == "SETTINGS") {
        message = workspace::BuildProviderValidationReport(true);
    } else if (stage == "LOGS") {
        message = "Logs available under Build\\Logs, 40_Cycles, 50_Evidence, and 60_Execution.";
    } else if (stage.starts_with("BATCH_")) {
        StageProgress progress(stage);
        const int code = RunCliBatchStage(o, stage, message);
        progress.Finish(code);
        if (code != 0) return code;
    } else if (stage != "DASHBOARD") {
        StageProgress progress(stage);
        verdict = RunCliStageRow(o, stage, syntheticSmoke, message);
        progress.Finish(verdict);
        if (verdict == 1) return 1;
    }
    if (const auto failed = FailUnlessOnDisk()) return *failed;
    WriteCliStatus(BuildRunSummary(stage, message));
    return workspace::Overrides().LaunchDashboard ? -1 : verdict;
}

}  // namespace

int RunCommandLine() {
    CommandLineCursor cursor;
    CliOptions o = ParseCliOptions(cursor);
    if (o.Help) EndWithUsage();
    if (!o.AnySeen) return -1;

    std::string message;
    if (const auto code = ReadInputFiles(o, message)) return *code;
    ApplyRunRecords(o);
    std::string stage = IsBlank(o.Stage) ? std::string("DASHBOARD") : o.Stage;
    if (const auto code = RunJobOrReport(o, message)) return *code;
    bool syntheticSmoke = false;
    if (const auto code = ApplySmokeAndLimits(o, stage, syntheticSmoke, message)) return *code;
    if (const auto code = EndBeforeProjectLoad(o, stage, message)) return *code;
    if (const auto code = RunCliAdoptionAndTask(o, stage, message)) return *code;
    // From the project load on, the run's files share their flushes as a
    // cycle's do (platform/durable_batch.h): each is published at once, and
    // the waits for the disk come together before a status reports them, a
    // model call or a child process, and at the latest when the run ends.
    platform::DurableBatch durable;
    if (const auto code = LoadProjectForRun(o, stage, message)) return *code;
    if (const auto code = ApplyProjectRouting(o, message)) return *code;
    return RunStageAndSummarise(o, stage, syntheticSmoke, message);
}

}  // namespace mardotel::cli
