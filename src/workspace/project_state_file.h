// The loaded project's state file, "<data root>/00_State/00_Mardotel_State.cfg":
// the line "[Project]" and 43 key lines taken from ActiveProject(), each ended
// by CR LF, the nine free texts escaped, plus the line AppliedReviewCycleID
// after LastRejectedStage once a review decision has been applied (older
// readers skip it). WorkspaceRoot and GoalSummary live in memory only. Same thread rules as the project record (project_record.h).
#pragma once

namespace mardotel::workspace {

// Writes the state file of the loaded project and logs it. False when no
// project is loaded (nothing written, nothing logged) or the write failed
// (with a log line saying the save failed).
bool SaveProjectState();

}  // namespace mardotel::workspace
