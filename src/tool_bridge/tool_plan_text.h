// The tool plan a local model answers a tool-bridge execution prompt with:
// header key lines (Key=Value, looked up in the whole reply, first line
// wins, key in any case) and numbered actions written as "<<" blocks named
// Action_NNNNNN_Config, _Content and _Command. This unit cuts the reply into
// those blocks; checking it is tool_plan_checks.h.
//
// A block opens at the first "<<" + name anywhere (the rest of that line is
// ignored) and its body runs from the next line to the first line beginning
// with ">>" or "<<Action_", searched from the body's first character; CRs are
// dropped first, and the markers <<EndContent>>, <<EndConfig>> and
// <<EndCommand>> are removed from the body. Pure text routines: thread-safe,
// never fail (a missing block is an empty text).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::tool_bridge {

// "Action_" + n as six digits + "_" + suffix ("Config", "Content", "Command").
std::string GetActionBlockName(int actionNumber, std::string_view suffix);
std::string ExtractToolPlanBlock(std::string_view reply, std::string_view blockName);
// The number of consecutive non-blank configuration blocks from action 1,
// at most GetMaxActionsPerPlan().
int CountToolPlanActions(std::string_view reply);
// The text after a "Content=" line of a configuration block (at its start or
// after a line feed, any case), to the block's end; empty when there is none.
std::string ExtractInlineContent(std::string_view configBlock);
// The action's type as written: ActionType, or Type when that is blank.
std::string GetToolActionType(std::string_view configBlock);

}  // namespace mardotel::tool_bridge
