/*
 * Lexical helpers for '/'-separated paths, plus a few probes of the disk. Each routine trims its
 * input and then works on the text alone. The exceptions are GetFullPath, which anchors a relative
 * path at the current directory, and GetPathAttributes, FileExists and FolderExists, which ask the
 * platform layer. A path made only of separators counts as the root, and a blank path never
 * reaches the file system.
 */
#include "workspace/path_util.h"

#include <vector>

#include "platform/fs.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// True only for a non-empty run of '/', so "/" and "///" count as roots and "" does not.
bool AllSeparators(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c != '/') return false;
    return true;
}

}  // namespace

std::string TrimTrailingBackslashes(std::string_view path) {
    std::string t = Trim(path);
    while (!t.empty() && t.back() == '/') t.pop_back();
    return t;
}

bool IsDriveRoot(std::string_view path) { return AllSeparators(Trim(path)); }

// Traced: "/a/b/" gives "/a", "/a" gives "/", "a//b" gives "a", "//" gives "/", and a blank path
// gives "".
std::string GetParentFolder(std::string_view path) {
    std::string trimmed = Trim(path);
    if (AllSeparators(trimmed)) return "/";
    std::string t = TrimTrailingBackslashes(trimmed);
    if (t.empty()) return t;
    size_t pos = t.find_last_of('/');
    if (pos == std::string::npos) return t;  // no separator: unchanged (EnsureFolder's stop)
    std::string parent = t.substr(0, pos);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    if (parent.empty()) return "/";
    return parent;
}

std::string GetFileNamePart(std::string_view path) {
    std::string t = Trim(path);
    size_t pos = t.find_last_of('/');
    return pos == std::string::npos ? t : t.substr(pos + 1);
}

std::string GetFullPath(std::string_view path) {
    std::string t = Trim(path);
    if (t.empty()) return t;
    std::string absolute = t[0] == '/' ? t : platform::CurrentDirectory() + "/" + t;
    std::vector<std::string> parts;
    size_t i = 0;
    // Using "<=" lets the piece after the last '/' be taken with j set to the size. An empty piece
    // from "//" or from a trailing '/' is skipped. Example: "/a/./b/../c/" leaves the parts a and
    // c, giving "/a/c". "/.." gives "/" because ".." at the top is dropped.
    while (i <= absolute.size()) {
        size_t j = absolute.find('/', i);
        if (j == std::string::npos) j = absolute.size();
        std::string part = absolute.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    if (parts.empty()) return "/";
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out;
}

// Bytes other than ASCII letters, digits, '_' and '-' become '_', runs of '_' shrink to one, and
// outer '_' are cut. So "My App!!" gives "My_App", and a name that keeps nothing gives "Project".
std::string SanitizeFolderName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                    c == '-';
        out += keep ? ch : '_';
    }
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out)
        if (!(c == '_' && !collapsed.empty() && collapsed.back() == '_')) collapsed += c;
    size_t b = 0, e = collapsed.size();
    while (b < e && collapsed[b] == '_') ++b;
    while (e > b && collapsed[e - 1] == '_') --e;
    std::string result = collapsed.substr(b, e - b);
    return result.empty() ? "Project" : result;
}

int GetPathAttributes(std::string_view path) {
    std::string t = Trim(path);
    if (t.empty()) return kInvalidAttributes;
    platform::FileInfo info;
    if (!platform::GetFileInfo(t, info)) return kInvalidAttributes;
    int attrs = info.isDirectory ? kAttributeFolder : kAttributeArchive;
    // Read-only only when none of the 0222 bits is set in the mode; any one of them keeps the flag
    // off.
    if ((info.mode & 0222) == 0) attrs |= kAttributeReadOnly;
    return attrs;
}

bool FileExists(std::string_view path) {
    std::string t = Trim(path);
    return !t.empty() && platform::IsRegularFile(t);
}

bool FolderExists(std::string_view path) {
    std::string t = Trim(path);
    return !t.empty() && platform::IsDirectory(t);
}

}  // namespace mardotel::workspace
