// The key lines of the project state file, named once, in file order, for
// both its writer and its reader. `visit` receives, for each field:
//   Text(key, field, escaped)  a text field, `escaped` when written as an
//                              escaped free text;
//   Int(key, field)            an integer field;
//   Optional(key, field)       a text field written as stored, and only when
//                              not blank (a key added to the file later: a
//                              project that never set it keeps the file as
//                              it was).
// WorkspaceRoot and GoalSummary live in memory only and are not visited.
#pragma once

#include "workspace/project_record.h"

namespace mardotel::workspace::detail {

template <class Record, class Visitor>
void VisitProjectStateFields(Record& r, Visitor&& visit) {
    constexpr bool kRaw = false;
    constexpr bool kEscaped = true;
    visit.Text("ProjectName", r.ProjectName, kRaw);
    visit.Text("ProjectFolder", r.ProjectFolder, kRaw);
    visit.Text("MardotelDataRoot", r.MardotelDataRoot, kRaw);
    visit.Text("ProjectMode", r.ProjectMode, kRaw);
    visit.Text("ProjectOriginType", r.ProjectOriginType, kRaw);
    visit.Text("TargetLanguage", r.TargetLanguage, kRaw);
    visit.Text("DetectedProjectType", r.DetectedProjectType, kEscaped);
    visit.Text("DetectedBuildSystem", r.DetectedBuildSystem, kEscaped);
    visit.Text("AnalysisSummary", r.AnalysisSummary, kEscaped);
    visit.Text("MissingSummary", r.MissingSummary, kEscaped);
    visit.Text("AnalysisStamp", r.AnalysisStamp, kRaw);
    // ActiveSubGoalID precedes CurrentSubGoal in the file.
    visit.Text("ActiveSubGoalID", r.ActiveSubGoalID, kRaw);
    visit.Text("CurrentSubGoal", r.CurrentSubGoal, kEscaped);
    visit.Text("GoalStageStatus", r.GoalStageStatus, kRaw);
    visit.Text("GoalApprovalStamp", r.GoalApprovalStamp, kRaw);
    visit.Text("GoalApprovalInvalidReason", r.GoalApprovalInvalidReason, kEscaped);
    visit.Int("GoalReady", r.GoalReady);
    visit.Text("ElaborationStageStatus", r.ElaborationStageStatus, kRaw);
    visit.Text("ElaborationApprovalStamp", r.ElaborationApprovalStamp, kRaw);
    visit.Text("ElaborationApprovalInvalidReason", r.ElaborationApprovalInvalidReason, kEscaped);
    visit.Int("ElaborationReady", r.ElaborationReady);
    visit.Int("ExpertsReady", r.ExpertsReady);
    visit.Int("ExecutionReady", r.ExecutionReady);
    visit.Int("ValidationReady", r.ValidationReady);
    visit.Text("CurrentCycleID", r.CurrentCycleID, kRaw);
    visit.Text("LastCycleDecision", r.LastCycleDecision, kRaw);
    visit.Text("LastCycleSummary", r.LastCycleSummary, kEscaped);
    visit.Text("NextActionHint", r.NextActionHint, kEscaped);
    visit.Text("LastRejectedStage", r.LastRejectedStage, kRaw);
    visit.Optional("AppliedReviewCycleID", r.AppliedReviewCycleID);
    visit.Int("GoalRevision", r.GoalRevision);
    visit.Int("ElaborationRevision", r.ElaborationRevision);
    visit.Int("RetryCount", r.RetryCount);
    visit.Int("SubGoalCount", r.SubGoalCount);
    visit.Int("CompletedSubGoalCount", r.CompletedSubGoalCount);
    // The approval-tracking block, then CycleCount closes the file.
    visit.Text("RawSignature", r.RawSignature, kRaw);
    visit.Text("RefinedSignature", r.RefinedSignature, kRaw);
    visit.Text("GoalWorkingSignature", r.GoalWorkingSignature, kRaw);
    visit.Text("GoalSnapshotSignature", r.GoalSnapshotSignature, kRaw);
    visit.Text("ElaborationWorkingSignature", r.ElaborationWorkingSignature, kRaw);
    visit.Text("ElaborationApprovedSignature", r.ElaborationApprovedSignature, kRaw);
    visit.Int("GoalApprovedValid", r.GoalApprovedValid);
    visit.Int("ElaborationApprovedValid", r.ElaborationApprovedValid);
    visit.Int("CycleCount", r.CycleCount);
}

}  // namespace mardotel::workspace::detail
