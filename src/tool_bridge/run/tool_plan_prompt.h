// The prompt that asks a local model for a tool plan instead of an execution
// result: the cycle's execution prompt, then the plan's header and action
// grammar, the generic rules, the Orvistan V4 lines (in every prompt), a line
// when the V4 target is already met, the Trevik lines in the Trevik project,
// and the earlier passes' evidence. Lines end in CR LF; the evidence, when
// there is any, ends the prompt as it came.
//
// Reads the loaded project (its lanes); never fails.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::tool_bridge {

// `priorEvidence` is the pass log of the execution's earlier passes, empty on
// the first; blank evidence adds nothing.
std::string BuildToolPlanPrompt(const cycle::WorkOrder& order, std::string_view summary,
                                std::string_view priorEvidence);

}  // namespace mardotel::tool_bridge
