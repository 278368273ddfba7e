/*
 * Carries out the adoption of a folder. It reads the agent analysis, fills each blank suggested
 * block with a fixed default, writes the goal, elaboration and sub-goal files, proposes and saves
 * a board, records the setup, and only then applies and saves the stage routes. It ends by
 * resetting the project's goal and elaboration fields to unapproved drafts. Every write comes
 * before ApplyStageRoutes and SaveAppConfig, so any failure returns with the settings untouched.
 * The helpers for sub-goals, board and routes are public and also work on their own.
 */
#include "intake/adoption_setup.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "intake/adoption_defaults.h"
#include "intake/detail/adopted_folder.h"
#include "intake/detail/crlf_lines.h"
#include "project/goal_state.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;

namespace {

constexpr const char kCrLf[] = "\r\n";

struct RouteName {
    const char* name;
    std::string (*stageKey)();
};
// Maps upper-case line names, including alternative spellings, to the nine stage keys: fifteen
// entries. Names not listed, such as LanguageHint and BuildHint, match nothing and are skipped.
constexpr RouteName kRouteNames[] = {
    {"DEFINITION", GetStageKeyDefinition},   {"ELABORATION", GetStageKeyElaboration},
    {"EXPERTBOARD", GetStageKeyExpertBoard}, {"EXPERT_BOARD", GetStageKeyExpertBoard},
    {"BOARDDESIGN", GetStageKeyExpertBoard}, {"DISCUSSION", GetStageKeyDiscussion},
    {"EXECUTION", GetStageKeyExecution},     {"TESTING", GetStageKeyTesting},
    {"VALIDATION", GetStageKeyTesting},      {"REVIEW", GetStageKeyReview},
    {"COMPLETION", GetStageKeyCompletion},   {"COMPLETE", GetStageKeyCompletion},
    {"FINALIZE", GetStageKeyCompletion},     {"FINALISE", GetStageKeyCompletion},
    {"TRANSCRIBE", GetStageKeyTranscribe},
};

// Splits on LF only and leaves any CR for the caller to remove. Because the loop runs while start
// <= size, "a\nb\n" gives "a", "b", "" and empty text gives one empty line. The loop stops once
// start passes size + 1.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// At least three digits; from line 1000 on the number grows a digit rather
// than repeat SG000..SG999, so no suggested sub-goal is lost or doubled.
std::string SubGoalId(std::size_t n) {
    std::string digits = std::to_string(n);
    // Pads to three digits: 7 gives SG007, 42 gives SG042, 1234 gives SG1234.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "SG" + digits;
}

std::string SetupFileText(const ProjectRecord& r, std::string_view boardStatus, std::string_view routes) {
    // Mode and paths are written raw, the detected free texts escaped, and the multi-line route
    // text as a block.
    return CfgTextBuilder()
        .Section("AdoptionSetup")
        .Raw("ProjectMode", r.ProjectMode)
        .Raw("ProjectRoot", r.ProjectFolder)
        .Raw("MardotelDataRoot", r.MardotelDataRoot)
        .Raw("DetectedTargetLanguage", r.TargetLanguage)
        .Escaped("DetectedProjectType", r.DetectedProjectType)
        .Escaped("DetectedBuildSystem", r.DetectedBuildSystem)
        .Escaped("BoardProposalStatus", boardStatus)
        .Block("SuggestedStageDefaults", routes)
        .Text(false);
}

}  // namespace

std::string BuildAdoptionElaborationDraft(std::string_view projectName, std::string_view purpose,
                                          std::string_view gaps) {
    return base::JoinLines({
        "# Elaboration Working Draft",
        "",
        "## Project Continuation Context",
        std::string(projectName) +
            " is an adopted existing project. Preserve the real project tree and use Mardotel sidecar artifacts "
            "only for orchestration.",
        "",
        "## Current Purpose",
        std::string(purpose),
        "",
        "## Likely Gaps To Address",
        std::string(gaps),
        "",
        "## Execution Notes",
        "- Work inside the existing project root.",
        "- Keep Mardotel orchestration data inside .mardotel.",
        "- Prefer small, verifiable steps with tests or explicit evidence.",
    });
}

std::string GetDefaultExpertSeeds(std::string_view language) {
    const std::string key = UpperAscii(Trim(language));
    // PowerBASIC adds E000006 as a fourth seed, and Python, TypeScript and JavaScript add E000005.
    // Any other language keeps the three shared seeds.
    if (key == "POWERBASIC") return base::JoinLines({"E000001", "E000002", "E000003", "E000006"});
    if (key == "PYTHON" || key == "TYPESCRIPT" || key == "JAVASCRIPT")
        return base::JoinLines({"E000001", "E000002", "E000003", "E000005"});
    return base::JoinLines({"E000001", "E000002", "E000003"});
}

