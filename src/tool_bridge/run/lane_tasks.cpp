#include "tool_bridge/run/lane_tasks.h"

#include "tool_bridge/project_lanes.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string UpperMatchText(const cycle::WorkOrder& order, std::string_view extraText) {
    return ws::UpperAscii(GetLaneMatchText(order, extraText));
}

}  // namespace

std::string GetLaneMatchText(const cycle::WorkOrder& order, std::string_view extraText) {
    return base::JoinLines({extraText, order.Objective.str(), order.Tasks.str(), order.Constraints.str(),
                            order.ExpectedOutputs.str(), order.EvidenceRequired.str(),
                            order.TestsRequired.str()});
}

bool IsOrvistanAcceptanceTask(const cycle::WorkOrder& order, std::string_view extraText) {
    const std::string text = UpperMatchText(order, extraText);
    return Contains(text, "V4_ACCEPTANCE") || Contains(text, "ACCEPTANCE WRAPPER");
}

bool IsOrvistanPromotionTask(const cycle::WorkOrder& order, std::string_view extraText) {
    const std::string text = UpperMatchText(order, extraText);
    if (Contains(text, "ACCEPTANCE ONLY") || (Contains(text, "DO NOT EDIT") && Contains(text, "OVERLAY"))) return false;
    return Contains(text, "OVERLAY") || Contains(text, "VIRUD_V4_OVERLAYS.JSON");
}

bool IsTrevikCliAuditTask(const cycle::WorkOrder& order, std::string_view extraText) {
    if (!IsTrevikProject()) return false;
    const std::string text = UpperMatchText(order, extraText);
    for (std::string_view phrase : {"CLI_AUDIT_MATRIX.MD", "AUDIT CLI CAPABILITY GAPS", "PRODUCE A VERIFIED GAP ANALYSIS"})
        if (Contains(text, phrase)) return true;
    return Contains(text, "TRV_BUILD_OPTIONS_T") && Contains(text, "CLI") && Contains(text, "AUDIT");
}

}  // namespace mardotel::tool_bridge
