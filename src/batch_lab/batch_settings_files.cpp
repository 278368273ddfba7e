/*
 * Renders the process-wide Batch and SimpleFilter records as the three section texts of a batch
 * folder, using ws::CfgTextBuilder. Each field becomes one key line, in the order the builder is
 * called. Raw writes a value as it stands, Escaped escapes it first, and Int writes a number.
 * Paths and free texts go through Escaped, while IDs, route keys, board refs, modes and timestamps
 * go out raw. Each function reads only its record and returns the text for a caller to write.
 */
#include "batch_lab/batch_settings_files.h"

#include "batch_lab/batch_state.h"
#include "workspace/cfg_format.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

std::string BuildBatchStateText() {
    const BatchRecord& b = Batch();
    ws::CfgTextBuilder t;
    // The call order here is the line order of 00_Batch_State.cfg. RawItemCount and
    // ActiveItemCount are whatever LoadBatchItems and WriteActiveListFile last set.
    t.Section("Batch")
        .Raw("BatchID", b.BatchID)
        .Escaped("BatchName", b.BatchName)
        .Raw("ProjectFolder", b.ProjectFolder)
        .Raw("ProjectDataRoot", b.ProjectDataRoot)
        .Escaped("SourceFolder", b.SourceFolder)
        .Raw("BoardRef", b.BoardRef)
        .Raw("FilterBoardRef", b.FilterBoardRef)
        .Raw("TransformBoardRef", b.TransformBoardRef)
        .Raw("ReviewBoardRef", b.ReviewBoardRef)
        .Raw("FilterBoardAction", b.FilterBoardAction)
        .Raw("TransformBoardAction", b.TransformBoardAction)
        .Raw("ReviewBoardAction", b.ReviewBoardAction)
        .Raw("FilterProviderRouteKey", b.FilterProviderRouteKey)
        .Raw("TransformProviderRouteKey", b.TransformProviderRouteKey)
        .Raw("ReviewProviderRouteKey", b.ReviewProviderRouteKey)
        .Escaped("OutputRoot", b.OutputRoot)
        .Escaped("OutputSuffix", b.OutputSuffix)
        .Raw("FilterSourceMode", b.FilterSourceMode)
        .Int("RawItemCount", b.RawItemCount)
        .Int("ActiveItemCount", b.ActiveItemCount)
        .Int("MaxItemRetries", b.MaxItemRetries)
        .Escaped("FilterPromptPath", b.FilterPromptPath)
        .Escaped("TransformPromptPath", b.TransformPromptPath)
        .Escaped("FinalReviewPath", b.FinalReviewPath)
        .Escaped("LastMergedPath", b.LastMergedPath)
        .Escaped("LastSummary", b.LastSummary)
        .Escaped("LastError", b.LastError)
        .Raw("CreatedAt", b.CreatedAt)
        .Raw("UpdatedAt", b.UpdatedAt);
    return t.Text(false);
}

std::string BuildSourceConfigText() {
    const BatchRecord& b = Batch();
    ws::CfgTextBuilder t;
    t.Section("SourceConfig")
        .Escaped("SourceFolder", b.SourceFolder)
        .Escaped("IncludedExtensions", b.IncludedExtensions)
        .Escaped("ExcludedExtensions", b.ExcludedExtensions)
        .Escaped("IncludeMasks", b.IncludeMasks)
        .Escaped("ExcludeMasks", b.ExcludeMasks)
        .Int("Recursive", b.Recursive)
        .Int("IncludeHidden", b.IncludeHidden)
        .Int("MinSizeBytes", b.MinSizeBytes)
        .Int("MaxSizeBytes", b.MaxSizeBytes);
    return t.Text(false);
}

std::string BuildSimpleFilterText() {
    const SimpleFilterRecord& f = SimpleFilter();
    ws::CfgTextBuilder t;
    // Only SourceMode goes out raw; every text condition of the filter is escaped.
    t.Section("SimpleFilter")
        .Escaped("PathContains", f.PathContains)
        .Escaped("PathNotContains", f.PathNotContains)
        .Escaped("FileNameContains", f.FileNameContains)
        .Escaped("ExtensionIs", f.ExtensionIs)
        .Escaped("ExtensionIsNot", f.ExtensionIsNot)
        .Int("SizeGreaterThan", f.SizeGreaterThan)
        .Int("SizeLessThan", f.SizeLessThan)
        .Escaped("StatusIs", f.StatusIs)
        .Raw("SourceMode", f.SourceMode);
    return t.Text(false);
}

}  // namespace mardotel::batch_lab
