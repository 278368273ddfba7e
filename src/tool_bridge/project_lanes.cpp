/*
 * Recognises the two special project lanes by a substring test on the loaded project's folder. It
 * also decides whether the Orvistan V4 target is met, by pulling labelled numbers out of the
 * project's reports and the evidence folder's target file. ComparablePath normalises both sides of
 * the folder test; ReadNumberAfterLabel feeds IsOrvistanV4TargetSatisfied.
 */
#include "tool_bridge/project_lanes.h"

#include <climits>

#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

// Folder names as the projects' own tools write them: either separator, no
// trailing one, any case.
std::string ComparablePath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    while (!out.empty() && out.back() == '/') out.pop_back();
    return ws::UpperAscii(out);
}

bool ProjectFolderContains(std::string_view lane) {
    const std::string folder = ws::ActiveProject().ProjectFolder;
    if (ws::IsBlank(folder)) return false;
    return ComparablePath(folder).find(ComparablePath(lane)) != std::string::npos;
}

std::string ProjectReport(std::string_view name) {
    const std::string folder = ws::TrimTrailingBackslashes(ws::ActiveProject().ProjectFolder.str());
    return ws::ReadTextFile(folder + "/reports/" + std::string(name));
}

}  // namespace

bool IsOrvistanV4Project() { return ProjectFolderContains("Orvistan/V4"); }

bool IsTrevikProject() { return ProjectFolderContains("Testproject/Trevik/Trevik"); }

int ReadNumberAfterLabelWithCase(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return 0;
    size_t i = at + label.size();
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value >= INT_MAX ? INT_MAX : value * 10 + (text[i] - '0');
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int ReadNumberAfterLabel(std::string_view text, std::string_view label) {
    // Upper-casing is ASCII-only, so positions and digits stay where they are.
    return ReadNumberAfterLabelWithCase(ws::UpperAscii(text), ws::UpperAscii(label));
}

bool IsOrvistanV4TargetSatisfied() {
    if (!IsOrvistanV4Project()) return false;
    const std::string evidence = ws::GetEvidenceFolder();
    const std::string target = evidence.empty() ? std::string() : ws::ReadTextFile(evidence + "/v4_next_target.cfg");
    const long long expected = ws::LeadingNumber(ws::GetCfgValue(target, "ExpectedOverlayCount", "0"));
    // A missing target file, or a count of 0 or less, means the target is never satisfied.
    if (expected <= 0) return false;

    const std::string status = ProjectReport("virud_v4_recovery_status.md");
    const std::string compare = ProjectReport("virud_v4_binary_compare.md");
    const int overlays = ReadNumberAfterLabel(status, "V4 overlay count:");
    int diff = ReadNumberAfterLabel(compare, "Total differing bytes:");
    // A zero from the compare report, which is also what a missing report or label reads as, falls
    // back to the status report. Example: expected 5, overlay count 5 and both diffs 0 gives true.
    if (diff == 0) diff = ReadNumberAfterLabel(status, "Latest full-binary diff bytes:");
    return diff == 0 && overlays >= expected;
}

}  // namespace mardotel::tool_bridge
