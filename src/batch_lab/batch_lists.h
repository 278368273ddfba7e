// The four item lists of a batch folder: 20_Item_List.csv (every item),
// 31_Filter_Decisions.csv, 32_Active_List.csv (the kept items; written, never
// read back) and 50_Item_Status.csv. "|"-separated rows under a header line,
// joined by CR LF with none after the last; texts escaped, numbers plain
// decimal (file sizes 64-bit).
//
// Works on the process-wide records (batch_state.h). A writer returns whether
// its file was written; reading never fails (a missing list reads as empty,
// rows that match no item are ignored).
#pragma once

#include <string>

namespace mardotel::batch_lab {

bool WriteItemListFile();
bool WriteFilterDecisionsFile();
// Recounts ActiveItemCount while it writes.
bool WriteActiveListFile();
bool WriteItemStatusFile();

// Rebuilds the item array from 20, then lays the rows of 31 and 50 over it
// (matched by RelativePath, else by ItemID; the first item wins), then writes
// 32. Items without a decision row are KEEP, without a status row PENDING.
// Always true; `message` is left empty.
bool LoadBatchItems(std::string& message);

}  // namespace mardotel::batch_lab
