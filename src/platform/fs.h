// File and folder access for the whole program: the one seam between subsystem
// code and the operating system's file calls.
//
// Paths are UTF-8 byte strings with '/' as separator. Every call reports failure
// by its result (false, or ReadResult::Failed) and never throws. A path holding
// a NUL byte names no file: every call refuses it (errno EINVAL) before it
// touches the file system, as the system would otherwise act on the path cut
// at the NUL. Calls are safe
// from any thread; nothing here holds state except the fault-injection counters
// that tests use (see InjectFileFault), which are atomic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::platform {

enum class ReadResult { Ok, Missing, Failed };

// Reads the whole file as bytes. Missing: no such file (or a path component
// is missing). Failed: it exists but could not be read (a folder, no access,
// an I/O error). `out` is cleared first and holds the bytes only on Ok.
ReadResult ReadFileBytes(const std::string& path, std::string& out);

// Replaces `path` with `data` atomically: writes a temporary file in the same
// folder, flushes and fsyncs it, and renames it over the target. An existing
// target keeps its permission bits; a new file gets 0666 less the umask. On any
// error the old file is unchanged, the temporary is removed and the result is
// false. The parent folder must exist. Only a regular file is replaced: a
// device, FIFO, socket or link at `path` is refused and kept, and
// LastWriteFailure (write_failure.h) says so. Where the file system allows,
// the data is written to an unnamed file that gets its temporary name only
// when complete; a writer killed between that and the rename leaves the
// temporary, which RemoveStaleTempFiles clears.
bool WriteFileAtomic(const std::string& path, std::string_view data);
// As above, but a new file gets `newFileMode` exactly, whatever the umask.
bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned newFileMode);
// As above, but the file ends with exactly `mode`, new or not, and the data
// never sits in a file with wider bits: the temporary is created with `mode`
// (for files holding secrets).
bool WriteFileAtomicWithMode(const std::string& path, std::string_view data, unsigned mode);

// Removes, in `folder` (not below it), the temporary files the atomic write
// left behind in processes that are no longer alive: those whose writer's pid,
// which the temporary name holds, is not a running process. The temporaries
// of live writers, this process's own among them, stay. Returns the number
// removed; a folder that cannot be listed removes nothing.
int RemoveStaleTempFiles(const std::string& folder);
// As RemoveStaleTempFiles, in `folder` and every folder below it. Linked
// folders are not entered and links are never removed, so the sweep stays
// inside the tree it was given. Returns the number removed.
int RemoveStaleTempFilesBelow(const std::string& folder);

// Appends `data` with a single write() on an O_APPEND descriptor, so that
// lines appended by several processes never interleave. Creates the file
// (0666 less the umask) when missing; the parent folder must exist.
bool AppendFileBytes(const std::string& path, std::string_view data);

bool IsRegularFile(const std::string& path);  // follows links
bool IsDirectory(const std::string& path);    // follows links
bool PathExists(const std::string& path);     // anything, links not followed

// Creates one folder; true when it exists as a folder afterwards.
bool MakeDirectory(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool MakeDirectories(const std::string& path);

bool RemoveFile(const std::string& path);
bool RemoveEmptyDirectory(const std::string& path);
// Removes a folder with everything below it; links are removed, not followed.
bool RemoveTree(const std::string& path);
// Renames (moves) within one file system, replacing a target file.
bool RenamePath(const std::string& from, const std::string& to);
// Copies a regular file's bytes to `to` through WriteFileAtomic; the copy
// keeps the source's permission bits.
bool CopyFileBytes(const std::string& from, const std::string& to);
bool SetFileMode(const std::string& path, unsigned mode);

struct FileInfo {
    bool isDirectory = false;
    bool isRegular = false;
    std::uint64_t size = 0;
    std::int64_t modifiedUnixSeconds = 0;
    unsigned mode = 0;
};
bool GetFileInfo(const std::string& path, FileInfo& out);  // follows links

struct DirEntry {
    std::string name;
    bool isDirectory = false;  // follows links
    bool isRegular = false;    // follows links
    bool isSymlink = false;    // the entry itself is a symbolic link
    std::uint64_t size = 0;
    std::int64_t modifiedUnixSeconds = 0;
};

// Lists a folder's entries sorted by name (byte order), never "." or "..".
// Names beginning with "." are the hidden entries of this design and are
// left out unless `includeHidden`. False when the folder cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirEntry>& out, bool includeHidden = false);

// Absolute current folder, without a trailing '/' (except "/").
std::string CurrentDirectory();

// Fault injection for failure tests: the next `count` calls of `op` fail as
// if the system had refused them. Unnamed: the next `count` writes find no
// unnamed files, as on a file system without them, and use named temporaries.
// Flush: the next `count` flushes of a written file's data fail, as on a disk
// that reports an I/O error. Never used outside tests. A new kind goes
// last and becomes the one that sizes the fault table in fs.cpp.
enum class FileOp { Read, Write, Append, MakeDir, Remove, Rename, List, Copy, Unnamed, Flush };
void InjectFileFault(FileOp op, int count);
void ClearFileFaults();
// Crash tests: the process ends at once (_exit with kDurableWriteExitCode)
// when its `k`-th durable write from now begins, as if it had been killed
// between two writes. 0 turns it off. Never used outside tests.
constexpr int kDurableWriteExitCode = 86;
void ExitAtDurableWrite(int k);
// The durable writes this process has begun, for benchmarks that report them.
std::uint64_t DurableWriteCount();

}  // namespace mardotel::platform
