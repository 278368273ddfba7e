/*
 * Handles writes that fail for the whole disk during a model stage. ListsReserve holds enough room
 * in the batch folder to save the lists once more, then frees it at the stage's end just before
 * that save. ItemWrites keeps a copy of its item from when it was built. On a disk-wide error it
 * puts that copy back and writes the stop text into the caller's string, which the stage loop
 * checks.
 */
#include "batch_lab/detail/disk_writes.h"

#include <cstdint>
#include <cstring>

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/item_text.h"
#include "platform/fs.h"

namespace mardotel::batch_lab::detail {

namespace {

// Room for the lists to grow by per item (a longer error text, an output
// path) and for the settings files, on top of what the files hold now.
constexpr std::uint64_t kGrowthPerItem = 2048;
constexpr std::uint64_t kFixedRoom = 64 * 1024;

std::uint64_t SizeOnDisk(const std::string& path) {
    platform::FileInfo info;
    // A missing, unreadable or non-regular file adds nothing to the room.
    return !path.empty() && platform::GetFileInfo(path, info) && info.isRegular ? info.size : 0;
}

}  // namespace

bool IsDiskWide(int err) { return err == ENOSPC || err == EDQUOT || err == EROFS || err == EIO; }

std::string WithSystemReason(std::string_view sentence, int err) {
    std::string text(sentence);
    // Neither 0 nor -1 has a system text; only a positive error adds ": " and the reason.
    if (err > 0) {
        const char* reason = std::strerror(err);
        if (reason && *reason) text += std::string(": ") + reason;
    }
    return text + ".";
}

std::string ListsReserve::Hold() {
    // With 100 items and 10000 bytes in the seven files, the room is 65536 + 204800 + 10000 =
    // 280336 bytes.
    std::uint64_t bytes = kFixedRoom + kGrowthPerItem * static_cast<std::uint64_t>(BatchItemCount());
    for (const std::string& file : {GetItemListFilePath(), GetFilterDecisionsFilePath(), GetActiveListFilePath(),
                                    GetItemStatusFilePath(), GetBatchStateFilePath(), GetSourceConfigFilePath(),
                                    GetFilterRulesFilePath()})
        bytes += SizeOnDisk(file);
    const std::string folder = GetCurrentBatchFolder();
    // Without a batch folder nothing is held, and the stage runs without the reserve.
    if (folder.empty()) return {};
    // errno is cleared so only the hold's own failure is judged. A failure that is not disk-wide
    // lets the stage run without the room.
    errno = 0;
    if (reserve_.Hold(folder + "/.lists_reserve", bytes) || !IsDiskWide(errno)) return {};
    return WithSystemReason("No room is left to record the batch's progress", errno);
}

bool ListsReserve::SaveAtStageEnd(const std::string& stopped, std::string_view afterStop, std::string& message) {
    BatchRecord& b = Batch();
    // An empty `stopped` also clears an earlier run's LastError.
    b.LastError = stopped;
    // The room is freed first so the save below can use it.
    Release();
    if (!SaveBatchLists(message)) {
        if (!stopped.empty()) message = stopped + "\r\n" + message;
        return false;
    }
    if (!stopped.empty()) {
        message = stopped + " " + std::string(afterStop);
        return false;
    }
    message = b.LastSummary.str();
    return true;
}

bool ItemWrites::Stops(int err, std::string_view what) {
    if (!IsDiskWide(err)) return false;
    // The whole item goes back to the copy from before the stage took it, so the next run asks it
    // again.
    item_ = before_;
    stopped_ = WithSystemReason("Could not write " + std::string(what) + " of " + item_.ItemID.str() + " (" +
                                    item_.RelativePath.str() + ")",
                                err);
    return true;
}

bool ItemWrites::ArtifactStops(const char* fileName, std::string_view text) {
    // The artifact's file name stands as `what` in the stop text.
    return Stops(WriteError([&] { return WriteItemArtifact(item_, fileName, text); }), fileName);
}

}  // namespace mardotel::batch_lab::detail
