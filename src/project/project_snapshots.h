// Project snapshots: plain copies of chosen numbered folders of the loaded
// project's data root into a folder of the user's choice, and back. Stages
// are chosen by a nine-bit mask (STATE 1 ... LOGS 256, all 511); 80_Autopilot
// and 85_Completion are never part of a snapshot. A snapshot folder holds one
// sub-folder per copied stage named like the stage folder, and nothing else.
//
// Copies are made in-process, hidden (dot) files included; a copy that fails
// is reported, never counted as copied. A snapshot folder equal to the data
// root or inside it is refused (it would copy onto itself or without end).
// Runs on the caller's thread; reads the process-wide project record.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::project {

constexpr int kSnapshotStageCount = 9;
constexpr int kSnapshotAllStages = 511;

int ParseSnapshotStages(std::string_view list);
int GetSnapshotStageBit(int index);
// The stage name of index 0 to 8 ("STATE" ... "LOGS"); empty for any other.
std::string GetSnapshotStageName(int index);
// The folder of a stage of the loaded project; empty for an unknown name.
std::string GetSnapshotStageFolder(std::string_view stageName);

// Copies the folder's files and sub-folders (empty ones too) into the
// destination, creating it, replacing files of the same name. A source that
// is not a folder copies nothing and gives true; false when any folder or
// file could not be listed, created or copied (the rest is still copied),
// and false without copying anything when the destination is the source or
// lies inside it.
bool CopyFolderTree(std::string_view source, std::string_view destination);

bool SaveProjectSnapshot(std::string_view folder, int mask, std::string& message);
bool LoadProjectSnapshot(std::string_view folder, int mask, std::string& message);

}  // namespace mardotel::project
