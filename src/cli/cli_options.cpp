/*
 * Parses command-line options through one table, kNames, that maps each option name to a Kind and
 * a CliOptions member pointer, or to a route index. ParseCliOptions takes tokens from the cursor
 * and normalizes each one. It finds the name in the table and lets the kind decide how many
 * following tokens it takes and how they are stored. Problems do not stop the parse; only the
 * first problem and its word are kept. A help option ends the parse at once.
 */
#include "cli/cli_options.h"

#include <cmath>
#include <cstdlib>

#include "cli/stage_words.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// Help and Switch take no value, Value takes one token as text, and Number reads one token with
// ReadOptionNumber. StageWord normalizes one token as a stage, MultiWord lets the cursor read a
// value of several words, and List appends one token to a ";"-separated list.
enum class Kind { Help, Switch, Value, Number, StageWord, MultiWord, List };

struct OptionName {
    const char* name;
    Kind kind;
    // Only the pointer that matches the kind is set; route options set none of the three and use
    // `route` instead.
    std::string CliOptions::*text = nullptr;
    int CliOptions::*number = nullptr;
    bool CliOptions::*flag = nullptr;
    int route = -1;  // index into Routes
    // The value alone asks for an action (a job, a task, a snapshot ...): a
    // blank one would run nothing and say nothing, so it is refused.
    bool actionValue = false;
};

constexpr OptionName Text(const char* n, std::string CliOptions::*m, Kind k = Kind::Value) {
    return {n, k, m, nullptr, nullptr, -1, false};
}
constexpr OptionName Action(const char* n, std::string CliOptions::*m) {
    return {n, Kind::Value, m, nullptr, nullptr, -1, true};
}
constexpr OptionName Number(const char* n, int CliOptions::*m) {
    return {n, Kind::Number, nullptr, m, nullptr, -1, false};
}
constexpr OptionName Switch(const char* n, bool CliOptions::*m) {
    return {n, Kind::Switch, nullptr, nullptr, m, -1, false};
}
constexpr OptionName Route(const char* n, int i) { return {n, Kind::Value, nullptr, nullptr, nullptr, i, false}; }

using O = CliOptions;

