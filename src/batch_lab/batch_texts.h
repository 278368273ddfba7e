// The texts that show a batch's state, for the Batch Lab window and the
// command line: an item's list row, the counts line, the selected item's
// details and the batch overview with each step's route, board and action.
// Read-only (the details read at most the first 1200 bytes of the item's
// text); routes are resolved without calling or logging anything. Lines are
// joined by CR LF with none after the last. Process-wide records
// (batch_state.h).
#pragma once

#include <string>

namespace mardotel::batch_lab {

// FilterStatus | RunStatus | RelativePath of the 1-based item; empty when
// there is no such item.
std::string FormatBatchItemRow(int itemIndex);
// "Raw=n | Keep=n | Drop=n | Review=n | Done=n | Failed=n | Skipped=n".
std::string FormatBatchCounts();
std::string FormatSelectedItemDetails();
std::string FormatBatchStatusText();

}  // namespace mardotel::batch_lab