bool WriteAdoptionSubGoals(std::string_view listText) {
    // One stamp is taken for the whole file, so every row carries the same LastUpdated.
    const std::string stamp = GetTimestamp();
    // The twelve-field header; each row appended below fills the fields in this order.
    std::string text =
        "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
        "EvidenceHint|SuccessHint|LastUpdated";
    const std::vector<std::string> lines = SplitLines(listText);
    // The index counts every line, blank ones included, so ID and priority follow the line's
    // position: lines "a", "", "b" give SG001 and SG003.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trim(base::RemoveCr(lines[i]));
        const std::string item = GetListItemText(line);
        // A list item's text is preferred; a line that is not a list item (or whose item text is
        // blank) is used whole.
        const std::string title = IsBlank(item) ? line : item;
        if (IsBlank(title)) continue;
        const std::string n = std::to_string(i + 1);
        // Parent and OwnerKey are left empty. Status OPEN, Depth 0, ApprovalRequired 1 and
        // SourceHeading Adoption are fixed, and the priority equals the line number.
        text += kCrLf + SubGoalId(i + 1) + "||" + EscapeFieldText(title) + "|OPEN|" + n + "|0|1|Adoption||" +
                EscapeFieldText("Show concrete evidence for: " + title) + "|" +
                EscapeFieldText("The change is complete, stable, and reviewable.") + "|" + stamp;
    }
    // Replaces the whole sub-goal file, so sub-goals from before adoption are gone.
    return WriteTextFile(GetSubGoalsCsvPath(), text);
}

std::string FindBoardPresetForLanguage(std::string_view language) {
    const std::string key = NormalizeMatchKey(language);
    // An empty key returns at once; otherwise find("") would match the first preset for any blank
    // language.
    if (key.empty()) return {};
    // Presets are indexed from 1 through BoardPresetCount, and the first name that contains the
    // key as a substring wins.
    for (int i = 1; i <= boards::BoardPresetCount(); ++i) {
        const boards::BoardPreset* preset = boards::GetBoardPreset(i);
        if (NormalizeMatchKey(preset->BoardName).find(key) != std::string::npos) return Trim(preset->BoardID);
    }
    return {};
}

bool ProposeAdoptionBoard(std::string_view language, std::string_view boardType, std::string& status) {
    const std::string presetId = FindBoardPresetForLanguage(language);
    boards::ActiveBoard& board = boards::GetActiveBoardSettings();
    const std::string projectName = ActiveProject().ProjectName;
    std::string ignored;
    // A preset is loaded only when one was found; if loading fails the board is built from seeds
    // instead. Error texts go into `ignored` and are dropped.
    const bool fromPreset = !presetId.empty() && boards::LoadPresetIntoActiveBoard(presetId, ignored);
    const std::string now = GetTimestamp();
    if (!fromPreset) {
        // Without a preset the board starts empty, with reset settings and the project's name as
        // workspace.
        boards::ClearBoardMembers(ignored);
        boards::ResetActiveBoardSettings(board);
        board.WorkspaceName = projectName;
    }
    // Applies in both cases: the title comes from the language's fixed board preset, not from the
    // loaded preset's name, and all three preferred providers are set to LMSTUDIO.
    board.BoardName = GetBoardPresetTitle(language);
    board.PreferredBoardDesignProvider = "LMSTUDIO";
    board.PreferredDiscussionProvider = "LMSTUDIO";
    board.PreferredReviewProvider = "LMSTUDIO";
    board.LastSuggestionStamp = now;
    board.LastBoardUpdateStamp = now;
    if (!fromPreset) {
        // Seeds and the board type are used only when no preset was loaded; a blank board type
        // keeps the plain project name.
        for (const std::string& id : SplitLines(base::RemoveCr(GetDefaultExpertSeeds(language))))
            if (!IsBlank(id)) boards::AddBoardMember(Trim(id), ignored);
        if (!IsBlank(boardType)) board.WorkspaceName = projectName + " | " + std::string(boardType);
    }
    // Nothing else is attempted after a failed save; the caller returns with this status as its
    // message.
    if (!boards::SaveActiveBoard()) {
        status = "Could not write " + boards::GetCurrentActiveBoardCfgPath() + ".";
        return false;
    }
    status = fromPreset ? "Working board proposal loaded from preset " + presetId + "."
                        : std::string("Working board proposal created from expert seeds.");
    return true;
}

void ApplyStageRoutes(std::string_view routeLines) {
    for (const std::string& raw : SplitLines(routeLines)) {
        const std::string line = Trim(base::RemoveCr(raw));
        const std::size_t eq = line.find('=');
        // Blank lines and lines without '=' are skipped; a value may itself contain '=' because
        // only the first one splits.
        if (line.empty() || eq == std::string::npos) continue;
        const std::string name = UpperAscii(Trim(line.substr(0, eq)));
        const std::string value = Trim(line.substr(eq + 1));
        for (const RouteName& r : kRouteNames) {
            // The first matching table entry wins. Because SetStageRoute is called again for each
            // match, a later line for the same stage overwrites an earlier one.
            if (name != r.name) continue;
            const std::string stage = r.stageKey();
            SetStageRoute(stage, NormalizeStageRoute(stage, value));
            break;
        }
    }
}

