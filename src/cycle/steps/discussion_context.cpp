/*
 * Builds the project-side text of the board discussion prompt from the process-wide project
 * record, the sub-goal list and files on disk. FormatActiveSubGoalForPrompt looks up the active
 * sub-goal in the list. BuildProjectContextForPrompt takes one definition document and then calls
 * BuildOrvistanStatusOverride, which turns the report's labelled numbers and the next-target cfg
 * into a Markdown list. Nothing here writes, and each function reads the current records when it
 * is called, so the output follows whatever project is active at that moment.
 */
#include "cycle/steps/discussion_context.h"

#include <climits>

#include "tool_bridge/project_lanes.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

// Both sides go through NormalizeMatchKey, so the list entry need not be spelled exactly like the
// project's ActiveSubGoalID. The first match wins, and every field is trimmed before it is
// printed.
std::string FormatActiveSubGoalForPrompt() {
    const std::string active = ws::ActiveProject().ActiveSubGoalID;
    const std::string key = ws::NormalizeMatchKey(active);
    for (const ws::SubGoalRecord& g : ws::SubGoalList()) {
        if (ws::NormalizeMatchKey(g.SubGoalID) != key) continue;
        return "SubGoalID: " + ws::Trim(g.SubGoalID) + "\r\nTitle: " + ws::Trim(g.Title) +
               "\r\nStatus: " + ws::Trim(g.Status) + "\r\nEvidence Hint: " + ws::Trim(g.EvidenceHint) +
               "\r\nSuccess Hint: " + ws::Trim(g.SuccessHint) + "\r\nOwner Key: " + ws::Trim(g.OwnerKey);
    }
    // Reached when no list entry matches, including when the list is empty. The title then comes
    // from GetActiveSubGoalTitle rather than from the list.
    return "SubGoalID: " + ws::Trim(active) + "\r\nTitle: " + ws::GetActiveSubGoalTitle();
}

std::string BuildProjectContextForPrompt() {
    std::string context;
    // The order of this list is the priority. For example, with no dossier but a non-blank
    // elaboration, the elaboration is used and the snapshot, package and orders are never read.
    // Empty paths are skipped, a blank-only file counts as absent, and the chosen text is kept
    // untrimmed.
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
        // The blank line is added only when a document was found, so without one the override
        // alone is returned.
        if (!context.empty()) context += "\r\n\r\n";
        context += override;
    }
    return context;
}

std::string BuildOrvistanStatusOverride() {
    const std::string folder = ws::ActiveProject().ProjectFolder;
    // Outside such a project no report is read and the block is empty, which leaves the context as
    // the document alone.
    if (!tool_bridge::IsOrvistanV4Project()) return {};
    const std::string report = ws::ReadTextFile(ws::TrimTrailingBackslashes(folder) + "/reports/virud_v4_recovery_status.md");
    if (ws::Trim(report).empty()) return {};

    // Each number is read after its label in the report. Only counts above zero are printed below,
    // except the diff, which is printed whatever its value.
    const int overlay = tool_bridge::ReadNumberAfterLabelWithCase(report, "V4 overlay count:");
    const int recovered = tool_bridge::ReadNumberAfterLabelWithCase(report, "V4 recovered CODE bytes:");
    const int total = tool_bridge::ReadNumberAfterLabelWithCase(report, " of ");
    const int diff = tool_bridge::ReadNumberAfterLabelWithCase(report, "Latest full-binary diff bytes:");
    const std::string evidence = ws::GetEvidenceFolder();
    const std::string target = evidence.empty() ? std::string() : ws::ReadTextFile(evidence + "/v4_next_target.cfg");
    const long long expectedRead = ws::LeadingNumber(ws::GetCfgValue(target, "ExpectedOverlayCount", "0"));
    // LeadingNumber yields a long long, so the value is clamped before narrowing; for example,
    // 5000000000 becomes INT_MAX. A missing key falls back to the default "0", which prints no
    // line.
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
