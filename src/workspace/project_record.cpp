#include "workspace/project_record.h"

#include <string>

#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// The key order is the file format: ActiveSubGoalID precedes CurrentSubGoal
// and CycleCount closes the file after the approval-tracking block.
std::string BuildProjectStateText(const ProjectRecord& r) {
    CfgTextBuilder b;
    b.Section("Project")
        .Raw("ProjectName", r.ProjectName)
        .Raw("ProjectFolder", r.ProjectFolder)
        .Raw("MardotelDataRoot", r.MardotelDataRoot)
        .Raw("ProjectMode", r.ProjectMode)
        .Raw("ProjectOriginType", r.ProjectOriginType)
        .Raw("TargetLanguage", r.TargetLanguage)
        .Escaped("DetectedProjectType", r.DetectedProjectType)
        .Escaped("DetectedBuildSystem", r.DetectedBuildSystem)
        .Escaped("AnalysisSummary", r.AnalysisSummary)
        .Escaped("MissingSummary", r.MissingSummary)
        .Raw("AnalysisStamp", r.AnalysisStamp)
        .Raw("ActiveSubGoalID", r.ActiveSubGoalID)
        .Escaped("CurrentSubGoal", r.CurrentSubGoal)
        .Raw("GoalStageStatus", r.GoalStageStatus)
        .Raw("GoalApprovalStamp", r.GoalApprovalStamp)
        .Escaped("GoalApprovalInvalidReason", r.GoalApprovalInvalidReason)
        .Int("GoalReady", r.GoalReady)
        .Raw("ElaborationStageStatus", r.ElaborationStageStatus)
        .Raw("ElaborationApprovalStamp", r.ElaborationApprovalStamp)
        .Escaped("ElaborationApprovalInvalidReason", r.ElaborationApprovalInvalidReason)
        .Int("ElaborationReady", r.ElaborationReady)
        .Int("ExpertsReady", r.ExpertsReady)
        .Int("ExecutionReady", r.ExecutionReady)
        .Int("ValidationReady", r.ValidationReady)
        .Raw("CurrentCycleID", r.CurrentCycleID)
        .Raw("LastCycleDecision", r.LastCycleDecision)
        .Escaped("LastCycleSummary", r.LastCycleSummary)
        .Escaped("NextActionHint", r.NextActionHint)
        .Raw("LastRejectedStage", r.LastRejectedStage)
        .Int("GoalRevision", r.GoalRevision)
        .Int("ElaborationRevision", r.ElaborationRevision)
        .Int("RetryCount", r.RetryCount)
        .Int("SubGoalCount", r.SubGoalCount)
        .Int("CompletedSubGoalCount", r.CompletedSubGoalCount)
        .Raw("RawSignature", r.RawSignature)
        .Raw("RefinedSignature", r.RefinedSignature)
        .Raw("GoalWorkingSignature", r.GoalWorkingSignature)
        .Raw("GoalSnapshotSignature", r.GoalSnapshotSignature)
        .Raw("ElaborationWorkingSignature", r.ElaborationWorkingSignature)
        .Raw("ElaborationApprovedSignature", r.ElaborationApprovedSignature)
        .Int("GoalApprovedValid", r.GoalApprovedValid)
        .Int("ElaborationApprovedValid", r.ElaborationApprovedValid)
        .Int("CycleCount", r.CycleCount);
    return b.Text(true);
}

}  // namespace

ProjectRecord& ActiveProject() {
    static ProjectRecord record;
    return record;
}

bool IsProjectLoaded() { return !Trim(ActiveProject().ProjectFolder).empty(); }

bool SaveProjectState() {
    if (!IsProjectLoaded()) return false;
    const ProjectRecord& r = ActiveProject();
    const std::string path = GetActiveStateCfgPath();
    if (path.empty() || !WriteTextFile(path, BuildProjectStateText(r))) {
        AppLog("Failed to save project state for " + r.ProjectName + ": " + path);
        return false;
    }
    AppLog("Saved project state for " + r.ProjectName);
    return true;
}

void ClearDefinitionSignatures() {
    ProjectRecord& r = ActiveProject();
    r.RawSignature.clear();
    r.RefinedSignature.clear();
    r.GoalWorkingSignature.clear();
    r.GoalSnapshotSignature.clear();
    r.ElaborationWorkingSignature.clear();
    r.ElaborationApprovedSignature.clear();
    r.GoalApprovedValid = 0;
    r.ElaborationApprovedValid = 0;
}

}  // namespace mardotel::workspace
