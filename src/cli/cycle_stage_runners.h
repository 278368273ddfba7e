// The command line's action-cycle stages: choosing the sub-goal and cycle,
// the four cycle steps one at a time (discussion, execution, testing, review),
// the whole resumable cycle, and the exit code of the last review verdict.
//
// The step runners chain: one whose previous step left no result in the
// current cycle runs that step first, so a run resumes from the saved files
// (review on a cycle with execution and validation present runs only the
// review). A successful step's message gets the execution header in front;
// a failed step's message passes through unchanged. Main thread only; works
// on the one loaded project.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// A given identifier must name a sub-goal (loose match). A blank one keeps
// the active sub-goal, else takes the first open one, else asks the
// continuation for a new one. The choice is saved with the project.
bool SelectCliSubgoal(std::string_view subGoalId, std::string& message);
// Then, for a given cycle identifier, makes that cycle current without
// reading its files.
bool SelectCliSubgoalAndCycle(std::string_view subGoalId, std::string_view cycleId, std::string& message);

// Needs an approved elaboration. Starts a new cycle when none is current,
// when the current one serves another sub-goal or already holds a verdict.
bool RunCliDiscussionStage(std::string& message);
bool RunCliExecutionStage(std::string& message);
bool RunCliTestingStage(std::string& message);
bool RunCliReviewStage(std::string& message);
bool RunCliCycleStage(std::string& message);

// 2 after a RETRY verdict, 3 after BLOCKED (any case, blanks around
// ignored), else 0.
int GetVerdictExitCode();

}  // namespace mardotel::cli