// Aliases such as PROJECT and TESTPROJECT, or SMOKE and SMOKEPROFILE, fill the same member, so the
// one given last wins.
const OptionName kNames[] = {
    {"HELP", Kind::Help},
    {"?", Kind::Help},
    Text("STAGE", &O::Stage, Kind::StageWord),
    Text("PROJECT", &O::Project),
    Text("TESTPROJECT", &O::Project),
    Text("PROJECTFOLDER", &O::ProjectFolder),
    Action("ADOPTFOLDER", &O::AdoptFolder),
    Switch("ADOPTAUTOROOT", &O::AdoptAutoRoot),
    Text("ADOPTTHEN", &O::AdoptThen, Kind::StageWord),
    Route("DEFINITIONPROVIDER", 0),
    Route("ELABORATIONPROVIDER", 1),
    Route("EXPERTBOARDPROVIDER", 2),
    Route("DISCUSSIONPROVIDER", 3),
    Route("EXECUTIONPROVIDER", 4),
    Route("REVIEWPROVIDER", 5),
    Route("TESTINGPROVIDER", 6),
    Route("COMPLETIONPROVIDER", 7),
    Route("TRANSCRIBEPROVIDER", 8),
    Text("RAWTEXT", &O::RawText),
    Text("RAWFILE", &O::RawFile),
    Text("ELABTEXT", &O::ElabText),
    Text("ELABFILE", &O::ElabFile),
    Text("CYCLETEXT", &O::CycleText),
    Text("CYCLEFILE", &O::CycleFile),
    Text("EXPERTIDS", &O::ExpertIds),
    Text("SAVEPRESET", &O::SavePreset),
    Text("LOADPRESET", &O::LoadPreset),
    Text("DEFAULTBOARD", &O::DefaultBoard),
    Text("GOALBOARD", &O::GoalBoard),
    Text("ELABBOARD", &O::ElabBoard),
    Text("CYCLEBOARD", &O::CycleBoard),
    Text("DISCUSSIONMODE", &O::DiscussionMode),
    Text("SUBGOAL", &O::SubGoal),
    Text("CYCLEID", &O::CycleId),
    Number("MAXCYCLES", &O::MaxCycles),
    Number("MAXRETRIES", &O::MaxRetries),
    Switch("RUNAI", &O::RunAi),
    Switch("APPROVE", &O::Approve),
    Switch("FORCECLEARAUTOPILOTLOCK", &O::ForceClearAutopilotLock),
    Action("SMOKE", &O::Smoke),
    Action("SMOKEPROFILE", &O::Smoke),
    Switch("REQUIRELIVE", &O::RequireLive),
    Text("INSTANCEID", &O::InstanceId),
    Text("CONFIGFILE", &O::ConfigFile),
    Switch("NOSAVECONFIG", &O::NoSaveConfig),
    Number("PROVIDERTIMEOUT", &O::ProviderTimeout),
    Number("EXECUTIONTIMEOUT", &O::ExecutionTimeout),
    Number("AUTOPILOTCYCLETIMEOUT", &O::AutopilotCycleTimeout),
    Number("PARALLELWORKERS", &O::ParallelWorkers),
    Text("PARALLELMODE", &O::ParallelMode),
    Text("STAGEWORKERS", &O::StageWorkers, Kind::List),
    Text("PROVIDERWORKERS", &O::ProviderWorkers, Kind::List),
    Text("TOOLBRIDGE", &O::ToolBridge),
    Text("MCPURL", &O::McpUrl),
    Text("TOOLBRIDGEKEYPROVIDER", &O::ToolBridgeKeyProvider),
    Number("MAXTOOLPASSES", &O::MaxToolPasses),
    Number("MAXACTIONSPERPLAN", &O::MaxActionsPerPlan),
    Action("PROVIDERJOB", &O::ProviderJob),
    Text("PROVIDER", &O::Provider),
    Text("WORKDIR", &O::WorkDir),
    Switch("ROUTEREPORT", &O::RouteReport),
    Switch("PROVIDERACCEPTANCE", &O::ProviderAcceptance),
    Switch("DELIVERYCHECK", &O::DeliveryCheck),
    Switch("AGENTCAMPAIGN", &O::AgentCampaign),
    Text("CAMPAIGNFILE", &O::CampaignFile),
    Switch("OPTIONREPORT", &O::OptionReport),
    Action("UISMOKE", &O::UiSmoke),
    Switch("SETTINGSREPORT", &O::SettingsReport),
    Switch("PROMPTSETTINGSREPORT", &O::PromptSettingsReport),
    Switch("EXPERTSREPORT", &O::ExpertsReport),
    Switch("LOGSREPORT", &O::LogsReport),
    Action("TASK", &O::Task),
    Text("TITLE", &O::Title),
    Text("AUTHOR", &O::Author),
    Text("GENRE", &O::Genre),
    Number("CHAPTERS", &O::Chapters),
    Number("WORDCOUNT", &O::WordCount),
    Text("FOLDER", &O::Folder),
    Text("DESCRIPTION", &O::Description),
    Text("PLANFILE", &O::PlanFile),
    Text("LANG", &O::Lang),
    Text("PROMPT", &O::Prompt),
    Text("NAME", &O::Name),
    Text("OUTPUTFOLDER", &O::OutputFolder),
    Switch("AUTORUN", &O::AutoRun),
    Switch("TASKDRYRUN", &O::TaskDryRun),
    Switch("TASKDASHBOARD", &O::TaskDashboard),
    Switch("LAUNCHDASHBOARD", &O::LaunchDashboard),
    Text("BATCHNAME", &O::BatchName, Kind::MultiWord),
    Text("BATCHSOURCEFOLDER", &O::BatchSourceFolder),
    Switch("BATCHLOADLATEST", &O::BatchLoadLatest),
    Text("BATCHINCLUDEEXT", &O::BatchIncludeExt),
    Text("BATCHEXCLUDEEXT", &O::BatchExcludeExt),
    Text("BATCHINCLUDEMASK", &O::BatchIncludeMask),
    Text("BATCHEXCLUDEMASK", &O::BatchExcludeMask),
    Switch("BATCHRECURSIVE", &O::BatchRecursive),
    Text("BATCHFILTERCONTAINS", &O::BatchFilterContains),
    Text("BATCHFILTERNOTCONTAINS", &O::BatchFilterNotContains),
    Text("BATCHFILTERLLMPROMPTFILE", &O::BatchFilterPromptFile),
    Text("BATCHTRANSFORMPROMPTFILE", &O::BatchTransformPromptFile),
    Text("BATCHBOARDFILTER", &O::BatchBoardFilter),
    Text("BATCHBOARDTRANSFORM", &O::BatchBoardTransform),
    Text("BATCHBOARDREVIEW", &O::BatchBoardReview),
    Text("BATCHBOARDACTIONFILTER", &O::BatchBoardActionFilter),
    Text("BATCHBOARDACTIONTRANSFORM", &O::BatchBoardActionTransform),
    Text("BATCHBOARDACTIONREVIEW", &O::BatchBoardActionReview),
    Text("BATCHPROVIDERFILTER", &O::BatchProviderFilter),
    Text("BATCHPROVIDERTRANSFORM", &O::BatchProviderTransform),
    Text("BATCHPROVIDERREVIEW", &O::BatchProviderReview),
    Text("BATCHRUNTARGET", &O::BatchRunTarget),
    Action("SAVESNAPSHOT", &O::SaveSnapshot),
    Action("LOADSNAPSHOT", &O::LoadSnapshot),
    Text("SNAPSHOTSTAGES", &O::SnapshotStages),
};

