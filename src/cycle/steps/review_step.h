// The last step of an action cycle: the cycle's board, through the provider
// routed to the REVIEW stage, reads the discussion, work order, execution and
// validation and decides RETRY, IMPROVE_RESULT, SUBGOAL_DONE, GOAL_DONE or
// BLOCKED. The step writes the "[CycleReview]" verdict (50_Review_Verdict.cfg
// and its Markdown twin, whose presence closes the cycle), then applies the
// decision to the sub-goal list and the project record, counts the cycle and
// saves. Two project lanes (an Orvistan V4 project whose acceptance is green,
// a Trevik audit task with validated artifacts) decide SUBGOAL_DONE from
// fixed files without a model call.
//
// The Markdown is written before the cfg and the decision is applied only
// once both are stored: a failed write is false with a message naming the
// file and changes nothing, so a repeated call never applies a decision
// twice. A provider failure or an unusable reply writes and changes nothing.
// Runs on the cycle's thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

#include "workspace/fixed_text.h"

namespace mardotel::cycle {

struct CycleReview {
    workspace::FixedText<64> CycleID;
    workspace::FixedText<64> SubGoalID;
    workspace::FixedText<128> BoardRef;
    workspace::FixedText<32> Decision;
    workspace::FixedText<1024> Summary;
    workspace::FixedText<8192> Feedback;
    workspace::FixedText<512> NextAction;
    workspace::FixedText<64> DecisionStamp;
};

// True when a verdict was recorded and applied; the message is then
// "<Decision>: <Summary>".
bool RunCycleReviewStep(std::string& message);

std::string BuildCycleReviewPrompt(std::string_view boardRef, std::string_view discussionText,
                                   std::string_view workOrderText, std::string_view executionText,
                                   std::string_view validationText);
// Accepts only the five decision words (trimmed, any case).
bool ParseCycleReviewResponse(std::string_view reply, std::string_view boardRef, CycleReview& review,
                              std::string& message);

std::string SerializeCycleReviewCfg(const CycleReview& review);
std::string SerializeCycleReviewCfgWithRoute(const CycleReview& review, std::string_view routeBlock);
std::string FormatCycleReviewMarkdown(const CycleReview& review);
std::string FormatCycleReviewMarkdownWithRoute(const CycleReview& review, std::string_view routeSummary);

// Finishes a recording that stopped between storing the verdict and applying
// its decision: reads the current cycle's 50_Review_Verdict.cfg, applies its
// decision and closes the cycle as RunCycleReviewStep would have (same
// message). False, changing nothing, when the stored Decision is not one of
// the five words. The caller decides that the decision was never applied.
bool FinishStoredCycleReview(std::string& message);

// Applies the decision to the project record, the cycle record and the
// sub-goal list. A sub-goal status changes (and is saved with the project)
// only for a sub-goal found in the list; other project changes are left for
// the caller to save.
void ApplyCycleReviewDecision(const CycleReview& review);

}  // namespace mardotel::cycle
