// The goal files of a project and the tracking of its two approvals.
//
// The goal package (22_Goal_Approval_Snapshot.md) and the elaboration dossier
// (24_Approved_Elaboration_Dossier.md) are approved by the user or a board
// gate; an approval holds only while the definition texts it rests on keep
// their TextSignature (length, ":" and the sum of position times byte). The
// signatures live in the project record's approval-tracking block; an empty
// stored signature never invalidates anything. Invalidating the goal always
// invalidates the elaboration too and deletes the stages' latest gate
// decisions, so the gates must decide again.
//
// RefreshGoalState is the one place that recomputes the goal summary, the
// sub-goal counters, the default status words and the gate approvals, and it
// keeps 10_Main_Goal.md, 12_Working_Goal.cfg and 13_Success_Criteria.md in
// step. A definition or goal file that exists but cannot be read is never
// copied over another file nor written over, and its stored signature is kept.
// Nothing here saves the state file except SetSubGoalStatus; callers save with
// SaveProjectState. Same thread rules as workspace/project_record.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::project {

std::string ComputeTextSignature(std::string_view text);

// Deletes the stage's latest board-gate decision of the loaded project.
void DeleteStageDecisionRecord(std::string_view stageKey);

void InvalidateGoalApproval(std::string_view reason);
void InvalidateElaborationApproval(std::string_view reason);
// Record an approval at a time stamp; a blank stamp means now.
void MarkGoalApproved(std::string_view stamp);
void MarkElaborationApproved(std::string_view stamp);

void RefreshGoalState();
void SyncGoalFiles();

// Sets sub-goal `index`'s status (normalised) and stamp, saves the list,
// refreshes the goal state and saves the project; an index outside the list
// does nothing.
void SetSubGoalStatus(int index, std::string_view status);

}  // namespace mardotel::project
