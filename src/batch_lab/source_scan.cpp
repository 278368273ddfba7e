#include "batch_lab/source_scan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_words.h"
#include "base/text.h"
#include "batch_lab/rule_lists.h"
#include "platform/folder_walk.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

constexpr std::size_t kLongestListedPath = 511;  // the width of SourcePath, less one
constexpr int kMostItems = 999999;

bool ListsCanHold(const std::string& path) {
    // Two memchr scans: find_first_of would test every byte against the set.
    return path.size() <= kLongestListedPath && path.find('\r') == std::string::npos &&
           path.find('\n') == std::string::npos;
}

// What a walk of the source left out, by reason, in the order met.
struct LeftOutEntries {
    std::vector<std::string> outside, broken, notRegular, unlisted;
    int Count() const {
        return static_cast<int>(outside.size() + broken.size() + notRegular.size() + unlisted.size());
    }
};

// Walks the folder as the listing does, handing each path the lists can hold
// with its size to `take` (which may stop the walk) and noting the others.
// Links that resolve outside the folder are never listed or entered: a
// downloaded tree can point at any file of the user's.
bool WalkSourceFiles(std::string_view folder, bool recursive, bool includeHidden,
                     const std::function<bool(const std::string&, std::int64_t)>& take, LeftOutEntries& leftOut) {
    const std::string root = TrimFolderPath(folder);
    if (!ws::FolderExists(root)) return true;
    platform::FolderWalkOptions options;
    options.recursive = recursive;
    options.includeHidden = includeHidden;
    options.enterFolderLinks = true;
    options.keepLinksInsideRoot = true;
    options.skipFolderName = ws::GetSidecarFolderName();
    return platform::WalkFolderFiles(
        root, options,
        [&](const std::string& path, std::uint64_t size) {
            if (ListsCanHold(path))
                return take(path, static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)));
            leftOut.unlisted.push_back(path);
            return true;
        },
        [&](const std::string& path, platform::WalkLeftOut why) {
            switch (why) {
                case platform::WalkLeftOut::LinkOutsideRoot: leftOut.outside.push_back(path); break;
                case platform::WalkLeftOut::BrokenLink: leftOut.broken.push_back(path); break;
                case platform::WalkLeftOut::NotRegular: leftOut.notRegular.push_back(path); break;
            }
        });
}

// A left-out path as the message shows it: below the source, line breaks
// written as \r and \n, a long one cut in its middle.
std::string ShownPath(std::string_view source, const std::string& path) {
    constexpr std::size_t kLongest = 80;
    std::string shown;
    for (char c : GetRelativeItemPath(source, path)) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else shown += c;
    }
    if (shown.size() > kLongest) shown = shown.substr(0, kLongest / 2 - 2) + "..." + shown.substr(shown.size() - kLongest / 2 + 1);
    return shown;
}

// "1 broken link (a.txt)", naming the first few of a kind.
void DescribeKind(std::string& text, std::string_view source, std::vector<std::string> paths, const char* one,
                  const char* many) {
    constexpr std::size_t kNamed = 5;
    if (paths.empty()) return;
    std::sort(paths.begin(), paths.end());
    if (!text.empty()) text += "; ";
    text += std::to_string(paths.size()) + " " + (paths.size() == 1 ? one : many) + " (";
    for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) text += (i ? ", " : "") + ShownPath(source, paths[i]);
    if (paths.size() > kNamed) text += ", and " + std::to_string(paths.size() - kNamed) + " more";
    text += ")";
}

// The sentence of the scan's message on what it left out; empty when nothing.
std::string DescribeLeftOut(std::string_view source, const LeftOutEntries& leftOut) {
    std::string kinds;
    DescribeKind(kinds, source, leftOut.outside, "link to outside the source folder",
                 "links to outside the source folder");
    DescribeKind(kinds, source, leftOut.broken, "broken link", "broken links");
    DescribeKind(kinds, source, leftOut.notRegular, "entry that is not a regular file",
                 "entries that are not regular files");
    DescribeKind(kinds, source, leftOut.unlisted, "path longer than 511 bytes or holding a line break",
                 "paths longer than 511 bytes or holding a line break");
    if (kinds.empty()) return {};
    return "Left out " + std::to_string(leftOut.Count()) + (leftOut.Count() == 1 ? " entry: " : " entries: ") + kinds + ".";
}

