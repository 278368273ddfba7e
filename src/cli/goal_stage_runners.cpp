/*
 * Runs the command line's goal, elaboration and experts stages, filling gaps with fixed test texts
 * so a headless run can reach an approved elaboration and a staffed board. The raw goal is saved
 * first, using a default when blank. A blank refined order is replaced by a test goal package
 * before approval. The elaboration stage approves a goal on its own when no approved package
 * exists. The experts stage loads the library and presets, may load a preset, and sets board
 * members from a list or a default three. It can then save the board as a preset.
 */
#include "cli/goal_stage_runners.h"

#include <initializer_list>

#include "base/text.h"
#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "cli/cli_routes.h"
#include "intake/goal_approvals.h"
#include "project/goal_state.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

constexpr const char kCrLf[] = "\r\n";

using workspace::IsBlank;

using base::JoinLines;

// Example: a blank raw text in project "Demo" gives "CLI test goal for Demo.".
std::string RawOrDefault(std::string_view raw) {
    if (!IsBlank(raw)) return std::string(raw);
    return "CLI test goal for " + workspace::ActiveProject().ProjectName.str() + ".";
}

bool FileIsBlank(const std::string& path) { return IsBlank(workspace::ReadTextFile(path)); }

// Writes the test goal package of the raw order as the refined order. Every
// definition file the gate reads next is written checked: a failed write
// must stop the approval, or the board would decide on what the file held.
bool WriteTestPackageAsRefinedOrder(std::string& message) {
    // The package is built from the raw order file just saved, so it carries the saved raw text.
    // When that file is blank it carries the project default instead.
    return workspace::WriteTextFileOrSay(workspace::GetRefinedOrderPath(),
                               BuildCliTestGoalPackage(workspace::ReadTextFile(workspace::GetRawOrderPath())),
                               message);
}

std::string CompleteDossier(std::string_view dossier) {
    struct Part {
        const char* words;
        std::initializer_list<std::string_view> lines;
    };
    static const Part kParts[] = {
        {"ACTIVE SUB GOALS",
         {"## Active Sub Goals", "- Verify generated artifacts", "- Confirm cycle review and retry handling"}},
        {"EVIDENCE REQUIRED", {"## Evidence Required", "- Saved cycle artifacts and logs"}},
        {"TESTS REQUIRED", {"## Tests Required", "- CLI smoke stages complete"}},
    };
    // The dossier is upper-cased only for the search, so the appended text keeps its own case.
    const std::string upper = workspace::UpperAscii(dossier);
    std::string text(dossier);
    for (const Part& part : kParts) {
        // A part is skipped when its words appear anywhere in the dossier, in any case. Example:
        // "## Tests required" skips the third part. Missing parts are appended after a blank line.
        if (upper.find(part.words) != std::string::npos) continue;
        text += kCrLf;
        text += kCrLf;
        text += JoinLines(part.lines);
    }
    return text;
}

std::string GenerateDossier() {
    // The generated dossier embeds the approved goal package text under its snapshot heading.
    return JoinLines({"# CLI Elaboration", "", "## Goal Snapshot",
                      workspace::ReadTextFile(workspace::GetApprovedGoalPackagePath()), "", "## Active Sub Goals",
                      "- Validate generated artifacts", "- Confirm review contract", "", "## Dependencies",
                      "- Provider routing configured", "", "## Risks", "- Board rejection may require another cycle",
                      "", "## Evidence Required", "- Artifact files exist", "", "## Tests Required",
                      "- CLI smoke stages complete", "", "## Execution Notes", "- Keep the flow deterministic", "",
                      "## Next Recommended Work Order", "- Draft one cycle work order"});
}

}  // namespace

bool SaveCliRawGoalText(std::string_view raw, std::string& message) {
    message.clear();
    if (!workspace::WriteTextFileOrSay(workspace::GetRawOrderPath(), RawOrDefault(raw), message)) return false;
    // The goal state is refreshed from the new raw text before the project is saved.
    project::RefreshGoalState();
    workspace::SaveProjectState();
    return true;
}

std::string BuildCliTestGoalPackage(std::string_view raw) {
    return JoinLines({"# Goal", RawOrDefault(raw), "", "## In Scope", "- Validate the Mardotel CLI stage flow.", "",
                      "## Out Of Scope", "- Final production polish.", "", "## Success Criteria",
                      "- Stage artifacts are written without clicking.", "", "## Constraints",
                      "- Use the current CLI test harness.", "", "## Suggested Sub Goals", "- Prepare experts",
                      "- Refine goals", "- Run one action cycle", "", "## Evidence / Tests",
                      "- Review generated files and board-gate artifacts.", "", "## Open Questions",
                      "- Which provider should own each stage in production?"});
}

