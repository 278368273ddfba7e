// The two projects that get rules of their own, recognised by where the
// loaded project lies, and the Orvistan V4 project's progress target, which
// its own wrapper scripts measure in reports under <project>/reports:
//   reports/virud_v4_recovery_status.md  "V4 overlay count:" and
//                                        "Latest full-binary diff bytes:"
//   reports/virud_v4_binary_compare.md   "Total differing bytes:"
//   <data root>/50_Evidence/v4_next_target.cfg  ExpectedOverlayCount
// The work-order tests of the lanes sit a floor higher (tool_bridge/run),
// next to the work order they read.
//
// Folder tests read paths as the projects' own tools write them: '\' as '/',
// trailing separators dropped, ASCII case ignored, and the lane's folder as a
// contained text (".../Orvistan/V40" counts). Read-only over the
// process-wide project record and the project's files; missing files read as
// empty. Never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::tool_bridge {

// The loaded project's folder contains "Orvistan/V4".
bool IsOrvistanV4Project();
// The loaded project's folder contains "Testproject/Trevik/Trevik".
bool IsTrevikProject();

// The run of digits after the first occurrence of `label`, both compared
// without regard to case; 0 when the label or the digits are missing.
// Saturates at the largest 32-bit value (the digits carry no sign).
int ReadNumberAfterLabel(std::string_view text, std::string_view label);
// The same with the label matched with case.
int ReadNumberAfterLabelWithCase(std::string_view text, std::string_view label);

// In the Orvistan V4 project: ExpectedOverlayCount is above 0, the reports'
// difference is 0 (the compare report's, else the status report's) and the
// overlay count has reached the expected count.
bool IsOrvistanV4TargetSatisfied();

}  // namespace mardotel::tool_bridge
