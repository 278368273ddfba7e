// Creating, opening and saving the one open batch (batch_state.h) in the
// numbered folders 70_Batches/Batch_NNNN of the active project.
//
// Every operation returns a success flag with a message for the user.
// Identifiers run from Batch_0001 to Batch_9999; a new batch takes the number
// above the greatest "Batch_" folder (any case, with or without a state file)
// and makes its folder exclusively, so no existing batch folder is ever
// reused. The opened folder is the batch: BatchID comes from the folder's
// name and ProjectFolder from the loaded project, whatever a copied state
// file says. Same thread rules as batch_state.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::batch_lab {

// Creates and saves the next batch of the active project and leaves it open.
bool CreateBatch(std::string_view name, std::string_view sourceFolder, std::string& message);
// Opens the batch folder of that name below the active project's batches
// root; on failure the open batch stays as it was.
bool LoadBatch(std::string_view batchId, std::string& message);
bool LoadLatestBatch(std::string& message);

// The greatest "Batch_*" folder name (byte order) holding 00_Batch_State.cfg;
// empty when there is none or no project is loaded.
std::string FindLatestBatchFolder();
// The identifier the next created batch gets; empty when Batch_9999 is taken.
std::string GetNextBatchID();
// The full folder path of the first batch (listing order) whose BatchName
// matches loosely; empty when none does.
std::string FindBatchFolderByName(std::string_view name);

// Writes the three settings files and the prompt templates that are missing.
bool SaveBatchState(std::string& message);
// Writes the four item lists, then the settings; `message` is left as the
// caller set it unless a write fails. A failure's message carries the
// system's reason ("No space left on device") when there is one, and
// `systemError`, when given, its error number (0 when none).
bool SaveBatchLists(std::string& message, int* systemError = nullptr);

}  // namespace mardotel::batch_lab
