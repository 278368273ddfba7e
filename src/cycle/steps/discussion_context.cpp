#include "cycle/steps/discussion_context.h"

#include <climits>

#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Folder names are compared the way the project's own tools write them:
// either separator, no trailing one, any case.
std::string ComparablePath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    while (!out.empty() && out.back() == '/') out.pop_back();
    return ws::UpperAscii(out);
}

}  // namespace

bool IsOrvistanV4Folder(std::string_view folder) {
    return ComparablePath(folder).find(ComparablePath("Orvistan\\V4")) != std::string::npos;
}

std::string FormatActiveSubGoalForPrompt() {
    const std::string active = ws::ActiveProject().ActiveSubGoalID;
    const std::string key = ws::NormalizeMatchKey(active);
    for (const ws::SubGoalRecord& g : ws::SubGoalList()) {
        if (ws::NormalizeMatchKey(g.SubGoalID) != key) continue;
        return "SubGoalID: " + ws::Trim(g.SubGoalID) + "\r\nTitle: " + ws::Trim(g.Title) +
               "\r\nStatus: " + ws::Trim(g.Status) + "\r\nEvidence Hint: " + ws::Trim(g.EvidenceHint) +
               "\r\nSuccess Hint: " + ws::Trim(g.SuccessHint) + "\r\nOwner Key: " + ws::Trim(g.OwnerKey);
    }
    return "SubGoalID: " + ws::Trim(active) + "\r\nTitle: " + ws::GetActiveSubGoalTitle();
}

std::string BuildProjectContextForPrompt() {
    std::string context;
    for (const std::string& path : {ws::GetApprovedDossierPath(), ws::GetElaborationWorkingPath(),
                                    ws::GetGoalApprovalSnapshotPath(), ws::GetApprovedGoalPackagePath(),
                                    ws::GetRefinedOrderPath(), ws::GetRawOrderPath()}) {
        if (path.empty()) continue;
        std::string text = ws::ReadTextFile(path);
        if (!ws::Trim(text).empty()) {
            context = std::move(text);
            break;
        }
    }
    const std::string override = BuildOrvistanStatusOverride();
    if (!ws::Trim(override).empty()) {
        if (!context.empty()) context += "\r\n\r\n";
        context += override;
    }
    return context;
}

int ParseNumberAfterLabel(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return 0;
    size_t i = at + label.size();
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value >= INT_MAX ? INT_MAX : value * 10 + (text[i] - '0');
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string BuildOrvistanStatusOverride() {
    const std::string folder = ws::ActiveProject().ProjectFolder;
    if (ws::Trim(folder).empty() || !IsOrvistanV4Folder(folder)) return {};
    const std::string report = ws::ReadTextFile(ws::TrimTrailingBackslashes(folder) + "/reports/virud_v4_recovery_status.md");
    if (ws::Trim(report).empty()) return {};

    const int overlay = ParseNumberAfterLabel(report, "V4 overlay count:");
    const int recovered = ParseNumberAfterLabel(report, "V4 recovered CODE bytes:");
    const int total = ParseNumberAfterLabel(report, " of ");
    const int diff = ParseNumberAfterLabel(report, "Latest full-binary diff bytes:");
    const std::string evidence = ws::GetEvidenceFolder();
    const std::string target = evidence.empty() ? std::string() : ws::ReadTextFile(evidence + "/v4_next_target.cfg");
    const long long expectedRead = ws::LeadingNumber(ws::GetCfgValue(target, "ExpectedOverlayCount", "0"));
    const int expected = expectedRead > INT_MAX ? INT_MAX : expectedRead < INT_MIN ? INT_MIN : static_cast<int>(expectedRead);

    std::string block = "## Live V4 Status Override\r\n"
                        "- Use this live block instead of stale baseline numbers in older elaboration text.\r\n";
    if (overlay > 0) block += "- Current overlay count: " + std::to_string(overlay) + "\r\n";
    if (recovered > 0 || total > 0)
        block += "- Current recovered CODE bytes: " + std::to_string(recovered) + " of " + std::to_string(total) + "\r\n";
    block += "- Latest full-binary diff bytes: " + std::to_string(diff) + "\r\n";
    if (expected > 0) block += "- Next expected overlay count: " + std::to_string(expected) + "\r\n";
    block += "- Active subgoal remains authoritative for the exact next overlay target.";
    return block;
}

}  // namespace mardotel::cycle
