// The model filter stage: each item of the open batch (every item, or only
// the kept ones when the SimpleFilter's SourceMode is ACTIVE) asked of the
// filter model with the batch's filter template, and marked KEEP, DROP or
// REVIEW with a reason and the provider asked; an optional board step then
// improves the decision or asks one retry with its feedback.
//
// Items run one at a time in list order on the caller's thread; a failing
// item never stops the stage (it becomes REVIEW with the reason). The lists
// are saved once, at the end; the artifact files are written as items go.
// Works on the process-wide records (batch_state.h).
#pragma once

#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

// The reply's "Decision" (KEEP, DROP or REVIEW, any case) and "Reason"; a
// blank reason becomes the reply's first non-blank line, else "No reason
// returned.". False when the decision is missing or another word.
bool ParseFilterDecision(std::string_view reply, std::string& decision, std::string& reason);

// The filter board's step on one filter result. True with the decision and
// reason as they now stand (unchanged when the board is NONE or has no
// enabled member, or accepts); false with the failure in `error`.
bool ReviewFilterResultWithBoard(const BatchItem& item, std::string_view boardRef, std::string_view boardAction,
                                 std::string_view stagePrompt, std::string_view stageResult, std::string& decision,
                                 std::string& reason, std::string& error);

bool RunLlmFilter(std::string& message);

}  // namespace mardotel::batch_lab
