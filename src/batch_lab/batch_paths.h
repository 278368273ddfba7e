// Where a batch keeps its files: the batches root 70_Batches below a
// project's data root, one folder Batch_NNNN per batch, and the fixed files
// and folders inside it. The getters of the open batch give an empty path
// while its ProjectFolder or BatchID is blank. Builders create nothing.
//
// The per-item paths are built from stored texts (RelativePath, OutputSuffix,
// ItemID), so they are checked: a path that, with ".." and links resolved,
// would leave its folder comes back empty, and the write that wanted it
// fails like any failed write.
//
// Reads the process-wide batch and project records (see batch_state.h);
// never fails.
#pragma once

#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

std::string GetBatchesRootForFolder(std::string_view projectFolder);
std::string GetProjectBatchesRoot();  // empty when no project is loaded
std::string GetBatchFolderPath(std::string_view projectFolder, std::string_view batchId);
std::string GetCurrentBatchFolder();

std::string GetBatchStateFilePath();       // 00_Batch_State.cfg
std::string GetSourceConfigFilePath();     // 10_Source_Config.cfg
std::string GetItemListFilePath();         // 20_Item_List.csv
std::string GetFilterRulesFilePath();      // 30_Filter_Rules.cfg
std::string GetFilterDecisionsFilePath();  // 31_Filter_Decisions.csv
std::string GetActiveListFilePath();       // 32_Active_List.csv
std::string GetFilterPromptFilePath();     // 40_Filter_Prompt.md
std::string GetTransformPromptFilePath();  // 41_Transform_Prompt.md
std::string GetItemStatusFilePath();       // 50_Item_Status.csv
std::string GetItemOutputsFolder();        // 60_Item_Outputs
std::string GetItemOutputFilesFolder();    // 60_Item_Outputs/files
std::string GetMergedFolder();             // 70_Merged
std::string GetFinalReviewReportPath();    // 70_Merged/Final_Review.md
std::string GetFinalReviewConfigPath();    // 70_Merged/Final_Review.cfg
std::string GetMergedOutputPath();         // 70_Merged/merged_output.txt

// The item outputs folder, "/" and the trimmed ItemID; empty when no batch is
// open or the folder would not lie inside the item outputs folder.
std::string GetItemArtifactFolder(std::string_view itemId);
// The output files folder, "/", the item's trimmed relative path (the file
// name of its SourcePath when blank) and OutputSuffix appended directly;
// empty when no batch is open or the path would not lie inside the output
// files folder.
std::string BuildItemOutputPath(const BatchItem& item);

// A folder path trimmed, without trailing separators; the root stays "/".
std::string TrimFolderPath(std::string_view folder);

// True when `path`, with "." and ".." and the links of its existing part
// resolved, lies strictly inside `folder` (resolved alike).
bool IsPathInsideFolder(std::string_view path, std::string_view folder);

}  // namespace mardotel::batch_lab
