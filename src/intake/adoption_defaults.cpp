/*
 * Supplies the fixed texts used when an adopted project's analysis leaves something blank, and
 * turns a suggested route block into nine normalised route lines. The StageLines table drives both
 * BuildDefaultStageRoutes and ResolveStageRoutes, so the two always emit stages in the same order.
 * ResolveStageRoutes first builds the default block, then reads each stage from the suggestion
 * with that default as fallback. It maps the text to a key through NormalizeStageRoute and writes
 * the key back out as display text. The only state is the static table, built once.
 */
#include "intake/adoption_defaults.h"

#include <array>
#include <vector>

#include "base/text.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::intake {

using namespace workspace;

namespace {

// Pairs the name used on a route line with a function that returns the stage's key, so the key is
// fetched from the provider registry on each call.
struct StageLine {
    const char* name;
    std::string (*key)();
};

// A function-local static built on first use; its order fixes the order of the lines in both route
// texts.
const std::array<StageLine, 9>& StageLines() {
    static const std::array<StageLine, 9> lines{{
        {"Definition", GetStageKeyDefinition},
        {"Elaboration", GetStageKeyElaboration},
        {"ExpertBoard", GetStageKeyExpertBoard},
        {"Discussion", GetStageKeyDiscussion},
        {"Execution", GetStageKeyExecution},
        {"Testing", GetStageKeyTesting},
        {"Review", GetStageKeyReview},
        {"Completion", GetStageKeyCompletion},
        {"Transcribe", GetStageKeyTranscribe},
    }};
    return lines;
}

struct BoardPreset {
    const char* title;
    const char* description;
};

// The language must be one of the board words exactly (trimmed, any case).
BoardPreset BoardFor(std::string_view language) {
    // Only an exact board word matches, after trimming and upper-casing: " python " gives the
    // Python board, while "Python 3" falls through to the general board.
    const std::string key = UpperAscii(Trim(language));
    if (key == "POWERBASIC")
        return {"PowerBASIC Continuation Board",
                "PowerBASIC architecture, implementation, QA/build, and file-format review board"};
    if (key == "PYTHON")
        return {"Python Continuation Board",
                "Python architecture, implementation, test-validation, and packaging/runtime board"};
    // TypeScript and JavaScript share one board.
    if (key == "TYPESCRIPT" || key == "JAVASCRIPT")
        return {"Node / Web Continuation Board", "Node/web architecture, implementation, test, and build-tooling board"};
    return {"Adopted Project Working Board", "General software continuation board"};
}

}  // namespace

std::string BuildAdoptionGoalText(std::string_view projectName, std::string_view language,
                                  std::string_view buildSystem, std::string_view purpose, std::string_view gaps) {
    const std::string first = "Adopt and continue the existing project \"" + std::string(projectName) + "\".";
    const std::string lang = "Detected language: " + std::string(language);
    const std::string build = "Detected build context: " + std::string(buildSystem);
    // The empty strings become blank lines between the sections. Purpose and gaps are inserted as
    // given, so any line ends they carry stay inside the text.
    return base::JoinLines({first, "", lang, build, "", "Project purpose:", purpose, "",
                            "Highest-priority likely gaps:", gaps, "",
                            "Mardotel should first understand the current state, preserve what already works, and "
                            "then continue the project with clear subgoals and evidence-driven review."});
}

std::string BuildDefaultSubGoalList(std::string_view projectName, std::string_view gaps) {
    const std::string baseline =
        "- Baseline the existing project structure and current behavior of " + std::string(projectName) + ".";
    const std::string close = "- Close the most important missing pieces first: " + std::string(gaps);
    // Always three items in this order, with the gaps text after the colon of the last one.
    return base::JoinLines({baseline, "- Repair or document the build and verification path.", close});
}

std::string GetBoardPresetTitle(std::string_view language) { return BoardFor(language).title; }

std::string GetBoardPresetDescription(std::string_view language) { return BoardFor(language).description; }

std::string BuildDefaultStageRoutes(std::string_view languageHint, std::string_view buildHint) {
    std::vector<std::string> lines;
    // Only the stage whose key equals Transcribe's gets "=OPENAI"; the other eight get "=LM
    // STUDIO", for example "Definition=LM STUDIO".
    for (const StageLine& stage : StageLines())
        lines.push_back(std::string(stage.name) + (stage.key() == GetStageKeyTranscribe() ? "=OPENAI" : "=LM STUDIO"));
    // The two hint lines follow the nine stage lines. ResolveStageRoutes looks up stage names
    // only, so they never reach its output.
    lines.push_back("LanguageHint=" + std::string(languageHint));
    lines.push_back("BuildHint=" + std::string(buildHint));
    return base::JoinLines(lines);
}

std::string NormalizeStageRoute(std::string_view stageKey, std::string_view routeText) {
    const std::string text = Trim(routeText);
    std::string key;
    // A blank route text leaves the key empty, and CanonicalizeStageRoute settles what an empty
    // key becomes for this stage.
    if (!text.empty()) {
        key = RouteDisplayToKey(text);
        // Text that is not a known display name is taken as a key in upper case, so "openai" is
        // passed on as "OPENAI".
        if (key.empty()) key = UpperAscii(text);
    }
    return CanonicalizeStageRoute(stageKey, key);
}

std::string ResolveStageRoutes(std::string_view suggested, std::string_view language, std::string_view buildSystem) {
    const std::string defaults = BuildDefaultStageRoutes(language, buildSystem);
    std::vector<std::string> lines;
    for (const StageLine& stage : StageLines()) {
        // The stage's own default route, for example "OPENAI" for Transcribe, serves as the
        // fallback when the suggestion has no line for the stage.
        const std::string fallback = GetLooseCfgValue(defaults, stage.name, "");
        const std::string value = GetLooseCfgValue(suggested, stage.name, fallback);
        // The text is converted key to display and back, so the output is always display text
        // whether the suggestion used display text or a key.
        lines.push_back(std::string(stage.name) + "=" + RouteKeyToDisplay(NormalizeStageRoute(stage.key(), value)));
    }
    return base::JoinLines(lines);
}

}  // namespace mardotel::intake
