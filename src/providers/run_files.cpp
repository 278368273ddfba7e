#include "providers/run_files.h"

#include <cstdint>
#include <cstdio>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

using workspace::Trim;

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    auto unitAt = [&](size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    }
    if (i < bytes.size()) AppendUtf8(out, kReplacement);
    return out;
}

}  // namespace

std::string GetLowerFileExtension(std::string_view path) {
    std::string p = Trim(path);
    for (size_t i = p.size(); i-- > 0;) {
        char c = p[i];
        if (c == '/' || c == '\\') return {};
        if (c == '.') {
            std::string ext = p.substr(i);
            for (char& ch : ext) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            return ext;
        }
    }
    return {};
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string f = Trim(folder);
    if (f.empty()) return std::string(name);
    if (f.back() != '/') f += '/';
    return f + std::string(name);
}

bool MakeFolderIfMissing(std::string_view folder) {
    std::string f = Trim(folder);
    if (f.empty()) return false;
    if (platform::IsDirectory(f)) return true;
    return platform::MakeDirectory(f);
}

std::string SanitizeFileName(std::string_view name) {
    std::string s = Trim(name);
    if (s.empty()) return "run";
    for (char& c : s) {
        switch (c) {
            case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case ' ':
                c = '_';
                break;
            default:
                break;
        }
    }
    return s;
}

std::string MakeRunFolderName(std::string_view label) {
    platform::LocalTime t = platform::NowLocal();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%02d%02d%04d_%02d%02d%02d_%010u", t.month, t.day, t.year, t.hour, t.minute,
                  t.second, static_cast<unsigned>(platform::TickCount()));
    return SanitizeFileName(label) + stamp;
}

bool PathExistsViaDir(std::string_view path) {
    std::string p = Trim(path);
    return !p.empty() && platform::IsRegularFile(p);
}

std::string FindOnPath(std::string_view name) { return platform::FindExecutableOnPath(std::string(name)); }

std::string ReadTextFileBom(std::string_view path) {
    std::string bytes;
    if (platform::ReadFileBytes(std::string(path), bytes) != platform::ReadResult::Ok) return {};
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return Utf16LeToUtf8(std::string_view(bytes).substr(2));
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

bool WriteRunTextFile(std::string_view path, std::string_view text) {
    return platform::WriteFileAtomic(std::string(path), text);
}

bool WriteRunBinaryFile(std::string_view path, std::string_view bytes) { return WriteRunTextFile(path, bytes); }

std::string TrimResumeFooter(std::string_view text) {
    if (text.empty()) return {};
    std::string trimmed = Trim(text);
    size_t cut = workspace::UpperAscii(trimmed).find("TO RESUME THIS SESSION:");
    if (cut == std::string::npos) return trimmed;
    return Trim(std::string_view(trimmed).substr(0, cut));
}

}  // namespace mardotel::providers
