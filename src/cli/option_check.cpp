/*
 * Turns the first problem of a parsed command line into a one-line message, and refuses the
 * process's own arguments with exit code 64 before anything runs. ParseCliOptions records the
 * problem kind and its word; DescribeCliProblem switches on the kind and, only when there is none,
 * checks the --smoke value against the smoke profiles. Suggestions come from FindNearestWord over
 * normalized keys, with option names scraped from the usage text and stage names from the stage
 * word table; when nothing is close, stages and profiles list the accepted values instead.
 */
#include "cli/option_check.h"

#include <cstdio>

#include "base/nearest_word.h"
#include "cli/cli_status.h"
#include "cli/command_line.h"
#include "cli/smoke_profiles.h"
#include "cli/stage_words.h"
#include "platform/environment.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

std::string JoinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

std::string LowerStage(std::string stage) {
    // Lower-cases ASCII letters and turns underscores into hyphens, e.g. ACTION_CYCLE becomes
    // action-cycle.
    for (char& c : stage) c = c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return stage;
}

// The stages a user runs: the dashboard stays out of the list (it is the
// default).
std::vector<std::string> ListedStages() {
    std::vector<std::string> stages;
    for (const StageWord& w : ListStageWords()) {
        const std::string name = LowerStage(w.stage);
        if (w.stage == "DASHBOARD") continue;
        // Several words can name one stage; only a repeat of the stage just added is dropped.
        if (stages.empty() || stages.back() != name) stages.push_back(name);
    }
    return stages;
}

std::string DescribeUnknownOption(const std::string& typed) {
    const std::string key = NormalizeOptionName(typed);
    std::string suggestion;
    // A bare h is answered with --help directly rather than by nearest word.
    if (key == "H") {
        suggestion = "--help";
    } else {
        const std::vector<std::string> names = ListUsageOptionNames();
        std::vector<std::string> keys;
        for (const std::string& n : names) keys.push_back(NormalizeOptionName(n));
        // A found index picks the usage spelling at the same position; a negative index leaves no
        // suggestion.
        const int nearest = base::FindNearestWord(key, keys);
        if (nearest >= 0) suggestion = names[static_cast<size_t>(nearest)];
    }
    std::string text = "Unknown option: " + typed;
    if (!suggestion.empty()) text += " (did you mean " + suggestion + "?)";
    return text;
}

// "(did you mean X?)" for a close word, else "(one of: ...)".
std::string NearestOrList(const std::string& typed, const std::vector<std::string>& keys,
                          const std::vector<std::string>& shown, const std::vector<std::string>& listed) {
    const int nearest = base::FindNearestWord(workspace::NormalizeMatchKey(typed), keys);
    if (nearest >= 0) return " (did you mean " + shown[static_cast<size_t>(nearest)] + "?)";
    return " (one of: " + JoinWords(listed) + ")";
}

std::string DescribeUnknownStage(const std::string& typed) {
    std::vector<std::string> keys, shown;
    for (const StageWord& w : ListStageWords()) {
        // BATCH_ stage words are never offered as a near match.
        if (w.stage.starts_with("BATCH_")) continue;
        keys.push_back(w.word);
        shown.push_back(LowerStage(w.stage));
    }
    return "Unknown stage: " + typed + NearestOrList(typed, keys, shown, ListedStages());
}

std::string DescribeUnknownSmokeProfile(const std::string& typed) {
    const std::vector<std::string> names = ListSmokeProfileNames();
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(workspace::NormalizeMatchKey(n));
    return "Unknown smoke profile: " + typed + NearestOrList(typed, keys, names, names);
}

bool IsKnownSmokeProfile(const std::string& typed) {
    const std::string key = workspace::NormalizeMatchKey(typed);
    for (const std::string& n : ListSmokeProfileNames())
        if (key == workspace::NormalizeMatchKey(n)) return true;
    return false;
}

}  // namespace

std::vector<std::string> ListUsageOptionNames() {
    const std::string usage = BuildCliUsageText();
    std::vector<std::string> names;
    // Each "--" followed by lowercase letters or hyphens is a name; a bare "--" is skipped, and
    // each name is kept once in first-seen order.
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < usage.size() && ((usage[end] >= 'a' && usage[end] <= 'z') || usage[end] == '-')) ++end;
        if (end == at + 2) continue;
        std::string name = usage.substr(at, end - at);
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == name;
        if (!seen) names.push_back(name);
    }
    return names;
}

std::string DescribeCliProblem(const CliOptions& o) {
    switch (o.Problem) {
        case CliProblem::UnknownOption: return DescribeUnknownOption(o.ProblemWord);
        case CliProblem::MissingValue: return "Missing value for " + o.ProblemWord + ".";
        case CliProblem::EmptyValue: return "Empty value for " + o.ProblemWord + ".";
        case CliProblem::UnknownStage: return DescribeUnknownStage(o.ProblemWord);
        case CliProblem::None: break;
    }
    // Reached only without a parse problem; a blank --smoke value is accepted.
    if (!workspace::IsBlank(o.Smoke) && !IsKnownSmokeProfile(o.Smoke)) return DescribeUnknownSmokeProfile(o.Smoke);
    return {};
}

std::string CheckCommandLine(std::vector<std::string> args) {
    CommandLineCursor cursor(std::move(args));
    return DescribeCliProblem(ParseCliOptions(cursor));
}

int RejectBadCommandLine() {
    const std::string problem = CheckCommandLine(platform::CommandLineArgs());
    // An empty problem means the line is fine and nothing is printed.
    if (problem.empty()) return 0;
    const std::string text = problem + "\nRun mardotel --help for the options.\n";
    // The message and the --help pointer go to standard error only, flushed before the caller
    // exits.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return kCommandLineUsageExitCode;
}

}  // namespace mardotel::cli