// A word that names no option but is plainly meant as one. A word after "/"
// with a second "/" in it is a path, not an option written the other way.
bool LooksLikeOption(const std::string& token) {
    if (token.starts_with("-")) return true;
    // For example "/help" and "-x" count as option-like, while "/tmp/a" does not, because it has a
    // second '/'.
    return token.starts_with("/") && token.find('/', 1) == std::string::npos;
}

void NoteProblem(CliOptions& o, CliProblem problem, const std::string& word) {
    // Only the first problem is kept; later ones are ignored, so the report names the earliest bad
    // word.
    if (o.Problem != CliProblem::None) return;
    o.Problem = problem;
    o.ProblemWord = word;
}

const OptionName* FindOption(const std::string& name) {
    // Compared exactly against names already normalized by the caller, and the first match in
    // table order is used.
    for (const OptionName& o : kNames)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

int CountCliOptionNames() { return static_cast<int>(sizeof kNames / sizeof kNames[0]); }

// Skips leading spaces and tabs, then reads an optional sign, digits and an optional fraction,
// ignoring anything after them. For example " 12.5x" reads 12.5 and rounds to 12, "3e9" reads only
// 3, ".5" rounds to 0, and "abc" gives 0 because it has no digit.
int ReadOptionNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0;
    const double value = std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
    // Out-of-range numbers stop at the ends of int rather than wrapping.
    if (!(value < 2147483647.0)) return 2147483647;
    if (!(value > -2147483648.0)) return -2147483647 - 1;
    // Half-way values round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));  // the default mode rounds half to even
}

CliOptions ParseCliOptions(CommandLineCursor& cursor) {
    CliOptions o;
    while (!cursor.AtEnd()) {
        const std::string token = cursor.NextToken();
        // An empty token ends the parse, as the end of input does.
        if (token.empty()) break;
        const OptionName* option = FindOption(NormalizeOptionName(token));
        if (!option) {
            // A word that neither names an option nor looks like one, such as a stray value, is
            // skipped without a problem.
            if (LooksLikeOption(token)) NoteProblem(o, CliProblem::UnknownOption, token);
            continue;
        }
        o.AnySeen = true;
        // A missing value is recorded, but the value is still read so that the parse goes on in
        // the same way.
        if (option->kind != Kind::Help && option->kind != Kind::Switch && cursor.AtEnd())
            NoteProblem(o, CliProblem::MissingValue, token);
        if (option->route >= 0) {
            // Route values are stored as given, with no blank check.
            o.Routes[option->route] = cursor.NextToken();
            continue;
        }
        switch (option->kind) {
            case Kind::Help:
                o.Help = true;
                // Returns at once, so tokens after the help option are never read and their
                // problems are not noted.
                return o;
            case Kind::Switch:
                o.*(option->flag) = true;
                break;
            case Kind::Value:
                o.*(option->text) = cursor.NextToken();
                // Only action options refuse a blank value, because a blank one would run nothing.
                if (option->actionValue && workspace::IsBlank(o.*(option->text)))
                    NoteProblem(o, CliProblem::EmptyValue, token);
                break;
            case Kind::Number:
                o.*(option->number) = ReadOptionNumber(cursor.NextToken());
                break;
            case Kind::StageWord: {
                const std::string word = cursor.NextToken();
                // StageGiven is set for the STAGE option alone, and even when its word turns out
                // unknown.
                if (option->text == &O::Stage) o.StageGiven = true;
                o.*(option->text) = NormalizeStageName(word);
                // An unknown word normalizes to empty and is reported; a blank word leaves the
                // field empty without a problem.
                if ((o.*(option->text)).empty() && !workspace::IsBlank(word))
                    NoteProblem(o, CliProblem::UnknownStage, word);
                break;
            }
            case Kind::MultiWord:
                o.*(option->text) = cursor.ReadMultiWordValue();
                break;
            case Kind::List: {
                std::string& list = o.*(option->text);
                const std::string item = cursor.NextToken();
                // Repeats accumulate: values "a" then "b" give "a;b". A first blank value adds
                // nothing, but a blank after "a" gives "a;".
                if (!list.empty()) list += ';';
                list += item;
                break;
            }
        }
    }
    return o;
}

}  // namespace mardotel::cli
