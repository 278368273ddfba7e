// Disk space held back for a write that must not fail when the disk fills
// up: a file whose blocks are allocated up front, removed the moment the
// space is needed. A batch holds one while it runs, so that, when its other
// writes meet a full disk, what it got done can still be recorded.
// One object per holder; it releases on destruction.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::platform {

class SpaceReserve {
public:
    SpaceReserve() = default;
    ~SpaceReserve();
    SpaceReserve(const SpaceReserve&) = delete;
    SpaceReserve& operator=(const SpaceReserve&) = delete;

    // Allocates `bytes` in a file at `path` (replacing one a killed holder
    // left). False with errno set, and nothing left behind, when the space
    // cannot be had.
    bool Hold(const std::string& path, std::uint64_t bytes);
    // Removes the file; the space is free again. Harmless when nothing is held.
    void Release();

private:
    std::string path_;
};

}  // namespace mardotel::platform
