// The autopilot's continuation board: when the next cycle is not obvious (a
// sub-goal at its retry limit, the last open sub-goal blocked, none open), the
// provider routed to REVIEW for the action-cycle board decides CONTINUE,
// ADD_SUBGOALS, GOAL_DONE, USER_HELP_REQUIRED or BLOCKED. The prompt and the
// reply go to the run's board plans file (the prompt also when the provider
// fails); the decision is then applied to the sub-goal list and the project
// record.
//
// The prompt also asks for a short "<<Feedback" block: endpoint providers
// refuse a REVIEW reply without one before it reaches the planner, and the
// answer reader ignores it. GOAL_DONE and USER_HELP_REQUIRED change the
// project record in memory only; the planner never changes RetryCount. Rows
// added before a failed selection stay saved. Runs on the autopilot's thread
// over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

struct ContinuationAnswer {
    std::string Decision;
    std::string ActiveSubGoal;
    std::string Summary;
    std::string NewSubGoals;
    std::string Reason;
};

// True when the decision was applied; the message then (and for BLOCKED with
// no open sub-goal) is "<Decision>: <Summary>".
bool RunContinuationPlanner(std::string_view runFolder, std::string_view reason, std::string& message);

std::string BuildContinuationPrompt(std::string_view reason);
std::string ListSubGoalsForPlanner();
bool ParseContinuationResponse(std::string_view reply, ContinuationAnswer& answer, std::string& message);

// Each row "Title|Priority|EvidenceHint|SuccessHint"; the header row and
// blank lines are skipped. Saves the list when a row was added.
int AddPlannedSubGoals(std::string_view block);
// Extends the list in memory; refuses a blank title. The title keeps its
// first 250 bytes, the hints 500, never cut inside a UTF-8 character.
bool AddAutopilotSubGoal(std::string_view title, int priority, std::string_view evidenceHint,
                         std::string_view successHint);
// The priority field's leading number, clamped to the 32-bit range and
// rounded half to even; 0 when the field holds no number.
int ParsePlannerPriority(std::string_view field);

}  // namespace mardotel::cycle
