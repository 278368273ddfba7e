/*
 * Applies a named smoke profile to the command-line options. The name's loose key chooses a
 * branch. PROVIDERS and PROBE clear the project options and set the stage. LOCAL fills the stage
 * and the project only. MINIMAL, ALL and FULL fill every blank option from a table row, and the
 * board defaults follow separately through ApplySyntheticSmokeBoards. The only state is constant
 * data.
 */
#include "cli/smoke_profiles.h"

#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

using workspace::IsBlank;

// Blank as IsBlank judges it; a value that is already set is never replaced.
void FillBlank(std::string& value, std::string_view text) {
    if (IsBlank(value)) value = text;
}

// The expert list that every synthetic profile fills in when none was given.
constexpr const char kExperts[] = "E000001;E000002;E000003";

// One row of the synthetic profiles: what fills the blank options.
struct SyntheticProfile {
    const char* project;
    const char* rawGoal;
    const char* elaboration;
    const char* cycleText;
    const char* message;
};

constexpr SyntheticProfile kMinimal{
    "CLI_Smoke_Minimal",
    "Run the minimal Mardotel smoke flow and verify artifacts are produced.",
    "# CLI Smoke Elaboration\r\n- Confirm goal package artifacts.\r\n- Confirm board gate artifacts.\r\n"
    "- Confirm cycle result output.",
    "# CLI Smoke Cycle\r\n\r\nSynthetic cycle result for the minimal smoke profile.",
    "Minimal smoke profile applied.",
};

constexpr SyntheticProfile kFull{
    "CLI_Smoke_All",
    "Run the broader Mardotel CLI smoke profile across experts, goal, elaboration, and cycle.",
    "# CLI Smoke Elaboration\r\n- Cover routing persistence.\r\n- Cover board-gate writes.\r\n"
    "- Cover project state updates.",
    "# CLI Smoke Cycle\r\n\r\nSynthetic cycle result for the full smoke profile.",
    "Full CLI smoke profile applied.",
};

}  // namespace

bool ApplyCliSmokeProfile(std::string_view profile, std::string& stage, std::string& project, std::string& rawGoal,
                          std::string& elaboration, std::string& cycleText, std::string& experts, bool& runAi,
                          bool& approve, std::string& message) {
    message.clear();
    // The message is cleared first, so a blank name returns true with an empty message.
    const std::string key = workspace::NormalizeMatchKey(profile);
    if (key.empty()) return true;

    // These two overwrite rather than fill, so options the user gave are dropped too.
    if (key == "PROVIDERS" || key == "PROBE") {
        // A report of the provider state only: nothing of a project may run.
        stage = "SETTINGS";
        project.clear();
        rawGoal.clear();
        elaboration.clear();
        cycleText.clear();
        experts.clear();
        runAi = false;
        approve = false;
        message = key == "PROBE" ? "Capability probe smoke profile selected." : "Provider smoke profile selected.";
        return true;
    }
    // A stage left at the dashboard counts as not given.
    const auto fillStage = [&stage](const char* word) {
        // Given "dashboard", the stage becomes SETTINGS for LOCAL and ALL for the synthetic
        // profiles.
        if (IsBlank(stage) || workspace::CanonicalStageKey(stage) == "DASHBOARD") stage = word;
    };
    // Only the stage and the project are filled here; the goal, elaboration, cycle and expert
    // options stay as given.
    if (key == "LOCAL") {
        fillStage("SETTINGS");
        FillBlank(project, "CLI_Smoke_Local");
        runAi = false;
        approve = false;
        message = "Local-first resolution smoke profile applied.";
        return true;
    }
    // ALL and FULL share one row; any other key fails before any option changes.
    const SyntheticProfile* row = key == "MINIMAL" ? &kMinimal : (key == "ALL" || key == "FULL") ? &kFull : nullptr;
    if (!row) {
        message = "Unknown smoke profile: " + key;
        return false;
    }
    fillStage("ALL");
    FillBlank(project, row->project);
    FillBlank(rawGoal, row->rawGoal);
    FillBlank(elaboration, row->elaboration);
    FillBlank(cycleText, row->cycleText);
    FillBlank(experts, kExperts);
    // The two switches are set whatever was given: no AI run, and approval on.
    runAi = false;
    approve = true;
    message = row->message;
    return true;
}

// In the order of the branches above; "all" and "full" name the same profile.
std::vector<std::string> ListSmokeProfileNames() { return {"providers", "probe", "minimal", "local", "all", "full"}; }

// Only the default board differs between the synthetic profiles: NONE for MINIMAL, CURRENT for ALL
// and FULL. Goal and elaboration get NONE and cycle gets CURRENT in all three.
bool ApplySyntheticSmokeBoards(std::string_view profile, std::string& defaultBoard, std::string& goalBoard,
                               std::string& elabBoard, std::string& cycleBoard) {
    const std::string key = workspace::NormalizeMatchKey(profile);
    const char* defaultRef = nullptr;
    if (key == "MINIMAL")
        defaultRef = "NONE";
    else if (key == "ALL" || key == "FULL")
        defaultRef = "CURRENT";
    else
        return false;
    FillBlank(defaultBoard, defaultRef);
    FillBlank(goalBoard, "NONE");
    FillBlank(elabBoard, "NONE");
    FillBlank(cycleBoard, "CURRENT");
    return true;
}

}  // namespace mardotel::cli
