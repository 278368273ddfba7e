// The project lanes' rules on a whole tool plan and the fixed runs that take
// the place of a model's plan: the Orvistan V4 project's promotion and
// acceptance wrappers run directly, and a Trevik CLI audit that the model
// failed at gets a fixed fallback. Both fixed runs are pass 9 of the
// execution's tool folders. (The lanes' rules on single actions are applied
// by ValidateToolAction, tool_bridge/tool_plan_checks.h.)
//
// The four logs are those of an execution pass, changed in place. Reads the
// loaded project and its files; the fixed runs carry out MCP actions. Runs on
// the cycle's thread; nothing raises.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::tool_bridge {

// The reply against the lane rules; the first failing rule's sentence in
// `message` (cleared first).
bool ValidateToolPlanForLane(const cycle::WorkOrder& order, std::string_view extraText, std::string_view reply,
                             std::string& message);

// The audit matrix written, tests/out made and the CLI's help captured; true
// when all three actions succeeded. A failed action stops the rest.
bool RunTrevikAuditFallback(std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                            std::string& errorsLog);

// The V4 project's run without a model: the promotion wrapper while the
// target is unmet, then the acceptance wrapper when nothing failed. Success
// is a blank errors log.
void RunOrvistanV4FixedRun(std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                           std::string& errorsLog);

}  // namespace mardotel::tool_bridge
