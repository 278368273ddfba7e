// The "Batch Extensions" dialog: every source rule of the open batch in one
// place (the included and excluded extension lists, the include and exclude
// masks, recursion, hidden files and the size bounds). It edits the batch
// record in memory only when the user saves; the caller writes it. The lists
// are taken as typed: the scan reads their separators and wildcards.
//
// Main thread only; works on the process-wide batch record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modal_dialog.h"

namespace mardotel::gui {

// 1 when the user saved; 0 for Cancel or the close box (record unchanged).
int ShowBatchExtensionsDialog();

// A size bound as its box shows it: the number, or nothing for 0 or less.
std::string FormatBatchSizeBox(std::int64_t bytes);
// A size box read back: its leading number rounded half to even, 0 when the
// text is no number.
std::int64_t ReadBatchSizeBox(const platform::DialogWindow& window, int id);

inline constexpr const char* kBatchExtensionsTitle = "Batch Extensions";

constexpr int kExtHeaderBandId = 24501;
constexpr int kExtFormPanelId = 24502;
constexpr int kExtFooterBandId = 24503;
constexpr int kExtHeadingId = 24504;
constexpr int kExtDescriptionId = 24505;
constexpr int kExtIncludedCaptionId = 24506;
constexpr int kExtIncludedId = 24507;
constexpr int kExtExcludedCaptionId = 24508;
constexpr int kExtExcludedId = 24509;
constexpr int kExtIncludeMasksCaptionId = 24510;
constexpr int kExtIncludeMasksId = 24511;
constexpr int kExtExcludeMasksCaptionId = 24512;
constexpr int kExtExcludeMasksId = 24513;
constexpr int kExtRecursiveId = 24514;
constexpr int kExtHiddenId = 24515;
constexpr int kExtMinSizeCaptionId = 24516;
constexpr int kExtMinSizeId = 24517;
constexpr int kExtMaxSizeCaptionId = 24518;
constexpr int kExtMaxSizeId = 24519;
constexpr int kExtSaveId = 24520;
constexpr int kExtCancelId = 24521;
constexpr int kExtStatusId = 24522;

}  // namespace mardotel::gui
