// The one active project of the process.
//
// ActiveProject() is the process-wide ProjectRecord; every subsystem reads and
// changes it in place and calls SaveProjectState (project_state_file.h) right
// after a change. A
// project is loaded exactly when the trimmed ProjectFolder is not empty. The
// record is unlocked: it is used by the main thread and the single GUI worker,
// which never run at the same time.
//
#pragma once

#include "workspace/fixed_text.h"

namespace mardotel::workspace {

struct ProjectRecord {
    FixedText<512> WorkspaceRoot;
    FixedText<128> ProjectName;
    FixedText<512> ProjectFolder;
    FixedText<512> MardotelDataRoot;
    FixedText<32> ProjectMode;
    FixedText<32> ProjectOriginType;
    FixedText<64> TargetLanguage;
    FixedText<128> DetectedProjectType;
    FixedText<128> DetectedBuildSystem;
    FixedText<512> AnalysisSummary;
    FixedText<512> MissingSummary;
    FixedText<64> AnalysisStamp;
    FixedText<512> GoalSummary;
    FixedText<256> CurrentSubGoal;
    FixedText<64> ActiveSubGoalID;
    FixedText<64> GoalStageStatus;
    FixedText<64> GoalApprovalStamp;
    FixedText<256> GoalApprovalInvalidReason;
    int GoalReady = 0;
    FixedText<64> ElaborationStageStatus;
    FixedText<64> ElaborationApprovalStamp;
    FixedText<256> ElaborationApprovalInvalidReason;
    int ElaborationReady = 0;
    int ExpertsReady = 0;
    int ExecutionReady = 0;
    int ValidationReady = 0;
    FixedText<64> CurrentCycleID;
    FixedText<32> LastCycleDecision;
    FixedText<512> LastCycleSummary;
    FixedText<512> NextActionHint;
    FixedText<64> LastRejectedStage;
    // The cycle whose review decision this record holds, set in the same save
    // as the decision's RetryCount and sub-goal moves: it tells a recording
    // that was cut off after that save from one cut off before it. Blank
    // until a decision is applied, and then its state file line is written.
    FixedText<64> AppliedReviewCycleID;
    int GoalRevision = 0;
    int ElaborationRevision = 0;
    int RetryCount = 0;
    int SubGoalCount = 0;
    int CompletedSubGoalCount = 0;
    int CycleCount = 0;
    // Approval tracking: signatures of the six definition files and whether
    // the recorded approvals still hold.
    FixedText<96> RawSignature;
    FixedText<96> RefinedSignature;
    FixedText<96> GoalWorkingSignature;
    FixedText<96> GoalSnapshotSignature;
    FixedText<96> ElaborationWorkingSignature;
    FixedText<96> ElaborationApprovedSignature;
    int GoalApprovedValid = 0;
    int ElaborationApprovedValid = 0;
};

ProjectRecord& ActiveProject();

// True when a project is loaded (trimmed ProjectFolder not empty).
bool IsProjectLoaded();

// Empties the six signatures and sets both approval-valid flags to 0.
void ClearDefinitionSignatures();

}  // namespace mardotel::workspace
