/*
 * Builds only the bundle's head, reading the active project's folder and the current cycle ID on
 * each call.
 */
#include "tool_bridge/tool_bridge_stand_ins.h"

#include "workspace/cycle_record.h"
#include "workspace/project_record.h"

namespace mardotel::tool_bridge {

std::string BuildConcreteEvidenceBundle() {
    return "# Concrete Evidence Bundle\r\n\r\nProjectRoot=" + workspace::ActiveProject().ProjectFolder.str() +
           "\r\nCycleID=" + workspace::GetCurrentCycleId() + "\r\n\r\n";
}

}  // namespace mardotel::tool_bridge