bool EnsureCliGoalApproved(std::string_view raw, std::string& message) {
    if (!SaveCliRawGoalText(raw, message)) return false;
    // An existing refined order is kept, and only a blank one gets the test package.
    // ApproveGoalPackage reports success as a nonzero value.
    if (FileIsBlank(workspace::GetRefinedOrderPath()) && !WriteTestPackageAsRefinedOrder(message)) return false;
    return intake::ApproveGoalPackage(message) != 0;
}

bool RunCliGoalStage(std::string_view raw, bool refine, bool approve, std::string& message) {
    if (!SaveCliRawGoalText(raw, message)) return false;
    // On success this fixed text replaces the save's message. A failed refine or approval then
    // leaves its own message instead.
    message = "Raw goal text saved.";
    if (refine && !intake::RefineGoalPackage(message)) return false;
    if (!approve) return true;
    // With refine on, the refined order is left to the refiner; the test package fills it only
    // when refine is off.
    if (!refine && FileIsBlank(workspace::GetRefinedOrderPath()) && !WriteTestPackageAsRefinedOrder(message))
        return false;
    return intake::ApproveGoalPackage(message) != 0;
}

bool RunCliElaborationStage(std::string_view dossier, std::string& message) {
    message.clear();
    // Without an approved package, approval runs with a blank raw text. That overwrites the raw
    // order with the project default.
    if (FileIsBlank(workspace::GetApprovedGoalPackagePath()) && !EnsureCliGoalApproved("", message)) return false;
    // A blank dossier is generated in full, while a given one only gets its missing parts
    // appended.
    const std::string text = IsBlank(dossier) ? GenerateDossier() : CompleteDossier(dossier);
    if (!workspace::WriteTextFileOrSay(workspace::GetElaborationWorkingPath(), text, message)) return false;
    return intake::ApproveElaborationDossier(message);
}

bool PutCliExpertsOnBoard(std::string_view list, std::string& message) {
    message.clear();
    std::string lines(list);
    // Semicolons and commas act like line breaks. Example: "E1;E2,E3" gives three identifiers.
    for (char& c : lines)
        if (c == ';' || c == ',') c = '\n';
    // A list of only blanks and separators falls back to the three default identifiers.
    if (lines.find_first_not_of(" \t\r\n") == std::string::npos) lines = "E000001\nE000002\nE000003";

    std::string ignored;
    // The board is emptied before adding, and any clear failure is ignored.
    boards::ClearBoardMembers(ignored);

    size_t start = 0;
    // <= handles the last segment. Example "A\nB": start 0 gives "A", start 2 reaches the end and
    // gives "B", and start 4 exceeds 3 and stops.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string id = workspace::Trim(std::string_view(lines).substr(start, end - start));
        start = end + 1;
        if (id.empty()) continue;
        // The first failed add stops with its message; members added before it stay on the board.
        if (!boards::AddBoardMember(id, message)) return false;
    }
    const int members = boards::GetBoardMemberCount();
    // The count is read from the board after the adds, not from the number of identifiers parsed.
    if (members == 0) {
        message = "No experts were added to the current board.";
        return false;
    }
    message = "Current board prepared with " + std::to_string(members) + " experts.";
    return true;
}

bool RunCliExpertsStage(std::string_view list, std::string_view savePresetName, std::string_view loadPreset,
                        std::string& message) {
    message.clear();
    boards::LoadExpertLibrary();
    boards::LoadBoardPresets();
    if (!IsBlank(loadPreset)) {
        const std::string ref = ResolveBoardSpec(loadPreset, false);
        // A spec that does not resolve to a preset board fails before the board changes.
        if (!boards::IsPresetBoardRef(ref)) {
            message = "Could not resolve the requested preset board.";
            return false;
        }
        if (!boards::LoadPresetIntoActiveBoard(boards::GetPresetIdFromBoardRef(ref), message)) return false;
    }
    // A given list replaces the board, as does an empty board. A preset loaded with members is
    // kept when the list is blank.
    if ((!IsBlank(list) || boards::GetBoardMemberCount() == 0) && !PutCliExpertsOnBoard(list, message)) return false;
    // The preset is saved after the members are set, so it holds the final board.
    if (!IsBlank(savePresetName) && !boards::SaveBoardAsPreset(savePresetName, message)) return false;
    message = "Experts stage prepared. Current board members: " + std::to_string(boards::GetBoardMemberCount());
    return true;
}

}  // namespace mardotel::cli
