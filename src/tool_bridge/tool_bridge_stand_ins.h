// Stand-ins for the tool bridge's answers to the cycle steps, until the tool
// bridge itself is built. The switch (ShouldUseToolBridge) is real; a run that
// turns the bridge on fails at execution with the stand-in's message. The two
// project lanes are shut (IsOrvistanV4TargetSatisfied and
// IsTrevikProject are false) and the evidence bundle holds only its head
// lines. Each keeps the name and contract of the real operation so that the
// steps call it unchanged; the bridge's execution itself sits above the steps
// and reaches them through a slot (cycle/steps/execution_step.h).
//
// Read-only over the process-wide project records; never fail.
#pragma once

#include <string>

#include "tool_bridge/tool_bridge_settings.h"

namespace mardotel::tool_bridge {

// Stand-in: false, the Orvistan V4 validation lane is shut.
bool IsOrvistanV4TargetSatisfied();
// Stand-in: false, the Trevik audit lane is shut.
bool IsTrevikProject();
// Stand-in: the bundle's head, never empty: "# Concrete Evidence Bundle", an
// empty line, "ProjectRoot=" + project folder, "CycleID=" + current cycle, an
// empty line (CR LF line ends).
std::string BuildConcreteEvidenceBundle();

}  // namespace mardotel::tool_bridge
