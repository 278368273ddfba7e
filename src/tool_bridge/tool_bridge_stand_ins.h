// Stand-in for the tool bridge's evidence bundle, until the bridge's
// execution is built: the bundle holds only its head lines. It keeps the name
// and contract of the real operation so that the validation step calls it
// unchanged; the bridge's execution itself sits above the steps and reaches
// them through a slot (cycle/steps/execution_step.h). The project lanes the
// steps also ask about are real (tool_bridge/project_lanes.h).
//
// Read-only over the process-wide project records; never fails.
#pragma once

#include <string>

#include "tool_bridge/project_lanes.h"
#include "tool_bridge/tool_bridge_settings.h"

namespace mardotel::tool_bridge {

// Stand-in: the bundle's head, never empty: "# Concrete Evidence Bundle", an
// empty line, "ProjectRoot=" + project folder, "CycleID=" + current cycle, an
// empty line (CR LF line ends).
std::string BuildConcreteEvidenceBundle();

}  // namespace mardotel::tool_bridge
