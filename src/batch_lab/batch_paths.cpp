/*
 * Builds every path of a batch folder as text, from the project folder and BatchID held in the
 * Batch record. The fixed-name getters all go through InCurrentBatch or InMergedFolder, so they
 * all come back empty together when no batch is open. The paths built from item texts pass through
 * IsPathInsideFolder, which resolves both sides before comparing them. Such a path is dropped when
 * it would land outside its folder.
 */
#include "batch_lab/batch_paths.h"

#include "platform/canonical_path.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

std::string InCurrentBatch(std::string_view name) {
    const std::string folder = GetCurrentBatchFolder();
    // An empty folder gives an empty path rather than "/name", which would point at the filesystem
    // root.
    return folder.empty() ? std::string() : folder + "/" + std::string(name);
}

std::string InMergedFolder(std::string_view name) {
    const std::string folder = GetMergedFolder();
    return folder.empty() ? std::string() : folder + "/" + std::string(name);
}

}  // namespace

std::string GetBatchesRootForFolder(std::string_view projectFolder) {
    return ws::GetDataRootFor(projectFolder) + "/70_Batches";
}

std::string GetProjectBatchesRoot() {
    if (!ws::IsProjectLoaded()) return {};
    return GetBatchesRootForFolder(ws::ActiveProject().ProjectFolder.str());
}

std::string GetBatchFolderPath(std::string_view projectFolder, std::string_view batchId) {
    // batchId is trimmed, so " Batch_0001 " and "Batch_0001" name the same folder.
    return GetBatchesRootForFolder(projectFolder) + "/" + ws::Trim(batchId);
}

std::string GetCurrentBatchFolder() {
    const BatchRecord& b = Batch();
    if (ws::IsBlank(b.ProjectFolder) || ws::IsBlank(b.BatchID)) return {};
    return GetBatchFolderPath(b.ProjectFolder.str(), b.BatchID.str());
}

std::string GetBatchStateFilePath() { return InCurrentBatch("00_Batch_State.cfg"); }
std::string GetSourceConfigFilePath() { return InCurrentBatch("10_Source_Config.cfg"); }
std::string GetItemListFilePath() { return InCurrentBatch("20_Item_List.csv"); }
std::string GetFilterRulesFilePath() { return InCurrentBatch("30_Filter_Rules.cfg"); }
std::string GetFilterDecisionsFilePath() { return InCurrentBatch("31_Filter_Decisions.csv"); }
std::string GetActiveListFilePath() { return InCurrentBatch("32_Active_List.csv"); }
std::string GetFilterPromptFilePath() { return InCurrentBatch("40_Filter_Prompt.md"); }
std::string GetTransformPromptFilePath() { return InCurrentBatch("41_Transform_Prompt.md"); }
std::string GetItemStatusFilePath() { return InCurrentBatch("50_Item_Status.csv"); }
std::string GetItemOutputsFolder() { return InCurrentBatch("60_Item_Outputs"); }
std::string GetItemOutputFilesFolder() { return InCurrentBatch("60_Item_Outputs/files"); }
std::string GetMergedFolder() { return InCurrentBatch("70_Merged"); }
std::string GetFinalReviewReportPath() { return InMergedFolder("Final_Review.md"); }
std::string GetFinalReviewConfigPath() { return InMergedFolder("Final_Review.cfg"); }
std::string GetMergedOutputPath() { return InMergedFolder("merged_output.txt"); }

std::string TrimFolderPath(std::string_view folder) {
    std::string trimmed = ws::TrimTrailingBackslashes(folder);
    // A nonblank folder that trims to nothing is kept as "/" so that it still names the root.
    if (trimmed.empty() && !ws::IsBlank(folder)) trimmed = "/";
    return trimmed;
}

bool IsPathInsideFolder(std::string_view path, std::string_view folder) {
    const std::string resolvedFolder = platform::CanonicalPathOrCleaned(std::string(folder));
    const std::string resolvedPath = platform::CanonicalPathOrCleaned(std::string(path));
    // The trailing "/" stops a sibling from matching by prefix. With folder "/a/b", the path
    // "/a/bc" fails and "/a/b/c" passes.
    const std::string prefix = resolvedFolder == "/" ? "/" : resolvedFolder + "/";
    // The length test must be strictly greater, so the folder itself does not count as inside.
    return resolvedPath.size() > prefix.size() && resolvedPath.compare(0, prefix.size(), prefix) == 0;
}

std::string GetItemArtifactFolder(std::string_view itemId) {
    const std::string outputs = GetItemOutputsFolder();
    if (outputs.empty()) return {};
    const std::string folder = outputs + "/" + ws::Trim(itemId);
    // An ItemID such as "../x" resolves outside the outputs folder and gives an empty path.
    return IsPathInsideFolder(folder, outputs) ? folder : std::string();
}

std::string BuildItemOutputPath(const BatchItem& item) {
    const std::string files = GetItemOutputFilesFolder();
    if (files.empty()) return {};
    std::string relative = ws::Trim(item.RelativePath.str());
    if (relative.empty()) relative = ws::GetFileNamePart(item.SourcePath.str());
    // The suffix is appended with no separator: relative "notes/a.txt" and suffix ".out" give
    // ".../files/notes/a.txt.out".
    const std::string path = files + "/" + relative + Batch().OutputSuffix.str();
    return IsPathInsideFolder(path, files) ? path : std::string();
}

}  // namespace mardotel::batch_lab
