// The one open batch of the process: the Batch record with its settings, the
// SimpleFilter rules and the item array, with their resets and look-ups.
//
// The records are process-wide and unlocked: the command line uses them on
// its main thread, the Batch Lab window on its own thread or on the one
// background worker while it waits, never two at once. Texts are fixed-width
// fields cut at their width; the numbers of the settings files are 32-bit,
// file sizes 64-bit. Nothing here fails.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "workspace/fixed_text.h"

namespace mardotel::batch_lab {

using workspace::FixedText;

struct BatchRecord {
    FixedText<64> BatchID;  // "Batch_" and four digits; blank: no batch open
    FixedText<128> BatchName;
    FixedText<512> ProjectFolder;
    FixedText<512> ProjectDataRoot;
    FixedText<512> SourceFolder;
    FixedText<128> BoardRef;
    FixedText<128> FilterBoardRef;
    FixedText<128> TransformBoardRef;
    FixedText<128> ReviewBoardRef;
    FixedText<64> FilterBoardAction;
    FixedText<64> TransformBoardAction;
    FixedText<64> ReviewBoardAction;
    FixedText<64> FilterProviderRouteKey;
    FixedText<64> TransformProviderRouteKey;
    FixedText<64> ReviewProviderRouteKey;
    FixedText<1024> IncludedExtensions;
    FixedText<1024> ExcludedExtensions;
    FixedText<1024> IncludeMasks;
    FixedText<1024> ExcludeMasks;
    int Recursive = 0;
    int IncludeHidden = 0;
    std::int64_t MinSizeBytes = 0;  // sizes are 64-bit, as file sizes are
    std::int64_t MaxSizeBytes = 0;
    FixedText<512> OutputRoot;
    FixedText<128> OutputSuffix;
    FixedText<32> FilterSourceMode;
    int RawItemCount = 0;
    int ActiveItemCount = 0;
    int MaxItemRetries = 0;
    FixedText<512> FilterPromptPath;
    FixedText<512> TransformPromptPath;
    FixedText<512> FinalReviewPath;
    FixedText<512> LastMergedPath;
    FixedText<512> LastSummary;
    FixedText<512> LastError;
    FixedText<64> CreatedAt;
    FixedText<64> UpdatedAt;
};

struct SimpleFilterRecord {
    FixedText<256> PathContains;
    FixedText<256> PathNotContains;
    FixedText<256> FileNameContains;
    FixedText<256> ExtensionIs;
    FixedText<256> ExtensionIsNot;
    std::int64_t SizeGreaterThan = 0;  // 0 or less: off
    std::int64_t SizeLessThan = 0;
    FixedText<64> StatusIs;
    FixedText<32> SourceMode;
};

struct BatchItem {
    FixedText<64> ItemID;  // "ITEM_" and six digits
    FixedText<512> SourcePath;
    FixedText<512> RelativePath;
    FixedText<32> Extension;  // lower case, dot included
    std::int64_t FileSize = 0;
    FixedText<32> FilterStatus;
    FixedText<512> FilterReason;
    FixedText<32> RunStatus;
    FixedText<512> OutputPath;
    FixedText<32> LastProvider;
    FixedText<512> LastError;
    int RetryCount = 0;
    FixedText<64> UpdatedAt;
};

BatchRecord& Batch();
SimpleFilterRecord& SimpleFilter();
// The items in list order; the 1-based item index i is element i-1.
std::vector<BatchItem>& BatchItems();
int BatchItemCount();
// The item selected in the Batch Lab window, 1-based; 0: none.
int& SelectedBatchItemIndex();

// Every text empty and number 0, then the defaults of an unsaved batch: the
// four board references CURRENT, actions NONE, routes LMSTUDIO, Recursive 1,
// suffix ".out.txt", FilterSourceMode RAW, MaxItemRetries 1; and the
// SimpleFilter reset.
void ResetBatchState();
// Every rule text empty, both sizes 0, SourceMode RAW.
void ResetSimpleFilterRules();
// Every text empty, FilterStatus UNSET, RunStatus PENDING, numbers 0.
void InitBatchItem(BatchItem& item);
void ClearBatchItems();

// The 1-based index of the first item whose trimmed RelativePath equals the
// trimmed path (case counts: two files may differ by case alone); 0 if none.
int FindBatchItemByPath(std::string_view relativePath);
// The same for the ItemID, compared trimmed and upper-cased.
int FindBatchItemByID(std::string_view itemId);

}  // namespace mardotel::batch_lab