bool RunAdoptionSetup(std::string_view folderPath, std::string& message) {
    message.clear();
    const std::string folder = detail::NormalizeAdoptedFolder(folderPath);
    const std::string analysis = ReadTextFile(GetAgentAnalysisCfgPathFor(folder));
    // A missing or blank analysis ends the setup before any file is written.
    if (IsBlank(analysis)) {
        message = "Agent analysis is missing.";
        return false;
    }
    ProjectRecord& r = ActiveProject();
    // The blocks come back with LF line ends; the files they go into are CR LF.
    std::string goal = detail::CrLfLines(ReadCfgBlock(analysis, "SuggestedGoal"));
    // Sub-goals and routes keep their LF line ends: SplitLines and the route parser handle them
    // without conversion.
    std::string subGoals = ReadCfgBlock(analysis, "SuggestedSubGoals");
    const std::string boardType = ReadCfgBlock(analysis, "SuggestedBoardType");
    std::string routes = ReadCfgBlock(analysis, "SuggestedStageDefaults");
    std::string purpose = detail::CrLfLines(ReadCfgBlock(analysis, "ProjectPurpose"));

    if (IsBlank(goal))
        goal = BuildAdoptionGoalText(r.ProjectName, r.TargetLanguage, r.DetectedBuildSystem, purpose, r.MissingSummary);
    if (IsBlank(subGoals)) subGoals = BuildDefaultSubGoalList(r.ProjectName, r.MissingSummary);
    if (IsBlank(routes)) routes = BuildDefaultStageRoutes(r.TargetLanguage, r.DetectedBuildSystem);
    // Routes are always resolved, suggested or default, so exactly nine display lines reach the
    // setup file and ApplyStageRoutes.
    routes = ResolveStageRoutes(routes, r.TargetLanguage, r.DetectedBuildSystem);
    if (IsBlank(purpose)) purpose = r.AnalysisSummary;

    // The refined order is the goal, a blank line, then the analysis summary under its heading.
    const std::string refined = goal + kCrLf + kCrLf + "Adoption analysis summary:" + kCrLf + r.AnalysisSummary.str();
    // The first three files get text; the three approved definition files are written empty,
    // clearing any approval material already in the folder.
    const std::pair<std::string, std::string> definitions[] = {
        {GetRawOrderPathFor(folder), goal},
        {GetRefinedOrderPathFor(folder), refined},
        {GetElaborationWorkingPathFor(folder), BuildAdoptionElaborationDraft(r.ProjectName, purpose, r.MissingSummary)},
        {GetApprovedGoalPackagePathFor(folder), ""},
        {GetGoalApprovalSnapshotPathFor(folder), ""},
        {GetApprovedDossierPathFor(folder), ""},
    };
    // Stops at the first failed write, with its message; files written before it stay written.
    for (const auto& [path, text] : definitions)
        if (!WriteTextFileOrSay(path, text, message)) return false;
    if (!WriteAdoptionSubGoals(subGoals)) {
        message = "Could not write " + GetSubGoalsCsvPath() + ".";
        return false;
    }

    // Presets are loaded first so that FindBoardPresetForLanguage searches the current list.
    boards::LoadBoardPresets();
    std::string boardStatus;
    if (!ProposeAdoptionBoard(r.TargetLanguage, boardType, boardStatus)) {
        message = boardStatus;
        return false;
    }
    // Written before the routes change, so that a failure leaves the
    // settings as they were.
    if (!WriteTextFileOrSay(GetAdoptionSetupCfgPathFor(folder), SetupFileText(r, boardStatus, routes), message))
        return false;

    ApplyStageRoutes(routes);
    SaveAppConfig();

    // Both stages are set back to drafts that need approval, and the cycle fields are cleared so
    // no earlier cycle carries over into the adopted project.
    r.GoalStageStatus = "Refined draft";
    r.GoalReady = 0;
    r.GoalApprovalStamp.clear();
    r.GoalApprovalInvalidReason = "Imported adopted project requires review and approval.";
    r.ElaborationStageStatus = "Working draft";
    r.ElaborationReady = 0;
    r.ElaborationApprovalStamp.clear();
    r.ElaborationApprovalInvalidReason = "Imported adopted project requires dossier review.";
    r.CurrentCycleID.clear();
    r.LastCycleDecision.clear();
    r.LastCycleSummary.clear();
    r.ExecutionReady = 0;
    r.ValidationReady = 0;
    r.NextActionHint =
        "Review the adoption analysis, refine the goal package if needed, then approve the goal and elaboration "
        "before starting a cycle.";
    // Recomputes the derived goal state from the fields just set. The project itself is not saved
    // here.
    project::RefreshGoalState();
    message = "Adoption setup prepared in the Mardotel sidecar.";
    return true;
}

}  // namespace mardotel::intake
