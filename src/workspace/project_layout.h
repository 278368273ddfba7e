// Where a project keeps its files, and how a project root is recognised.
//
// A NATIVE project keeps its files in its own folder; an ADOPTED one in the
// sidecar folder ".mardotel" inside the adopted folder. Below that data root
// lie the numbered folders (00_State, 10_Goals, 20_Definition, 40_Cycles, ...).
//
// "...For(folder)" builders work on any folder; the builders without "For"
// work on the loaded project (ActiveProject) and give an empty text when none
// is loaded. A folder counts as the loaded project only when its absolute path
// equals ProjectFolder's (trailing separators ignored); for the loaded project
// the stored data root and mode win over what the disk says. A blank folder
// gives an empty path. Builders create nothing; the only disk access is the
// test for a sidecar state file. FindBestProjectRoot and
// ScoreProjectRootCandidate look at folder listings; marker names are matched
// without regard to case.
//
// Reads the process-wide project record without a lock (see project_record.h).
// Nothing here fails: a missing or unreadable folder scores 0.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

std::string GetNativeModeTag();     // "NATIVE"
std::string GetAdoptedModeTag();    // "ADOPTED"
std::string GetSidecarFolderName(); // ".mardotel"
std::string GetSidecarFolder(std::string_view folder);

// The folder a new native project of that name gets below the workspaces root.
std::string GetWorkspaceFolderFor(std::string_view name);

std::string DetectProjectMode(std::string_view folder);
std::string GetDataRootFor(std::string_view folder);
std::string GetActiveDataRoot();

std::string BuildStateCfgPath(std::string_view dataRoot);
std::string GetStateCfgPathFor(std::string_view folder);
std::string GetActiveStateCfgPath();
// An existing folder that holds a state file of either mode.
bool IsManagedProjectFolder(std::string_view folder);

// Sum of the points of the project markers present in the folder (0..214).
int ScoreProjectRootCandidate(std::string_view folder);
// Descends from the folder, at most four levels, into the subfolder that
// scores strictly more than the folder it is in (the first one on a tie);
// linked subfolders are never entered.
// A path that is not an existing folder comes back unchanged.
std::string FindBestProjectRoot(std::string_view folder);

// Folders below the data root.
std::string GetStateFolderFor(std::string_view folder);
std::string GetGoalsFolderFor(std::string_view folder);
std::string GetDefinitionFolderFor(std::string_view folder);
std::string GetCyclesFolderFor(std::string_view folder);
std::string GetEvidenceFolderFor(std::string_view folder);
std::string GetExecutionFolderFor(std::string_view folder);
std::string GetProjectLogsFolderFor(std::string_view folder);
std::string GetCyclesFolder();
std::string GetEvidenceFolder();
std::string GetExecutionFolder();
std::string GetProjectLogsFolder();

// 00_State: the adoption files.
std::string GetLocalScanCfgPathFor(std::string_view folder);
std::string GetAgentAnalysisCfgPathFor(std::string_view folder);
std::string GetAgentAnalysisMdPathFor(std::string_view folder);
std::string GetAdoptionSetupCfgPathFor(std::string_view folder);
std::string GetLocalScanCfgPath();
std::string GetAgentAnalysisCfgPath();
std::string GetAgentAnalysisMdPath();
std::string GetAdoptionSetupCfgPath();

// 10_Goals.
std::string GetMainGoalPathFor(std::string_view folder);
std::string GetSubGoalsCsvPathFor(std::string_view folder);
std::string GetWorkingGoalCfgPathFor(std::string_view folder);
std::string GetSuccessCriteriaPathFor(std::string_view folder);
std::string GetGoalStateCfgPathFor(std::string_view folder);
std::string GetMainGoalPath();
std::string GetSubGoalsCsvPath();
std::string GetWorkingGoalCfgPath();
std::string GetSuccessCriteriaPath();

// 20_Definition: the six definition files.
std::string GetRawOrderPathFor(std::string_view folder);
std::string GetRefinedOrderPathFor(std::string_view folder);
std::string GetApprovedGoalPackagePathFor(std::string_view folder);
std::string GetGoalApprovalSnapshotPathFor(std::string_view folder);
std::string GetElaborationWorkingPathFor(std::string_view folder);
std::string GetApprovedDossierPathFor(std::string_view folder);
std::string GetRawOrderPath();
std::string GetRefinedOrderPath();
std::string GetApprovedGoalPackagePath();
std::string GetGoalApprovalSnapshotPath();
std::string GetElaborationWorkingPath();
std::string GetApprovedDossierPath();

}  // namespace mardotel::workspace