std::string FormatItemId(long long number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return "ITEM_" + digits;
}

long long ItemNumber(std::string_view id) {
    const std::string trimmed = ws::Trim(id);
    if (trimmed.size() < 5 || ws::UpperAscii(trimmed.substr(0, 5)) != "ITEM_") return 0;
    return ws::LeadingNumber(trimmed.substr(5));
}

// New items whose positional identifier an earlier item kept take the next
// number above every identifier in use, so no two items share an artifact
// folder.
void KeepItemIdsDistinct(std::vector<BatchItem>& items, const std::vector<bool>& carried) {
    std::unordered_set<std::string> held;
    long long greatest = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        greatest = std::max(greatest, ItemNumber(items[i].ItemID.str()));
        if (carried[i]) held.insert(ws::UpperAscii(ws::Trim(items[i].ItemID.str())));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (carried[i] || held.count(ws::UpperAscii(ws::Trim(items[i].ItemID.str()))) == 0) continue;
        items[i].ItemID = FormatItemId(++greatest);
    }
}

}  // namespace

namespace {

// A path trimmed of blanks and of trailing separators, as TrimFolderPath
// and TrimTrailingBackslashes do, without a copy.
std::string_view TrimmedPathView(std::string_view path) {
    path = base::TrimBlanks(path);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (base::LowerAsciiChar(a[i]) != base::LowerAsciiChar(b[i])) return false;
    return true;
}

}  // namespace

std::string GetRelativeItemPath(std::string_view sourceFolder, std::string_view path) {
    // Called once per listed file: views only, one copy for the result.
    std::string_view folder = TrimmedPathView(sourceFolder);
    if (folder.empty() && !base::IsBlank(sourceFolder)) folder = "/";
    const std::string_view full = TrimmedPathView(base::TrimBlanks(path));
    if (!folder.empty()) {
        // Below the folder means after the folder and a separator: /a/bc is
        // not below /a/b.
        const size_t prefix = folder == "/" ? 1 : folder.size() + 1;
        if (full.size() > prefix && full[prefix - 1] == '/' &&
            SameIgnoringAsciiCase(full.substr(0, prefix - 1), folder.substr(0, prefix - 1)))
            return std::string(full.substr(prefix));
    }
    return ws::GetFileNamePart(full);
}

std::int64_t GetFileSizeBytes(std::string_view path) {
    std::uint64_t size = 0;
    if (!platform::ReadRegularFileSize(std::string(path), size)) return 0;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX));
}

bool MatchSourceRules(std::string_view path, std::string_view relativePath, std::string_view extension,
                      std::int64_t size) {
    const BatchRecord& b = Batch();
    if (!ws::IsBlank(b.IncludedExtensions) && !RuleListContains(b.IncludedExtensions, extension)) return false;
    if (!ws::IsBlank(b.ExcludedExtensions) && RuleListContains(b.ExcludedExtensions, extension)) return false;
    const size_t slash = path.rfind('/');
    const std::string_view fileName = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!ws::IsBlank(b.IncludeMasks) && !MatchAnyMask(b.IncludeMasks, relativePath) &&
        !MatchAnyMask(b.IncludeMasks, fileName))
        return false;
    if (!ws::IsBlank(b.ExcludeMasks) &&
        (MatchAnyMask(b.ExcludeMasks, relativePath) || MatchAnyMask(b.ExcludeMasks, fileName)))
        return false;
    if (b.MinSizeBytes > 0 && size < b.MinSizeBytes) return false;
    if (b.MaxSizeBytes > 0 && size > b.MaxSizeBytes) return false;
    return true;
}

void AppendListLine(std::string& list, std::string_view line) {
    // Only the first non-blank matters, so a long list is not walked again.
    if (list.find_first_not_of(' ') != std::string::npos) list += "\r\n";
    list += line;
}

