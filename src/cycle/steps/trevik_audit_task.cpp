/*
 * Decides whether the work order is a Trevik audit. It checks the project lane first and then
 * looks for three fixed phrases in the upper-cased text; any one phrase anywhere, even inside a
 * longer sentence, is enough.
 */
#include "cycle/steps/trevik_audit_task.h"

#include <string>

#include "tool_bridge/project_lanes.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

bool NamesTrevikAuditTask(std::string_view workOrderText) {
    if (!tool_bridge::IsTrevikProject()) return false;
    const std::string upper = workspace::UpperAscii(workOrderText);
    for (const char* phrase : {"CLI_AUDIT_MATRIX.MD", "AUDIT CLI CAPABILITY GAPS", "PRODUCE A VERIFIED GAP ANALYSIS"})
        if (upper.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace mardotel::cycle
