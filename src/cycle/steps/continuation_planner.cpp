/*
 * Asks a planning board what the autopilot does next, then applies its answer.
 * RunContinuationPlanner sends BuildContinuationPrompt's text through the REVIEW route with the
 * action-cycle board and logs the prompt and the reply to the run's board plans.
 * ParseContinuationResponse checks the Decision against five known words. GOAL_DONE and
 * USER_HELP_REQUIRED are stored as the last cycle decision. ADD_SUBGOALS first appends rows
 * through AddPlannedSubGoals. Any other case that goes on picks an active sub-goal and saves
 * project state. Once the reply parses, the answer's summary becomes the project's next-action
 * hint.
 */
#include "cycle/steps/continuation_planner.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/fail.h"
#include "base/text.h"
#include "boards/active_board.h"
#include "boards/board_records.h"
#include "cycle/steps/autopilot_run_files.h"
#include "project/goal_state.h"
#include "providers/endpoint_runner.h"
#include "providers/route_resolution.h"
#include "providers/stage_provider_run.h"
#include "workspace/cfg_format.h"
#include "workspace/fixed_text.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Only these five words parse; any other Decision, a blank one included, fails the reply.
constexpr std::string_view kDecisions[] = {"CONTINUE", "ADD_SUBGOALS", "GOAL_DONE", "USER_HELP_REQUIRED",
                                           "BLOCKED"};

using base::Fail;

using base::JoinLines;

// The sub-goal the answer names (whatever its status), else the first open
// one, made active and saved.
bool SelectPlannedSubGoal(std::string_view named, std::string& message) {
    // A blank or unmatched name gives an index of zero or less and falls back to the first open
    // sub-goal. If none is open, the planner fails.
    int index = ws::Trim(named).empty() ? 0 : ws::FindSubGoalIndex(named);
    if (index <= 0) index = ws::FindFirstOpenSubGoal();
    if (index <= 0) return Fail(message, "Planner did not leave a viable open subgoal.");
    ws::SelectActiveSubGoal(index);
    ws::SaveProjectState();
    return true;
}

}  // namespace

std::string ListSubGoalsForPlanner() {
    std::vector<std::string> lines;
    for (const ws::SubGoalRecord& goal : ws::SubGoalList())
        lines.push_back(goal.SubGoalID.str() + " | " + goal.Status.str() + " | " + goal.Title.str());
    return JoinLines(lines);
}

std::string BuildContinuationPrompt(std::string_view reason) {
    return JoinLines({"You are the Mardotel autopilot continuation board.",
                 "Return ONLY this format:",
                 "Decision=CONTINUE or ADD_SUBGOALS or GOAL_DONE or USER_HELP_REQUIRED or BLOCKED",
                 "ActiveSubGoal=SG0001 or blank",
                 "Summary=one concise plan summary",
                 "<<NewSubGoals",
                 "Title|Priority|EvidenceHint|SuccessHint",
                 ">>",
                 "<<Reason",
                 "board reasoning",
                 ">>",
                 "",
                 "Reason for planning:",
                 std::string(reason),
                 "",
                 "Current goal:",
                 ws::ActiveProject().GoalSummary.str(),
                 "",
                 "Known subgoals:",
                 ListSubGoalsForPlanner()}) +
           "\r\n";
}

bool ParseContinuationResponse(std::string_view reply, ContinuationAnswer& answer, std::string& message) {
    answer = ContinuationAnswer{};
    // Trimmed and upper-cased before the check, so "continue" parses as CONTINUE.
    answer.Decision = ws::UpperAscii(ws::Trim(ws::GetCfgValue(reply, "Decision", "")));
    bool known = false;
    for (std::string_view word : kDecisions) known = known || answer.Decision == word;
    if (!known) return Fail(message, "Planner response did not return a supported Decision value.");
    answer.ActiveSubGoal = ws::GetCfgValue(reply, "ActiveSubGoal", "");
    answer.Summary = ws::GetCfgValue(reply, "Summary", "");
    answer.NewSubGoals = ws::ReadCfgBlock(reply, "NewSubGoals");
    answer.Reason = ws::ReadCfgBlock(reply, "Reason");
    // A missing Summary falls back to the reply's first non-empty line. That is why a reply
    // holding only Decision=CONTINUE still passes.
    if (ws::Trim(answer.Summary).empty()) answer.Summary = ws::GetFirstNonEmptyLine(reply);
    if (ws::Trim(answer.Summary).empty()) return Fail(message, "Planner response did not include a usable summary.");
    return true;
}

int ParsePlannerPriority(std::string_view field) {
    // The leading number only: sign, digits, a fraction and an exponent; a
    // field without digits is 0. Words such as "inf" or "nan" are no number.
    const std::string text = ws::Trim(field);
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    bool digits = false;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end, digits = true;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end, digits = true;
    }
    if (!digits) return 0;
    // An exponent counts only when a digit follows it. For "12.5e1x" the number read is 12.5e1,
    // which is 125; for "7e" the bare e is dropped, leaving 7.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exp = end + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
        if (exp < text.size() && std::isdigit(static_cast<unsigned char>(text[exp]))) {
            while (exp < text.size() && std::isdigit(static_cast<unsigned char>(text[exp]))) ++exp;
            end = exp;
        }
    }
    double value = std::strtod(text.substr(0, end).c_str(), nullptr);
    // Clamped before rounding, so a huge priority cannot overflow the cast.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    // Rounds in the current rounding mode, which by default sends halves to even: "2.5" gives 2
    // and "3.5" gives 4.
    return static_cast<int>(std::nearbyint(value));
}

