// The recursive listing of a folder's files, in place of the system's file
// search. Each folder gives its own files first, in byte order of their names,
// then its subfolders in byte order, each in the same way (depth first), so a
// listing is the same on every machine.
//
// Only regular files, and links to them, are handed on: FIFOs, sockets and
// devices are told apart by their type before anything opens them and are
// never listed. Names beginning with "." are hidden. Folder links are entered
// when the options say so; one whose folder (device and inode) was already
// entered is skipped, so a link cycle ends. The walk keeps its own stack of
// pending folders, so depth costs no call stack. A folder that cannot be read
// (or that vanished while the walk ran) adds nothing; nothing here fails.
//
// A walk may keep to its root: then a link, to a file or a folder, whose
// target resolves outside the root is neither listed nor entered, so a tree
// from elsewhere cannot hand on a file it only points at. What the walk
// leaves out besides hidden names (such links, dangling links, FIFOs,
// sockets, devices) can be told to the caller.
// Thread-safe: no state outside the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mardotel::platform {

struct FolderWalkOptions {
    bool recursive = true;
    bool includeHidden = false;
    bool enterFolderLinks = true;
    // A folder of this name (compared without regard to ASCII case) is never
    // entered, at any depth; empty: none.
    std::string skipFolderName;
    // Links whose target resolves outside the root are left out.
    bool keepLinksInsideRoot = false;
};

enum class WalkLeftOut {
    LinkOutsideRoot,  // only with keepLinksInsideRoot
    BrokenLink,       // a link whose target is missing (or a link loop)
    NotRegular,       // a FIFO, socket or device, or a link to one
};

// Called with the full path of each entry the walk leaves out and why.
using FolderWalkLeftOutVisitor = std::function<void(const std::string& path, WalkLeftOut why)>;

// Called with each file's full path ("<folder>/<name>") and its size, read
// as the walk meets it: 0 when this process may not read the file or it is
// gone. The path text lives only for the call (the walk reuses it). Returning
// false stops the walk.
using FolderWalkVisitor = std::function<bool(const std::string& path, std::uint64_t size)>;

// Walks `root` (a folder path without a trailing '/', or "/"). False when the
// visitor stopped it, true otherwise (a missing root lists nothing).
bool WalkFolderFiles(const std::string& root, const FolderWalkOptions& options, const FolderWalkVisitor& visit,
                     const FolderWalkLeftOutVisitor& leftOut = {});

// The size of the regular file at `path` (links followed): false with size 0
// when it is no regular file or this process may not read it. Nothing is
// opened, so a FIFO or device passed here is refused without side effects.
bool ReadRegularFileSize(const std::string& path, std::uint64_t& size);

}  // namespace mardotel::platform
