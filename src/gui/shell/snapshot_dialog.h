// The snapshot dialog of the dashboard's "Save / Load": the mode, the stages
// and the snapshot folder gathered and checked, then the loaded project's
// stages saved to or loaded from that folder. Main thread only.
#pragma once

namespace mardotel::gui {

// 1 after a successful save or load; 0 after "Cancel" or the close box.
int ShowSnapshotDialog();

constexpr int kSnapshotTitleId = 10901;
constexpr int kSnapshotSaveId = 10903;
constexpr int kSnapshotLoadId = 10904;
constexpr int kSnapshotFolderId = 10907;
constexpr int kSnapshotBrowseId = 10908;
constexpr int kSnapshotNoteId = 10909;
// Stage boxes: 10911 + the stage's index (bit 1 << index).
constexpr int kSnapshotFirstStageId = 10911;
constexpr int kSnapshotOkId = 10921;
constexpr int kSnapshotCancelId = 10922;

}  // namespace mardotel::gui
