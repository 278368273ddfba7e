/*
 * Builds and reads the coding-agent run folders on top of the platform layer: paths are trimmed
 * and joined with '/', names are made safe and stamped with local time and a tick count, and text
 * files are read with their byte-order mark handled. Whole-file and head reads share one decoder,
 * DecodeBom, and both write calls end in one owner-only atomic write. No function keeps state
 * between calls.
 */
#include "providers/run_files.h"

#include <cstdint>
#include <cstdio>

#include "base/utf.h"
#include "platform/clock.h"
#include "platform/file_head.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

using workspace::Trim;

// UTF-16LE bytes as UTF-8; a lone surrogate or a final odd byte becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
    // The unit count rounds down, so a final odd byte stays out of the conversion and is marked
    // after it: bytes 41 00 42 give the unit 0x0041, "A", then U+FFFD.
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    std::string out = base::Utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
    return out;
}

}  // namespace

std::string GetLowerFileExtension(std::string_view path) {
    std::string p = Trim(path);
    // Scanning from the end makes the last dot win, and a separator met first ends the search:
    // "Docs/Report.TXT" gives ".txt", "a.b/c" gives empty, "x.tar.gz" gives ".gz". Only ASCII
    // letters are lowered.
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
    // Only the folder is trimmed; the name is appended as given, so "out" and "out/" both join
    // with "a" to "out/a".
    if (f.empty()) return std::string(name);
    if (f.back() != '/') f += '/';
    return f + std::string(name);
}

bool MakeFolderIfMissing(std::string_view folder) {
    std::string f = Trim(folder);
    if (f.empty()) return false;
    // An existing folder is success without a call; otherwise only one level is asked for.
    if (platform::IsDirectory(f)) return true;
    return platform::MakeDirectory(f);
}

std::string SanitizeFileName(std::string_view name) {
    std::string s = Trim(name);
    if (s.empty()) return "run";
    for (char& c : s) {
        switch (c) {
            // Inner blanks are replaced too, so "my run?" becomes "my_run_"; all other bytes,
            // non-ASCII included, pass through.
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
    // "_" + 8 date digits + "_" + 6 time digits + "_" + at least 10 tick digits fits the 64-byte
    // buffer; the tick count separates runs started within the same second.
    std::snprintf(stamp, sizeof stamp, "_%02d%02d%04d_%02d%02d%02d_%010u", t.month, t.day, t.year, t.hour, t.minute,
                  t.second, static_cast<unsigned>(platform::TickCount()));
    return SanitizeFileName(label) + stamp;
}

bool PathExistsViaDir(std::string_view path) {
    std::string p = Trim(path);
    return !p.empty() && platform::IsRegularFile(p);
}

std::string FindOnPath(std::string_view name) { return platform::FindExecutableOnPath(std::string(name)); }

namespace {

std::string DecodeBom(std::string bytes) {
    // FF FE starts UTF-16LE, converted without the mark; EF BB BF is dropped; any other start, FE
    // FF included, comes back as read.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return Utf16LeToUtf8(std::string_view(bytes).substr(2));
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

}  // namespace

std::string ReadTextFileBom(std::string_view path) {
    std::string bytes;
    // Any result other than Ok gives an empty text, the same as an empty file.
    if (platform::ReadFileBytes(std::string(path), bytes) != platform::ReadResult::Ok) return {};
    return DecodeBom(std::move(bytes));
}

std::string ReadTextFileBomHead(std::string_view path, std::size_t maxBytes) {
    std::string bytes;
    // A head cut inside a UTF-16 unit leaves an odd byte, which the decoder turns into U+FFFD.
    if (!platform::ReadRegularFileHead(std::string(path), maxBytes, bytes)) return {};
    return DecodeBom(std::move(bytes));
}

bool WriteRunTextFile(std::string_view path, std::string_view text) {
    // Prompts, replies and outputs may quote secrets: owner-only, as the settings.
    return platform::WriteFileAtomicWithMode(std::string(path), text, 0600);
}

bool WriteRunBinaryFile(std::string_view path, std::string_view bytes) { return WriteRunTextFile(path, bytes); }

std::string TrimResumeFooter(std::string_view text) {
    if (text.empty()) return {};
    std::string trimmed = Trim(text);
    // UpperAscii changes only letters, so the copy keeps its length and the offset found cuts
    // `trimmed` itself: "Done.\n\nTo resume this session: ..." gives "Done.".
    size_t cut = workspace::UpperAscii(trimmed).find("TO RESUME THIS SESSION:");
    if (cut == std::string::npos) return trimmed;
    return Trim(std::string_view(trimmed).substr(0, cut));
}

}  // namespace mardotel::providers
