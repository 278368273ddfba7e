/*
 * Builds the text a validator receives about a cycle's tool-bridge run, and checks the work
 * order's expected outputs. BuildConcreteEvidenceBundle appends one section per file through
 * AppendFileEvidence, which cuts each text with TruncateEvidenceText. Paths taken from the cycle's
 * commands.md and produced_artifacts.md first pass through AppendLoggedFileEvidence, so only files
 * inside the allowed roots are read. CheckExpectedOutputs reads the ExpectedOutputs block of the
 * work order's cfg and looks for each listed file in the project folder.
 */
#include "tool_bridge/evidence_bundle.h"

#include <algorithm>
#include <vector>

#include "base/utf.h"
#include "platform/fs.h"
#include "tool_bridge/tool_paths.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

// Floor for every cut: a requested length below 256, including 0 or a negative one, is raised to
// 256.
constexpr int kMinEvidenceLength = 256;

struct FixedSection {
    const char* title;
    const char* relativePath;  // below the project folder
    int length;
};

// Added only when the work order mentions the V4 acceptance wrapper or VIRUD_V4. Each path is
// appended to the project folder, so it starts with a slash.
constexpr FixedSection kV4Sections[] = {
    {"V4 binary compare report", "/reports/virud_v4_binary_compare.md", 4000},
    {"V4 recovery status report", "/reports/virud_v4_recovery_status.md", 4000},
    {"V4 overlay manifest", "/overlays/virud_v4_overlays.json", 6000},
    {"V4 acceptance wrapper", "/tools/v4_acceptance.cmd", 2000},
};

void AppendMissing(std::string& evidence, std::string_view title, std::string_view path) {
    evidence += "## " + std::string(title) + "\r\nPath=" + std::string(path) + "\r\nExists=0\r\n\r\n";
}

// A section for a path read from a log line: a file outside the allowed
// roots is shown as missing.
void AppendLoggedFileEvidence(std::string& evidence, std::string_view title, std::string_view path, int length) {
    const std::string trimmed = ws::Trim(path);
    if (trimmed.empty()) return;
    const std::string root = ws::ActiveProject().ProjectFolder.str();
    // A log line naming a file outside the allowed roots yields Exists=0 instead of the file's
    // text.
    if (!IsPathInAllowedRoots(trimmed, root)) {
        AppendMissing(evidence, title, trimmed);
        return;
    }
    AppendFileEvidence(evidence, title, trimmed, length);
}

// Splits on LF, strips leftover line breaks and trims each piece. Blank lines stay as empty
// entries, so indexes keep the file's line order. Text after the last LF is kept, while a final LF
// adds no entry.
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(ws::Trim(ws::RemoveLineBreaks(text.substr(pos, end - pos))));
        pos = end + 1;
    }
    return lines;
}

}  // namespace

std::string TruncateEvidenceText(std::string_view text, int length) {
    // Example: length 100 on a 1000-byte text gives a limit of 256. The result is up to 256 bytes
    // (fewer if a UTF-8 sequence would split) plus the marker with total_chars=1000.
    const size_t limit = static_cast<size_t>(std::max(length, kMinEvidenceLength));
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, base::Utf8CutLength(text, limit))) +
           "\r\n[truncated, total_chars=" + std::to_string(text.size()) + "]";
}

void AppendFileEvidence(std::string& evidence, std::string_view title, std::string_view path, int length) {
    const std::string trimmed = ws::Trim(path);
    if (trimmed.empty()) return;
    if (!platform::IsRegularFile(trimmed)) {
        AppendMissing(evidence, title, trimmed);
        return;
    }
    evidence += "## " + std::string(title) + "\r\nPath=" + trimmed + "\r\nExists=1\r\n<<Content\r\n" +
                TruncateEvidenceText(ws::ReadTextFile(trimmed), length) + "\r\n>>\r\n\r\n";
}

std::string BuildConcreteEvidenceBundle() {
    const std::string root = ws::ActiveProject().ProjectFolder.str();
    std::string evidence = "# Concrete Evidence Bundle\r\n\r\nProjectRoot=" + root +
                           "\r\nCycleID=" + ws::GetCurrentCycleId() + "\r\n\r\n";

    const std::string workOrderPath = ws::GetWorkOrderMdPath();
    // Upper-cased only to decide below whether the V4 sections belong. The section itself reads
    // the file again.
    const std::string workOrder = ws::UpperAscii(ws::ReadTextFile(workOrderPath));
    AppendFileEvidence(evidence, "Cycle work order", workOrderPath, 6000);
    if (!root.empty()) AppendFileEvidence(evidence, "Target README.md", root + "/README.md", 3000);
    if (!root.empty() && (workOrder.find("V4_ACCEPTANCE.CMD") != std::string::npos ||
                          workOrder.find("VIRUD_V4") != std::string::npos)) {
        for (const FixedSection& section : kV4Sections)
            AppendFileEvidence(evidence, section.title, root + section.relativePath, section.length);
    }

    const std::string folder = ws::GetCycleExecutionEvidenceFolder();
    if (folder.empty()) return evidence;
    const std::vector<std::string> commands = LinesOf(ws::ReadTextFile(folder + "/commands.md"));
    // Section numbers follow the line index with blank lines counted, so a result after one blank
    // line is numbered 3.
    for (size_t i = 0; i < commands.size(); ++i) {
        // The path is whatever follows the last bar: "WRITE_FILE | ok | out/r.cfg" yields "
        // out/r.cfg", trimmed later. Lines without a bar are skipped.
        const size_t bar = commands[i].rfind('|');
        if (commands[i].empty() || bar == std::string::npos) continue;
        AppendLoggedFileEvidence(evidence, "MCP result " + std::to_string(i + 1), commands[i].substr(bar + 1), 3000);
    }
    const std::vector<std::string> artifacts = LinesOf(ws::ReadTextFile(folder + "/produced_artifacts.md"));
    for (size_t i = 0; i < artifacts.size(); ++i)
        AppendLoggedFileEvidence(evidence, "MCP response " + std::to_string(i + 1), artifacts[i], 4000);
    return evidence;
}

std::string CheckExpectedOutputs() {
    const std::string root = ws::ActiveProject().ProjectFolder.str();
    const std::string block = ws::ReadCfgBlock(ws::ReadTextFile(ws::GetWorkOrderCfgPath()), "ExpectedOutputs");
    std::vector<std::string> problems;
    for (std::string line : LinesOf(block)) {
        // Example: "- smoke_test.log - run log when built" loses its dash, then " when built",
        // then " - run log", leaving smoke_test.log.
        if (line.starts_with("-")) line = ws::Trim(std::string_view(line).substr(1));
        if (line.empty()) continue;
        std::string name = line.substr(0, line.find(" when "));
        name = ws::Trim(name.substr(0, name.find(" - ")));
        // Names with a slash, backslash or colon are ignored rather than reported, so only bare
        // names in the project folder are checked.
        if (name.empty() || name.find_first_of("\\/:") != std::string::npos) continue;
        const std::string path = root + "/" + name;
        if (root.empty() || !platform::IsRegularFile(path)) {
            problems.push_back("Missing expected output: " + name);
            continue;
        }
        // PASS is found anywhere in the upper-cased text, so "passed" also satisfies it.
        if (ws::NormalizeMatchKey(name) == ws::NormalizeMatchKey("smoke_test.log") &&
            ws::UpperAscii(ws::ReadTextFile(path)).find("PASS") == std::string::npos)
            problems.push_back("Expected smoke_test.log to contain PASS evidence.");
    }
    return base::JoinLines(problems);
}

}  // namespace mardotel::tool_bridge
