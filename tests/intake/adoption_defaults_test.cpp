/*
 * Checks the texts and stage routes an adoption starts from: the goal text and default sub-goal
 * list built from detected facts, the board preset picked by language, and the route block that
 * turns a suggested block into exactly nine lines. Routes builds each expected block from one
 * workflow value plus per-stage overrides, ending with the Transcribe line. The fixture resets the
 * app settings before and after every test, so each test starts from the same settings and leaves
 * none behind.
 */
#include "intake/adoption_defaults.h"

#include <gtest/gtest.h>

#include <string>

#include "workspace/settings_file.h"

namespace mardotel::intake {
namespace {

// Display texts that resolved blocks hold: kLm is the default for each workflow stage, kWhisper
// the default transcriber, and kAuto the value for empty or unusable suggestions.
constexpr const char kLm[] = "LM Studio";
constexpr const char kWhisper[] = "OpenAI Whisper / Transcribe";
constexpr const char kAuto[] = "Auto (Local First)";

// Nine route lines with every workflow stage on `workflow` unless overridden.
std::string Routes(const std::string& workflow, const std::string& transcribe,
                   std::initializer_list<std::pair<const char*, const char*>> changed = {}) {
    // Each of the eight workflow stages gets `workflow` unless a pair in `changed` names it; when
    // several pairs name one stage, the later pair wins because the inner loop keeps overwriting
    // `value`.
    std::string text;
    for (const char* name :
         {"Definition", "Elaboration", "ExpertBoard", "Discussion", "Execution", "Testing", "Review", "Completion"}) {
        std::string value = workflow;
        for (const auto& [stage, route] : changed)
            if (std::string(stage) == name) value = route;
        text += std::string(name) + "=" + value + "\r\n";
    }
    // The Transcribe line has no trailing CRLF, matching the resolved blocks compared against it.
    return text + "Transcribe=" + transcribe;
}

class AdoptionDefaults : public ::testing::Test {
protected:
    // Settings are reset on both sides of each test, so route defaults never come from values an
    // earlier test stored.
    void SetUp() override { workspace::InitAppSettings(); }
    void TearDown() override { workspace::InitAppSettings(); }
};

TEST_F(AdoptionDefaults, Texts) {
    // The project name is put in quotes as given, and its own quotes are not escaped; sections are
    // separated by blank CRLF lines.
    EXPECT_EQ(BuildAdoptionGoalText("My \"Best\" App", "Python", "CMake", "Keep it running.", "tests"),
              "Adopt and continue the existing project \"My \"Best\" App\".\r\n\r\nDetected language: Python\r\n"
              "Detected build context: CMake\r\n\r\nProject purpose:\r\nKeep it running.\r\n\r\n"
              "Highest-priority likely gaps:\r\ntests\r\n\r\nMardotel should first understand the current state, "
              "preserve what already works, and then continue the project with clear subgoals and evidence-driven "
              "review.");
    EXPECT_EQ(BuildDefaultSubGoalList("demo", "README / project overview; tests"),
              "- Baseline the existing project structure and current behavior of demo.\r\n"
              "- Repair or document the build and verification path.\r\n"
              "- Close the most important missing pieces first: README / project overview; tests");
    // Unlike the resolved blocks, the default block uses route keys rather than display texts and
    // ends with the language and build hints.
    EXPECT_EQ(BuildDefaultStageRoutes("Go", "Go modules"),
              "Definition=LM STUDIO\r\nElaboration=LM STUDIO\r\nExpertBoard=LM STUDIO\r\nDiscussion=LM STUDIO\r\n"
              "Execution=LM STUDIO\r\nTesting=LM STUDIO\r\nReview=LM STUDIO\r\nCompletion=LM STUDIO\r\n"
              "Transcribe=OPENAI\r\nLanguageHint=Go\r\nBuildHint=Go modules");

    struct Board {
        const char* language;
        const char* title;
        const char* description;
    };
    // The language is trimmed and compared without regard to case, and it must match whole:
    // "Python 3" and the empty string both get the general board, while TypeScript and javascript
    // share the Node / Web board.
    const Board boards[] = {
        {" powerbasic ", "PowerBASIC Continuation Board",
         "PowerBASIC architecture, implementation, QA/build, and file-format review board"},
        {"Python", "Python Continuation Board",
         "Python architecture, implementation, test-validation, and packaging/runtime board"},
        {"TypeScript", "Node / Web Continuation Board",
         "Node/web architecture, implementation, test, and build-tooling board"},
        {"javascript", "Node / Web Continuation Board",
         "Node/web architecture, implementation, test, and build-tooling board"},
        {"C/C++", "Adopted Project Working Board", "General software continuation board"},
        {"Java", "Adopted Project Working Board", "General software continuation board"},
        {"Python 3", "Adopted Project Working Board", "General software continuation board"},
        {"", "Adopted Project Working Board", "General software continuation board"},
    };
    for (const Board& b : boards) {
        EXPECT_EQ(GetBoardPresetTitle(b.language), b.title) << b.language;
        EXPECT_EQ(GetBoardPresetDescription(b.language), b.description) << b.language;
    }
}

TEST_F(AdoptionDefaults, RouteBlocksAlwaysGiveNineValidLines) {
    struct Case {
        const char* what;
        const char* suggested;
        std::string expected;
    };
    const Case cases[] = {
        {"an empty block takes the defaults", "", Routes(kLm, kWhisper)},
        {"Use Board Default stays for Review only of these", "Review=Use Board Default\nExecution=Use Board Default",
         Routes(kLm, kWhisper, {{"Review", "Use Board Default"}, {"Execution", kAuto}})},
        {"an empty value is Auto, for Transcribe OpenAI", "Testing=\r\nTranscribe=   ",
         Routes(kLm, kWhisper, {{"Testing", kAuto}})},
        {"names in any case, blanks around '='", "  definition = codex  \r\nREVIEW=board_default\r\nExpertBoard=Kimi",
         Routes(kLm, kWhisper, {{"Definition", "Codex"}, {"Review", "Use Board Default"}, {"ExpertBoard", "Kimi"}})},
        {"unknown routes and misspelt names", "Discussion=Some Model\r\nDefinitons=Codex\r\nVALIDATION=Kimi\r\nText",
         Routes(kLm, kWhisper, {{"Discussion", kAuto}})},
        {"keys, display texts and the transcriber", "Completion=TAVENRIX\r\nExecution=auto (local first)\r\n"
                                                    "Transcribe=LM Studio\r\nElaboration=OPENAI",
         Routes(kLm, kWhisper, {{"Completion", "Tavenrix"}, {"Execution", kAuto}, {"Elaboration", kAuto}})},
        {"the first line of a name wins", "Testing=Kimi\r\nTesting=Codex", Routes(kLm, kWhisper, {{"Testing", "Kimi"}})},
        {"a full model answer", "Definition=Auto (Local First)\nElaboration=Auto (Local First)\n"
                                "ExpertBoard=Use Board Default\nDiscussion=Use Board Default\nExecution=Codex\n"
                                "Testing=Codex\nReview=Use Board Default\nCompletion=OpenCode\nTranscribe=OPENAI",
         "Definition=Auto (Local First)\r\nElaboration=Auto (Local First)\r\nExpertBoard=Use Board Default\r\n"
         "Discussion=Use Board Default\r\nExecution=Codex\r\nTesting=Codex\r\nReview=Use Board Default\r\n"
         "Completion=OpenCode\r\nTranscribe=OpenAI Whisper / Transcribe"},
    };
    // The language and build arguments do not appear in the resolved block; every case yields
    // exactly the eight stage lines plus Transcribe.
    for (const Case& c : cases) EXPECT_EQ(ResolveStageRoutes(c.suggested, "Python", "CMake"), c.expected) << c.what;

    // NormalizeStageRoute returns keys, not display texts: a blank value gives AUTO_LOCAL, and for
    // TRANSCRIBE a workflow route such as codex falls back to OPENAI.
    EXPECT_EQ(NormalizeStageRoute("EXECUTION", "  "), "AUTO_LOCAL");
    EXPECT_EQ(NormalizeStageRoute("DISCUSSION", "use board default"), "BOARD_DEFAULT");
    EXPECT_EQ(NormalizeStageRoute("TRANSCRIBE", "codex"), "OPENAI");
    EXPECT_EQ(NormalizeStageRoute("REVIEW", "lm studio"), "LMSTUDIO");
}

}  // namespace
}  // namespace mardotel::intake
