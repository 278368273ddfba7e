/*
 * Turns the paths and commands a model writes into paths under the project root, and repairs the
 * usual ways those names come out mangled. ResolvePathUnderRoot and IsPathInAllowedRoots decide
 * where a path lands and whether it may be touched. RepairToolPath tries a chain of guesses, each
 * checked against files that exist, using the folder search helpers. RepairCommandPaths rewrites
 * whole command text, and CheckToolPathShape rejects bad path shapes outright; no state is kept
 * between calls.
 */
#include "tool_bridge/tool_paths.h"

#include <vector>

#include "platform/canonical_path.h"
#include "platform/fs.h"
#include "workspace/cycle_record.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;
using platform::PathStyle;

namespace {

const PathStyle& Native() { return PathStyle::Native(); }

std::string Key(std::string_view text) { return ws::NormalizeMatchKey(text); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Trimmed, native separators, no trailing separator.
std::string NormalizeFolder(std::string_view folder) {
    return Native().WithoutTrailingSeparators(Native().WithSeparators(ws::Trim(folder)));
}

std::string JoinRelative(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : Native().Join(folder, name);
}

// The names of the folder's files (not folders), in listing order.
std::vector<std::string> ListFileNames(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    std::vector<std::string> names;
    if (!platform::ListDirectory(folder, entries)) return names;
    for (const platform::DirEntry& e : entries)
        if (!e.isDirectory) names.push_back(e.name);
    return names;
}

// The names of the folder's subfolders (links to folders too), in listing
// order.
std::vector<std::string> ListSubfolders(std::string_view folder) {
    std::vector<platform::DirEntry> entries;
    std::vector<std::string> names;
    if (platform::ListDirectory(Native().WithoutTrailingSeparators(folder), entries))
        for (const platform::DirEntry& e : entries)
            if (e.isDirectory) names.push_back(e.name);
    return names;
}

// An empty prefix never matches; otherwise an empty folder key would prefix every name.
bool HasKeyPrefix(std::string_view key, std::string_view prefix) {
    return !prefix.empty() && key.size() >= prefix.size() && key.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Any .. anywhere, even inside a name, gives an empty result. An absolute path comes back
// unchanged and is not checked against the root here; IsPathInAllowedRoots does that. A relative
// path is joined to root.
std::string ResolvePathUnderRoot(std::string_view path, std::string_view root, const PathStyle& style) {
    const std::string p = style.WithSeparators(ws::Trim(path));
    if (p.empty() || Contains(p, "..")) return {};
    if (style.IsAbsolute(p)) return p;
    return style.Join(root, p);
}

// Allowed are the project root and the current cycle's evidence folder, and the path must lie
// strictly below one of them.
bool IsPathInAllowedRoots(std::string_view absolutePath, std::string_view root, const PathStyle& style) {
    const std::string path = ws::Trim(absolutePath);
    if (path.empty()) return false;
    for (const std::string& folder : {ws::Trim(root), ws::Trim(ws::GetCycleExecutionEvidenceFolder())}) {
        // A blank folder would make the bare separator a prefix of every
        // absolute path.
        if (folder.empty()) continue;
        // The separator is appended so that root /p does not admit /p2/x, and so that the root
        // itself, with no separator after it, is not inside.
        std::string prefix = folder;
        if (prefix.back() != style.Separator()) prefix += style.Separator();
        if (!style.HasPrefix(path, prefix)) continue;
        // POSIX styles must also pass IsCanonicallyWithin; other styles accept on the prefix
        // alone.
        if (!style.IsPosix() || platform::IsCanonicallyWithin(path, folder)) return true;
    }
    return false;
}

bool IsExistingPathUnderRoot(std::string_view path, std::string_view root, bool foldersAllowed) {
    const std::string resolved = ResolvePathUnderRoot(path, root);
    if (ws::IsBlank(resolved) || !IsPathInAllowedRoots(resolved, root)) return false;
    return platform::IsRegularFile(resolved) || (foldersAllowed && platform::IsDirectory(resolved));
}

// Trailing separators are dropped first, so a/b/ gives b; with no separator, the whole trimmed
// path comes back.
std::string GetPathLeafName(std::string_view path, const PathStyle& style) {
    const std::string p = style.WithoutTrailingSeparators(style.WithSeparators(ws::Trim(path)));
    const size_t at = p.find_last_of(style.Separator());
    return at == std::string::npos ? p : p.substr(at + 1);
}

std::string FindSimilarFileInFolder(std::string_view folder, std::string_view wantedName, std::string_view root) {
    const std::string dir = NormalizeFolder(folder);
    const std::string wanted = ws::Trim(wantedName);
    // Names of five characters or fewer are too short to match on, so a.txt finds nothing.
    if (wanted.size() <= 5) return {};
    const std::string resolved = ResolvePathUnderRoot(dir, root);
    if (resolved.empty() || !platform::IsDirectory(resolved)) return {};
    const std::string w = Key(wanted);
    // A name made only of ignored characters has an empty key, which every
    // other key would end with.
    if (w.empty()) return {};
    for (const std::string& name : ListFileNames(resolved)) {
        const std::string k = Key(name);
        // The first file in listing order wins if its key equals the wanted key, ends with it, or
        // is its ending. The result is dir joined with the real name, so it stays relative like
        // dir.
        if (!k.empty() && (k == w || w.ends_with(k) || k.ends_with(w))) return JoinRelative(dir, name);
    }
    return {};
}

// The suffix is compared case-insensitively over ASCII. No match or several matches give empty, so
// a guess is made only when exactly one file fits.
std::string FindUniqueFileWithSuffix(std::string_view folder, std::string_view suffix, std::string_view root) {
    const std::string dir = NormalizeFolder(folder);
    const std::string resolved = ResolvePathUnderRoot(dir, root);
    if (resolved.empty()) return {};
    const std::string upperSuffix = ws::UpperAscii(suffix);
    std::string found;
    int count = 0;
    for (const std::string& name : ListFileNames(resolved)) {
        if (!ws::UpperAscii(name).ends_with(upperSuffix)) continue;
        found = name;
        ++count;
    }
    return count == 1 ? JoinRelative(dir, found) : std::string();
}

// Checks a folder's files before its subfolders, skips linked folders, and stops once matchCount
// reaches limit. foundPath keeps the last match relative to root, and files whose full path does
// not start with root are ignored.
void SearchFileInTree(std::string_view folder, std::string_view root, std::string_view wantedName,
                      std::string& foundPath, int& matchCount, int limit) {
    if (matchCount >= limit) return;
    const std::string dir = Native().WithoutTrailingSeparators(folder);
    if (!platform::IsDirectory(dir)) return;
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(dir, entries)) return;
    const std::string prefix = Native().WithoutTrailingSeparators(root) + Native().Separator();
    const std::string wanted = Key(wantedName);
    std::vector<std::string> subfolders;
    for (const platform::DirEntry& e : entries) {
        if (e.isDirectory) {
            // A linked folder may lead out of the project or back into it.
            if (!e.isSymlink) subfolders.push_back(Native().Join(dir, e.name));
            continue;
        }
        if (Key(e.name) != wanted) continue;
        const std::string full = Native().Join(dir, e.name);
        if (!Native().HasPrefix(full, prefix)) continue;
        foundPath = full.substr(prefix.size());
        if (++matchCount >= limit) break;
    }
    for (const std::string& sub : subfolders) {
        if (matchCount >= limit) break;
        SearchFileInTree(sub, root, wantedName, foundPath, matchCount, limit);
    }
}

std::string FindUniqueFileInTree(std::string_view fileName, std::string_view root) {
    const std::string name = ws::Trim(fileName);
    if (name.size() <= 4) return {};
    std::string found;
    int count = 0;
    // A limit of 2 is enough to tell one match from several without walking the rest of the tree.
    SearchFileInTree(root, root, name, found, count, 2);
    return count == 1 ? found : std::string();
}

// Tries the part after the last underscore, so v4_acceptance.cmd is searched as acceptance.cmd; a
// part of four characters or fewer is not tried.
std::string FindFileByUnderscoreSuffix(std::string_view fileName, std::string_view root) {
    const std::string name = ws::Trim(fileName);
    const size_t at = name.find_last_of('_');
    if (at == std::string::npos) return {};
    const std::string part = name.substr(at + 1);
    return part.size() > 4 ? FindUniqueFileInTree(part, root) : std::string();
}

// Returns the path itself when it already names an existing file under the root, otherwise the
// first guess that checks out, or empty. Guesses are relative to the root.
std::string RepairToolPath(std::string_view path, std::string_view root, bool foldersAllowed) {
    const std::string p = Native().WithSeparators(ws::Trim(path));
    if (p.empty()) return {};
    if (IsExistingPathUnderRoot(p, root, foldersAllowed)) return p;
    if (Contains(p, "..") || Native().IsAbsolute(p)) return {};
    const std::string buildResult = Native().Join("Build", "result.txt");
    // A bare result.txt is taken as Build/result.txt when that file exists.
    if (Key(p) == Key("result.txt") && IsExistingPathUnderRoot(buildResult, root, false)) return buildResult;

    const char sep = Native().Separator();
    const size_t lastSep = p.find_last_of(sep);
    if (lastSep == std::string::npos) {
        // A bare name run together with a folder name.
        const std::string pathKey = Key(p);
        for (const std::string& folder : ListSubfolders(root)) {
            const std::string s = Key(folder);
            if (s.empty() || s.size() >= pathKey.size() || !HasKeyPrefix(pathKey, s)) continue;
            // The folder is cut off by its raw length, and cut again if repeated, so with folder
            // Build both Buildresult.txt and BuildBuildresult.txt give result.txt. The exact file
            // is tried before a similar one.
            std::string rest = p.size() > folder.size() ? p.substr(folder.size()) : std::string();
            if (HasKeyPrefix(Key(rest), s)) rest = rest.size() > folder.size() ? rest.substr(folder.size()) : "";
            const std::string candidate = Native().Join(folder, rest);
            if (IsExistingPathUnderRoot(candidate, root, false)) return candidate;
            std::string similar = FindSimilarFileInFolder(folder, rest, root);
            if (!similar.empty()) return similar;
        }
        return {};
    }

    const std::string dir = p.substr(0, lastSep);
    const std::string leaf = p.substr(lastSep + 1);
    const std::string last = GetPathLeafName(dir);
    // For example, Build/Buildresult.txt becomes Build/result.txt when that file exists, or else a
    // similar name in Build.
    if (!last.empty() && HasKeyPrefix(Key(leaf), Key(last))) {
        // The folder name repeated in the file name.
        const std::string rest = leaf.size() > last.size() ? leaf.substr(last.size()) : std::string();
        const std::string candidate = Native().Join(dir, rest);
        if (IsExistingPathUnderRoot(candidate, root, false)) return candidate;
        std::string similar = FindSimilarFileInFolder(dir, rest, root);
        if (!similar.empty()) return similar;
    }
    std::string result = FindSimilarFileInFolder(dir, leaf, root);
    if (!result.empty()) return result;
    if (ws::UpperAscii(leaf).ends_with(".LOG")) result = FindUniqueFileWithSuffix(dir, ".log", root);
    // Only when folders are not wanted is the whole tree searched for the leaf, then for its
    // underscore suffix; a tree match replaces the .log guess.
    if (!foldersAllowed) {
        std::string found = FindUniqueFileInTree(leaf, root);
        if (found.empty()) found = FindFileByUnderscoreSuffix(leaf, root);
        if (!found.empty()) result = found;
    }
    return result;
}

std::string ListSubfolderNames(std::string_view folder) { return base::JoinLines(ListSubfolders(folder)); }

std::string RepairCommandPaths(std::string_view command, std::string_view root) {
    const PathStyle& style = Native();
    // A backspace character in the command becomes the two characters backslash and b again.
    std::string text = ws::ReplaceText(command, std::string(1, '\b'), "\\b");

    const std::string rootFolder = style.WithoutTrailingSeparators(root);
    // These rewrites apply only when build/trevikc.exe exists under the root, and their targets
    // are converted to native separators.
    if (platform::IsRegularFile(style.Join(style.Join(rootFolder, "build"), "trevikc.exe"))) {
        // The model's names as written; the real binary in native separators.
        const struct {
            const char* from;
            const char* to;
        } trevik[] = {{".\\build\\Debug\\trevik.exe", ".\\build\\trevikc.exe"},
                      {".\\buildDebugtrevik.exe", ".\\build\\trevikc.exe"},
                      {"buildDebugtrevik.exe", "build\\trevikc.exe"},
                      {"build\\Debug\\trevik.exe", "build\\trevikc.exe"},
                      {"build/Debug/trevik.exe", "build\\trevikc.exe"}};
        for (const auto& r : trevik) text = ws::ReplaceText(text, r.from, style.WithSeparators(r.to));
    }
    // Only the exact form 2>&1 | tee is turned into a redirect; a pipe to tee written any other
    // way is left in place.
    if (Contains(text, " | tee ")) text = ws::ReplaceText(text, "2>&1 | tee ", "> ");

    for (const std::string& folder : ListSubfolders(rootFolder)) {
        if (folder.empty()) continue;
        for (const std::string& file : ListFileNames(style.Join(rootFolder, folder))) {
            const std::string right = style.Join(folder, file);
            const std::string runTogether = folder + file;
            // With folder tools and file run.cmd, the forms tools/toolsrun.cmd,
            // tools\toolsrun.cmd, toolstoolsrun.cmd and toolsrun.cmd all become the joined
            // tools/run.cmd. The longer forms come first so that replacing the bare run-together
            // form cannot split them.
            for (const std::string& wrong : {folder + "/" + runTogether, folder + "\\" + runTogether,
                                             folder + runTogether, runTogether})
                text = ws::ReplaceText(text, wrong, right);
            // Covers the form that lost both the separator and the file's first character, tools
            // plus un.cmd; one-character files are skipped, since the bare folder name would
            // otherwise be replaced.
            if (file.size() > 1) text = ws::ReplaceText(text, folder + file.substr(1), right);
            // The other separator, where the program's is '/'.
            if (style.IsPosix()) text = ws::ReplaceText(text, folder + "\\" + file, right);
        }
    }
    return text;
}

bool CheckToolPathShape(std::string_view path, std::string& message) {
    message.clear();
    const std::string trimmed = ws::Trim(path);
    const std::string upper = ws::UpperAscii(trimmed);
    const struct {
        const char* folder;
        const char* text;
    } folders[] = {{"REPORTS", "Path rejected: reports output is missing a path separator: "},
                   {"TOOLS", "Path rejected: tools path is missing a path separator: "},
                   {"OVERLAYS", "Path rejected: overlays path is missing a path separator: "}};
    for (const auto& f : folders) {
        const std::string_view name = f.folder;
        // The test is case-insensitive: reportsx.md or TOOLSrun.cmd is rejected, while reports
        // alone or reports/x.md passes.
        if (upper.starts_with(name) && upper.size() > name.size() && upper[name.size()] != '\\' &&
            upper[name.size()] != '/') {
            message = f.text + trimmed;
            return false;
        }
    }
    // A bare name containing VERIFY_ARTIFACTS with a .ps1, .cmd or .bat ending is rejected; on
    // success message stays empty.
    if (!Contains(trimmed, "\\") && !Contains(trimmed, "/") && Contains(upper, "VERIFY_ARTIFACTS") &&
        (upper.ends_with(".PS1") || upper.ends_with(".CMD") || upper.ends_with(".BAT"))) {
        message = "Path rejected: generic root-level verification helper is not allowed for this task: " + trimmed;
        return false;
    }
    return true;
}

}  // namespace mardotel::tool_bridge
