#include "workspace/text_file.h"

#include "base/parent_folder.h"
#include "platform/exclusive_dir.h"
#include "platform/fs.h"
#include "workspace/path_util.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

bool EnsureFolder(std::string_view folder) {
    std::string trimmed = Trim(folder);
    if (IsDriveRoot(trimmed)) return true;
    std::string path = TrimTrailingBackslashes(trimmed);
    if (path.empty()) return false;
    if (FolderExists(path)) return true;
    std::string parent = GetParentFolder(path);
    if (!parent.empty() && UpperAscii(parent) != UpperAscii(path) && !FolderExists(parent)) {
        if (!EnsureFolder(parent)) return false;
    }
    platform::MakeDirectory(path);
    return FolderExists(path);
}

bool EnsureParentFolder(std::string_view path) {
    if (path.find('/') == std::string_view::npos) return true;
    const std::string_view folder = base::ParentFolder(path);
    return folder == "/" || EnsureFolder(folder);
}

std::string NormalizeReadText(std::string_view bytes) {
    // A CR ends a line (a LF right after it belongs to the same break), a lone
    // LF stays inside its line, byte 26 ends the file; every line is given a
    // CR LF and the trailing breaks are removed at the end.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32 + 2);
    size_t i = 0;
    const size_t n = bytes.size();
    bool pendingLine = false;
    while (i < n) {
        char c = bytes[i];
        if (c == '\x1a') break;
        if (c == '\r') {
            out += "\r\n";
            pendingLine = false;
            ++i;
            if (i < n && bytes[i] == '\n') ++i;
            continue;
        }
        out += c;
        pendingLine = true;
        ++i;
    }
    if (pendingLine) out += "\r\n";
    return TrimTrailingNewlines(out);
}

TextReadStatus ReadTextFileChecked(std::string_view path, std::string& text) {
    text.clear();
    std::string p(path);
    if (p.empty()) return TextReadStatus::Missing;
    std::string bytes;
    switch (platform::ReadFileBytes(p, bytes)) {
        case platform::ReadResult::Ok:
            text = NormalizeReadText(bytes);
            return TextReadStatus::Ok;
        case platform::ReadResult::Missing:
            return TextReadStatus::Missing;
        case platform::ReadResult::Failed:
            break;
    }
    return TextReadStatus::Unreadable;
}

std::string ReadTextFile(std::string_view path) {
    if (!FileExists(path)) return {};
    std::string text;
    ReadTextFileChecked(path, text);
    return text;
}

namespace {

// Byte 26 ends a text file for the reader (see NormalizeReadText), so a value
// holding one would cost every later line at the next read, and the next save
// would make the loss permanent. The system's own text files never hold one:
// it becomes a blank.
std::string FoldEndOfFileBytes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\x1a') c = ' ';
    return out;
}

// Whether the path's last part is empty, "." or "..": such a path names a
// folder, never a file.
bool NamesFolder(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
}

// The folders of `path`, made when missing; false, with nothing made, when the
// path is empty or names a folder, and false when a folder cannot be made.
bool PrepareTextFilePath(const std::string& path) {
    return !path.empty() && !NamesFolder(path) && EnsureParentFolder(path);
}

}  // namespace

bool WriteTextFileWithMode(std::string_view path, std::string_view text, unsigned fileMode) {
    std::string p(path);
    return PrepareTextFilePath(p) && platform::WriteFileAtomicWithMode(p, FoldEndOfFileBytes(text), fileMode);
}

bool WriteTextFile(std::string_view path, std::string_view text) {
    std::string p(path);
    if (!PrepareTextFilePath(p)) return false;
    // Large lists seldom hold the byte: they are written without a copy then.
    if (text.find('\x1a') == std::string_view::npos) return platform::WriteFileAtomic(p, text);
    return platform::WriteFileAtomic(p, FoldEndOfFileBytes(text));
}

bool WriteTextFileIfChanged(std::string_view path, std::string_view text) {
    std::string p(path);
    std::string bytes;
    if (!NamesFolder(p) && platform::ReadFileBytes(p, bytes) == platform::ReadResult::Ok &&
        bytes == FoldEndOfFileBytes(text))
        return true;
    return WriteTextFile(path, text);
}

bool WriteTextFileOrSay(std::string_view path, std::string_view text, std::string& message) {
    if (WriteTextFile(path, text)) return true;
    message = "Could not write " + std::string(path) + ".";
    return false;
}

bool CopyTextFile(std::string_view source, std::string_view target) {
    if (source.empty() || target.empty() || !FileExists(source)) return false;
    std::string text;
    // An unreadable source must not produce an empty copy.
    if (ReadTextFileChecked(source, text) != TextReadStatus::Ok) return false;
    return WriteTextFile(target, text);
}

std::string CreateFreshFolder(const std::string& base) {
    constexpr int kMaxSuffix = 10000;
    if (base.empty() || !EnsureParentFolder(base)) return {};
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
        switch (platform::CreateDirectoryExclusive(candidate)) {
            case platform::CreateDirResult::Created: return candidate;
            case platform::CreateDirResult::AlreadyExists: continue;
            case platform::CreateDirResult::Failed: return {};
        }
    }
    return {};
}

bool DeleteFileIfExists(std::string_view path) {
    if (path.empty()) return false;
    std::string p(path);
    if (FileExists(p)) platform::RemoveFile(Trim(p));
    return !FileExists(p);
}

}  // namespace mardotel::workspace
