#include "batch_lab/item_text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "batch_lab/batch_paths.h"
#include "platform/contained_file.h"
#include "project/project_status.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

constexpr char kNonText[] = "(non-text content omitted)";
constexpr char kEmptyText[] = "(empty text file)";
constexpr std::size_t kChunk = 64 * 1024;

// The folder an item file must lie in: the open batch's source folder, or,
// with none, the file's own folder.
std::string ItemRoot(const std::string& path) {
    const std::string source = TrimFolderPath(Batch().SourceFolder.str());
    if (!source.empty()) return source;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The start of a text as the whole-file reader would give it.
struct TextPrefix {
    std::string text;     // the read text, cut to at most `length` + 4 bytes
    bool longer = false;  // the whole text is longer than `length`
};

// The line rules turn every input byte into at least one output byte (a CR
// becomes CR LF and takes the LF after it along), so the first n bytes of the
// text come from the first n bytes of the file, and the text is longer than
// n exactly when some byte at or after position n is neither CR nor LF (byte
// 26 ends the text). Only the first n + 1 bytes are kept, n being `length`
// and the 4 bytes a cut on a character boundary may look at; the rest is
// scanned for such a byte and dropped.
TextPrefix ReadTextPrefix(const std::string& path, std::size_t length) {
    TextPrefix result;
    // Only regular files inside the source are items: a link swapped in
    // after the scan, a FIFO or a device reads as nothing.
    platform::ContainedFileReader in;
    if (in.Open(ItemRoot(path), path) != platform::ContainedOpen::Opened) return result;
    const std::size_t keep = length + 4;
    std::string head;
    std::vector<char> buffer(kChunk);
    bool ended = false;  // byte 26 met: nothing after it counts
    while (!ended && !result.longer) {
        std::size_t got = 0;
        if (!in.Read(buffer.data(), buffer.size(), got)) return result;
        if (got == 0) break;
        std::size_t used = 0;
        if (head.size() <= keep) {
            used = std::min(got, keep + 1 - head.size());
            head.append(buffer.data(), used);
            ended = head.find('\x1a') != std::string::npos;
        }
        for (std::size_t i = used; i < got && !result.longer && !ended; ++i) {
            const char c = buffer[i];
            if (c == '\x1a') ended = true;
            else if (c != '\r' && c != '\n') result.longer = true;
        }
    }
    if (result.longer) {
        // A byte that is no line break lies past the kept part: the text goes
        // on, so the kept part's trailing breaks are no trailing breaks.
        result.text = ws::NormalizeReadText(head + "x").substr(0, keep);
        return result;
    }
    result.text = ws::NormalizeReadText(head);
    result.longer = result.text.size() > length;
    if (result.text.size() > keep) result.text.resize(keep);
    return result;
}

// `text` cut to at most `length` bytes without splitting a UTF-8 character
// (bytes that are no UTF-8 are cut where they fall).
void CutOnCharacter(std::string& text, std::size_t length) {
    if (text.size() <= length) return;
    auto cont = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::size_t lead = length;
    while (lead > 0 && length - lead < 3 && cont(lead)) --lead;
    const unsigned char b = static_cast<unsigned char>(text[lead]);
    const std::size_t width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    text.resize(lead < length && b >= 0xC0 && lead + width > length ? lead : length);
}

std::string ExtensionOf(const std::string& path) { return ws::GetFileExtension(path); }

}  // namespace

bool IsTextExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 41> kText = {
        ".txt", ".md",  ".json", ".jsonl", ".yaml", ".yml", ".xml", ".ini", ".cfg", ".log", ".csv",
        ".tsv", ".toml", ".bat", ".cmd",   ".ps1",  ".py",  ".js",  ".jsx", ".ts",  ".tsx", ".bas",
        ".inc", ".c",   ".cpp",  ".h",     ".hpp",  ".cs",  ".java", ".go", ".rs",  ".rb",  ".php",
        ".html", ".htm", ".css", ".sql",   ".sh",   ".psm1", ".pbr", ".rc"};
    const std::string e = base::LowerAscii(base::TrimBlanks(extension));
    for (std::string_view t : kText)
        if (e == t) return true;
    return false;
}

std::string ReadItemSnippet(const std::string& path, std::size_t length) {
    if (!IsTextExtension(ExtensionOf(path))) return kNonText;
    std::string text = ReadTextPrefix(path, length).text;
    CutOnCharacter(text, length);
    return ws::IsBlank(text) ? std::string(kEmptyText) : text;
}

std::string ReadItemFullText(const std::string& path, std::size_t length) {
    if (!IsTextExtension(ExtensionOf(path))) return kNonText;
    TextPrefix read = ReadTextPrefix(path, length);
    if (read.text.empty()) return kEmptyText;
    if (!read.longer) return read.text;
    CutOnCharacter(read.text, length);
    return read.text + "\r\n\r\n[truncated]";
}

std::string FillBatchPromptPlaceholders(std::string_view templateText, const BatchItem& item) {
    using Value = std::function<std::string()>;
    const std::pair<const char*, Value> steps[] = {
        {"{{BatchID}}", [] { return Batch().BatchID.str(); }},
        {"{{ItemID}}", [&] { return item.ItemID.str(); }},
        {"{{SourcePath}}", [&] { return item.SourcePath.str(); }},
        {"{{RelativePath}}", [&] { return item.RelativePath.str(); }},
        {"{{Extension}}", [&] { return item.Extension.str(); }},
        {"{{FileSize}}", [&] { return std::to_string(item.FileSize); }},
        {"{{Snippet}}", [&] { return ReadItemSnippet(item.SourcePath.str(), kSnippetLength); }},
        {"{{FileText}}", [&] { return ReadItemFullText(item.SourcePath.str(), kFileTextLength); }},
        {"{{OutputPath}}", [&] { return BuildItemOutputPath(item); }},
        {"{{ProjectContext}}", [] { return project::BuildProjectContextSummary(); }},
    };
    std::string text(templateText);
    for (const auto& [placeholder, value] : steps)
        if (text.find(placeholder) != std::string::npos) text = ws::ReplaceText(text, placeholder, value());
    return text;
}

bool IsItemFileInsideSource(const BatchItem& item) {
    const std::string path = item.SourcePath.str();
    return platform::IsRegularFileInside(ItemRoot(path), path);
}

bool WriteItemArtifact(const BatchItem& item, std::string_view fileName, std::string_view text) {
    const std::string folder = GetItemArtifactFolder(item.ItemID.str());
    if (folder.empty() || !ws::EnsureFolder(folder)) return false;
    // Requests and replies hold the item's text: its owner's alone.
    return ws::WriteTextFileWithMode(folder + "/" + std::string(fileName), text, kItemArtifactMode);
}

std::string ReadPromptTemplate(const std::string& path, const std::string& fallback) {
    const std::string text = path.empty() ? std::string() : ws::ReadTextFile(path);
    return ws::IsBlank(text) ? fallback : text;
}

}  // namespace mardotel::batch_lab