void ListFilesRecursive(std::string_view folder, bool recursive, bool includeHidden, std::string& list,
                        int* leftOut, std::vector<std::int64_t>* sizes) {
    LeftOutEntries skipped;
    WalkSourceFiles(
        folder, recursive, includeHidden,
        [&](const std::string& path, std::int64_t size) {
            AppendListLine(list, path);
            if (sizes) sizes->push_back(size);
            return true;
        },
        skipped);
    if (leftOut) *leftOut += skipped.Count();
}

bool ScanBatchSource(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (ws::IsBlank(b.SourceFolder)) {
        message = "Choose a source folder first.";
        return false;
    }
    if (!ws::FolderExists(TrimFolderPath(b.SourceFolder.str()))) {
        message = "The source folder does not exist.";
        return false;
    }

    // The earlier items by relative path, the first of equals winning.
    std::vector<BatchItem>& earlier = BatchItems();
    // Keys are views of the earlier items' texts, which stay as they are
    // until the new items replace them after the walk.
    std::unordered_map<std::string_view, size_t> earlierByPath;
    earlierByPath.reserve(earlier.size());
    for (size_t i = 0; i < earlier.size(); ++i)
        earlierByPath.emplace(base::TrimBlanks(earlier[i].RelativePath.str()), i);

    std::vector<BatchItem> items;
    std::vector<bool> carried;
    const std::string now = ws::GetTimestamp();
    const std::string source = b.SourceFolder.str();
    bool tooMany = false;
    LeftOutEntries leftOut;
    WalkSourceFiles(
        source, b.Recursive != 0, b.IncludeHidden != 0,
        // The walk reads each size as it meets the file, as GetFileSizeBytes
        // would, without looking the path up again.
        [&](const std::string& path, std::int64_t size) {
            const std::string relative = GetRelativeItemPath(source, path);
            const std::string extension = ws::GetFileExtension(path);
            if (!MatchSourceRules(path, relative, extension, size)) return true;
            if (static_cast<int>(items.size()) == kMostItems) {
                tooMany = true;
                return false;
            }
            BatchItem item;
            InitBatchItem(item);
            item.ItemID = FormatItemId(static_cast<long long>(items.size()) + 1);
            item.SourcePath = path;
            item.RelativePath = relative;
            item.Extension = extension;
            item.FileSize = size;
            item.FilterStatus = kFilterKeep;
            item.FilterReason = "Included by source rules.";
            item.RunStatus = kRunPending;
            item.UpdatedAt = now;
            auto match = earlierByPath.find(base::TrimBlanks(item.RelativePath.str()));
            carried.push_back(match != earlierByPath.end());
            if (match != earlierByPath.end()) {
                const BatchItem& old = earlier[match->second];
                item.ItemID = old.ItemID;
                item.FilterStatus = old.FilterStatus;
                item.FilterReason = old.FilterReason;
                item.RunStatus = old.RunStatus;
                item.OutputPath = old.OutputPath;
                item.LastProvider = old.LastProvider;
                item.LastError = old.LastError;
                item.RetryCount = old.RetryCount;
            }
            items.push_back(std::move(item));
            return true;
        },
        leftOut);
    const std::string leftOutText = DescribeLeftOut(source, leftOut);
    if (!leftOutText.empty()) ws::AppLog("Batch scan | " + b.BatchID.str() + " | " + leftOutText);
    if (tooMany) {
        message = "The source folder holds more than 999999 matching files.";
        return false;
    }
    KeepItemIdsDistinct(items, carried);

    ClearBatchItems();
    BatchItems() = std::move(items);
    b.RawItemCount = BatchItemCount();
    b.LastSummary = "Scanned " + std::to_string(b.RawItemCount) + " files from " + source;
    b.LastError.clear();
    if (!SaveBatchLists(message)) return false;
    message = b.LastSummary.str();
    if (!leftOutText.empty()) message += "\r\n" + leftOutText;
    return true;
}

}  // namespace mardotel::batch_lab
