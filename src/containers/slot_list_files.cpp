// The slot list's files (text form and lines) and folder listings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/detail/container_file.h"
#include "containers/detail/error_probe.h"
#include "containers/slot_list.h"
#include "platform/fs.h"
#include "platform/wildcard.h"

namespace mardotel::containers {
namespace {

// A trailing ".*" also matches names without an extension ("*.*" is every
// file), as the system's file search does.
bool FileNameMatches(std::string_view pattern, std::string_view name) {
    // An empty pattern accepts every name without calling the matcher.
    if (pattern.empty()) return true;
    if (platform::WildcardMatch(pattern, name, true)) return true;
    // Second try for a trailing ".*". With pattern "data.*" and name "data", the name has no dot,
    // so the cut pattern "data" is matched against it and succeeds. A name containing any dot gets
    // no second try.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos && platform::WildcardMatch(pattern.substr(0, pattern.size() - 2), name, true);
}

// Shared body of both folder listings. The handle is checked before anything is touched, so a bad
// handle changes no list. The list is then emptied, so a folder that cannot be listed leaves it
// empty without raising.
void ListFolder(Handle list, const std::string& folder, std::string_view pattern, bool withPaths, const char* op) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError(op, kErrBadHandle);
        return;
    }
    SlotStrListClear(list);
    // Trailing separators of either kind are dropped and one '/' is appended, so "logs//" gives
    // "logs/".
    std::string base = folder;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    base += '/';
    // A pattern may name a subfolder of the folder; its last part matches names.
    std::string searched = base;
    std::string_view namePattern = pattern;
    if (std::size_t slash = pattern.find_last_of("/\\"); slash != std::string_view::npos) {
        searched += pattern.substr(0, slash);
        namePattern = pattern.substr(slash + 1);
    }
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(searched, entries)) return;  // nothing found
    for (const platform::DirEntry& e : entries) {
        // Entries that are not regular files, or that are folders, are skipped before any name
        // matching.
        if (!e.isRegular || e.isDirectory || !FileNameMatches(namePattern, e.name)) continue;
        // A refused add raises 158 and leaves the count as it was. Comparing counts detects this
        // and stops, keeping the names added so far.
        std::int32_t before = SlotStrListCount(list);
        SlotStrListAdd(list, withPaths ? base + e.name : e.name);
        if (SlotStrListCount(list) == before) return;  // refused; 158 stands
    }
}

}  // namespace

void SlotStrListSave(Handle list, const std::string& path) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListSave", kErrBadHandle);
        return;
    }
    if (!detail::SaveWholeFile(path, SlotStrListToText(list))) RaiseLibError("SlotStrListSave", kErrFile);
}

void SlotStrListLoad(Handle list, const std::string& path) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListLoad", kErrBadHandle);
        return;
    }
    std::string data;
    // Any error raised while reading the text in, whether a malformed form or refused memory, is
    // followed by 154. The list keeps its items either way, because the text form is read all or
    // nothing.
    if (!detail::LoadWholeFileCreating(path, data) ||
        detail::RaisedBy([&] { SlotStrListFromText(list, data); }) != 0) {
        RaiseLibError("SlotStrListLoad", kErrFile);
    }
}

void SlotStrListLoadLines(Handle list, const std::string& path) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListLoadLines", kErrBadHandle);
        return;
    }
    // The list is emptied before reading, so a file that cannot be read leaves an empty list and
    // 154.
    SlotStrListClear(list);
    std::string data;
    if (platform::ReadFileBytes(path, data) != platform::ReadResult::Ok) {
        RaiseLibError("SlotStrListLoadLines", kErrFile);
        return;
    }
    std::string_view text = data;
    if (std::size_t eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at the first CR or LF; then one CR and then one LF are skipped. So "a" CR LF
        // "b" and "a" LF "b" both give a and b, two LFs in a row give an empty item between, and a
        // final line break adds no empty item.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::int32_t before = SlotStrListCount(list);
        SlotStrListAdd(list, text.substr(pos, end - pos));
        // A refused add is reported as 154 after its 158, and the lines read so far stay.
        if (SlotStrListCount(list) == before) {
            RaiseLibError("SlotStrListLoadLines", kErrFile);
            return;
        }
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

void SlotStrListSaveLines(Handle list, const std::string& path) {
    if (SlotStrListIsValid(list) == 0) {
        RaiseLibError("SlotStrListSaveLines", kErrBadHandle);
        return;
    }
    // Each item is followed by CR LF, so an empty list saves as an empty file.
    if (!detail::SaveWholeFile(path, SlotStrListJoinLines(list))) RaiseLibError("SlotStrListSaveLines", kErrFile);
}

void SlotStrListFromFolder(Handle list, const std::string& folder, std::string_view pattern) {
    ListFolder(list, folder, pattern, false, "SlotStrListFromFolder");
}

void SlotStrListFromFolderPaths(Handle list, const std::string& folder, std::string_view pattern) {
    ListFolder(list, folder, pattern, true, "SlotStrListFromFolderPaths");
}

}  // namespace mardotel::containers
