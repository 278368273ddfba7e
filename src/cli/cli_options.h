// The option values of one command-line run and the pass that reads them.
// Every option is matched by its normalised name (NormalizeOptionName), so
// --stage, /STAGE and -Stage are one option. Kinds: a switch sets its flag; a
// value takes the next token whatever it looks like; a number reads the
// leading decimal number of the next token, rounded half to even (0 without
// one); a stage word stores the canonical stage (blank for an unknown word);
// a multi-word value reads up to the next option; a list appends the next
// token with ";" between. A later occurrence replaces an earlier one, except
// for lists. Tokens that name no option are skipped; the first problem of
// the line (an option-looking word that names none, an option at the end of
// the line without its value, a stage word outside the table, a blank value
// for an option that asks for an action by its value alone: --provider-job,
// --task, --adopt-folder, --save-snapshot, --load-snapshot, --smoke,
// --ui-smoke) is kept for the check that refuses the line before the run
// (option_check.h). A blank for any other option means what the option's
// own rules say (a blank --stage is the dashboard).
// Pure: reads only the tokens it is given.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"

namespace mardotel::cli {

enum class CliProblem { None, UnknownOption, MissingValue, UnknownStage, EmptyValue };

struct CliOptions {
    bool AnySeen = false;  // an accepted option name was read
    bool Help = false;     // reading stopped at --help
    // The first problem and its word: the option as typed, or the stage word.
    CliProblem Problem = CliProblem::None;
    std::string ProblemWord;

    bool StageGiven = false;  // --stage was on the line, blank or not
    std::string Stage, Project, ProjectFolder, AdoptFolder, AdoptThen;
    bool AdoptAutoRoot = false;
    // Definition, Elaboration, ExpertBoard, Discussion, Execution, Review,
    // Testing, Completion, Transcribe.
    std::string Routes[9];
    std::string RawText, RawFile, ElabText, ElabFile, CycleText, CycleFile;
    std::string ExpertIds, SavePreset, LoadPreset;
    std::string DefaultBoard, GoalBoard, ElabBoard, CycleBoard, DiscussionMode;
    std::string SubGoal, CycleId;
    int MaxCycles = 0, MaxRetries = 0;
    bool RunAi = false, Approve = false, ForceClearAutopilotLock = false;

    std::string Smoke;
    bool RequireLive = false;
    std::string InstanceId, ConfigFile;
    bool NoSaveConfig = false;
    int ProviderTimeout = 0, ExecutionTimeout = 0, AutopilotCycleTimeout = 0, ParallelWorkers = 0;
    std::string ParallelMode, StageWorkers, ProviderWorkers;
    std::string ToolBridge, McpUrl, ToolBridgeKeyProvider;
    int MaxToolPasses = 0, MaxActionsPerPlan = 0;

    std::string ProviderJob, Provider, WorkDir, CampaignFile, UiSmoke;
    bool RouteReport = false, ProviderAcceptance = false, DeliveryCheck = false, AgentCampaign = false;
    bool OptionReport = false, SettingsReport = false, PromptSettingsReport = false, ExpertsReport = false,
         LogsReport = false;

    std::string Task, Title, Author, Genre, Folder, Description, PlanFile, Lang, Prompt, Name, OutputFolder;
    int Chapters = 0, WordCount = 0;
    bool AutoRun = false, TaskDryRun = false, TaskDashboard = false, LaunchDashboard = false;

    // Source folder, include ext, exclude ext, include mask, exclude mask,
    // filter-contains, filter-not-contains, filter prompt file, transform
    // prompt file, filter board, transform board, review board, the three
    // board actions, the three providers, run target.
    std::string BatchName, BatchSourceFolder, BatchIncludeExt, BatchExcludeExt, BatchIncludeMask,
        BatchExcludeMask, BatchFilterContains, BatchFilterNotContains, BatchFilterPromptFile,
        BatchTransformPromptFile, BatchBoardFilter, BatchBoardTransform, BatchBoardReview,
        BatchBoardActionFilter, BatchBoardActionTransform, BatchBoardActionReview, BatchProviderFilter,
        BatchProviderTransform, BatchProviderReview, BatchRunTarget;
    bool BatchLoadLatest = false, BatchRecursive = false;

    std::string SaveSnapshot, LoadSnapshot, SnapshotStages;
};

// Reads the options after the cursor until its end or an empty token.
CliOptions ParseCliOptions(CommandLineCursor& cursor);

// The leading decimal number of `text`, rounded half to even; 0 without one.
int ReadOptionNumber(std::string_view text);

// The number of option names ParseCliOptions accepts.
int CountCliOptionNames();

}  // namespace mardotel::cli
