// What the model stages do about writes that fail for every item alike: a
// full disk, a quota, a file system turned read-only. Such a failure ends
// the stage at once (asking the model again would only waste its answers);
// the room to record what was done is held back while the stage runs. Other
// failed writes stay the item's own. Inside of the Batch Lab.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "batch_lab/batch_state.h"
#include "platform/space_reserve.h"

namespace mardotel::batch_lab::detail {

// Runs `write` (returning its success); 0 when it succeeded, else the
// system's error number it failed with (-1 when it left none).
template <class Write>
int WriteError(Write&& write) {
    errno = 0;
    if (write()) return 0;
    return errno != 0 ? errno : -1;
}

// Whether a write failing with `err` would fail for every later item too.
bool IsDiskWide(int err);

// `sentence` (without its full stop) followed by ": " and the system's text
// for `err`, then a full stop; `sentence` and a full stop when there is no
// text (err 0 or -1).
std::string WithSystemReason(std::string_view sentence, int err);

// The room the open batch's lists and settings need to be saved once more,
// held in the batch folder from Hold to Release (or the end of the object).
class ListsReserve {
public:
    // Empty when the room is held (or the system cannot tell: the stage goes
    // on without it), else the stop text of a disk that has no room left.
    std::string Hold();
    void Release() { reserve_.Release(); }
    // The stage's end: the room freed, LastError set to `stopped` and the
    // lists saved. True with LastSummary as the message; false with
    // `stopped` and `afterStop` when a write stopped the stage, or with the
    // save's failure (after `stopped`, when there is one).
    bool SaveAtStageEnd(const std::string& stopped, std::string_view afterStop, std::string& message);

private:
    platform::SpaceReserve reserve_;
};

// One item's writes in a stage: a write that fails for the whole disk puts
// the item back as it was when the stage took it (so the next run asks it
// again) and gives the stage its stop text.
class ItemWrites {
public:
    ItemWrites(BatchItem& item, std::string& stopped) : item_(item), before_(item), stopped_(stopped) {}
    // True when `err` stops the stage; `what` names the file.
    bool Stops(int err, std::string_view what);
    // Writes the item's artifact file (WriteItemArtifact); true when its
    // failure stops the stage.
    bool ArtifactStops(const char* fileName, std::string_view text);

private:
    BatchItem& item_;
    const BatchItem before_;
    std::string& stopped_;
};

}  // namespace mardotel::batch_lab::detail