bool AddAutopilotSubGoal(std::string_view title, int priority, std::string_view evidenceHint,
                         std::string_view successHint) {
    const std::string trimmed = ws::Trim(title);
    if (trimmed.empty()) return false;
    ws::SubGoalRecord goal;
    ws::ClearSubGoalRecord(goal);
    goal.SubGoalID = ws::MakeNextSubGoalId();
    goal.Title = ws::FixedText<251>(trimmed).str();
    goal.Status = "OPEN";
    goal.SourceHeading = "Autopilot Board";
    goal.OwnerKey = "AUTOPILOT";
    goal.Priority = priority;
    goal.Depth = 1;
    goal.ApprovalRequired = 0;
    goal.EvidenceHint = ws::FixedText<501>(ws::Trim(evidenceHint)).str();
    goal.SuccessHint = ws::FixedText<501>(ws::Trim(successHint)).str();
    goal.LastUpdated = ws::GetTimestamp();
    // Appended in memory only; AddPlannedSubGoals saves once after its loop.
    ws::SubGoalList().push_back(goal);
    return true;
}

int AddPlannedSubGoals(std::string_view block) {
    int added = 0;
    std::size_t start = 0;
    // The test uses <= so the text after the last newline is read too; start then passes size and
    // the loop ends. For example, "A|10\nB" yields the lines "A|10" and "B".
    while (start <= block.size()) {
        std::size_t end = block.find('\n', start);
        if (end == std::string_view::npos) end = block.size();
        const std::string line = ws::RemoveLineBreaks(ws::Trim(block.substr(start, end - start)));
        start = end + 1;
        // Skips blank lines and any line whose first five letters, in any case, spell TITLE, as
        // the format's header row does.
        if (line.empty() || ws::UpperAscii(line.substr(0, 5)) == "TITLE") continue;
        const int priority = ParsePlannerPriority(ws::GetPipeField(line, 2));
        // A priority of zero or below, which includes a missing or non-numeric field, becomes 50:
        // "abc" reads as 0 and so becomes 50.
        if (AddAutopilotSubGoal(ws::GetPipeField(line, 1), priority > 0 ? priority : 50, ws::GetPipeField(line, 3),
                                ws::GetPipeField(line, 4)))
            ++added;
    }
    // Saves and refreshes only when a row was added, so a block with nothing usable writes no
    // file.
    if (added > 0) {
        ws::SaveSubGoals();
        project::RefreshGoalState();
        ws::SaveProjectState();
    }
    return added;
}

bool RunContinuationPlanner(std::string_view runFolder, std::string_view reason, std::string& message) {
    message.clear();
    const std::string board = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    const std::string prompt = BuildContinuationPrompt(reason);
    std::string reply, error;
    providers::RouteResolution scratch;
    // Routed as REVIEW, but the reply is the planner's own format.
    const int code =
        providers::RunStageProvider(ws::GetStageKeyReview(), board, ws::ActiveProject().ProjectFolder.str(), prompt,
                                    reply, error, scratch, providers::kPlannerReplyRules);
    // The prompt is logged even when the provider fails; the response is logged only on success.
    AppendBoardPlan(runFolder, "Planner prompt", prompt);
    if (code != providers::kProviderRunOk)
        return Fail(message, ws::Trim(error).empty() ? std::string("Autopilot planner provider failed.") : error);
    AppendBoardPlan(runFolder, "Planner response", reply);

    ContinuationAnswer answer;
    if (!ParseContinuationResponse(reply, answer, message)) return false;
    // Set before the decision is applied. BLOCKED with no open sub-goal returns false and keeps
    // this message, while later failures replace it.
    message = answer.Decision + ": " + answer.Summary;
    ws::ProjectRecord& project = ws::ActiveProject();
    project.NextActionHint = answer.Summary;

    // These end the planner true without choosing a sub-goal. The decision is set on the record,
    // but nothing is saved here.
    if (answer.Decision == "GOAL_DONE" || answer.Decision == "USER_HELP_REQUIRED") {
        project.LastCycleDecision = answer.Decision;
        return true;
    }
    // BLOCKED while open sub-goals remain goes on to choose one, as CONTINUE does.
    if (answer.Decision == "BLOCKED" && CountOpenSubGoals() == 0) return false;
    if (answer.Decision == "ADD_SUBGOALS" && AddPlannedSubGoals(answer.NewSubGoals) == 0)
        return Fail(message, "Planner requested ADD_SUBGOALS but returned no usable rows.");
    return SelectPlannedSubGoal(answer.ActiveSubGoal, message);
}

}  // namespace mardotel::cycle
