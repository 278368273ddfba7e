// The project-lane tests that read a cycle's work order: the lane match text
// (the extra text, usually the work order's summary, then the objective,
// tasks, constraints, expected outputs, evidence required and tests
// required, joined by CR LF) and the task tests made on it, upper-cased.
// The two Orvistan task tests hold in any project: their rules apply to any
// work order with those words. Folder tests and the V4 target are in
// tool_bridge/project_lanes.h.
//
// Read the loaded project's folder only (the Trevik test); never fail.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::tool_bridge {

std::string GetLaneMatchText(const cycle::WorkOrder& order, std::string_view extraText);
// "V4_ACCEPTANCE" or "ACCEPTANCE WRAPPER".
bool IsOrvistanAcceptanceTask(const cycle::WorkOrder& order, std::string_view extraText);
// "OVERLAY" or "VIRUD_V4_OVERLAYS.JSON", unless "ACCEPTANCE ONLY", or "DO NOT
// EDIT" together with "OVERLAY".
bool IsOrvistanPromotionTask(const cycle::WorkOrder& order, std::string_view extraText);
// In the Trevik project: the audit matrix, the capability-gap audit, the
// verified gap analysis, or "TRV_BUILD_OPTIONS_T" with "CLI" and "AUDIT".
bool IsTrevikCliAuditTask(const cycle::WorkOrder& order, std::string_view extraText);

}  // namespace mardotel::tool_bridge
