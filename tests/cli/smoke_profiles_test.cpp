// Smoke profiles: which options a profile sets, which it fills only when
// blank, and the board specs of the synthetic profiles.
#include <gtest/gtest.h>

#include <string>

#include "cli/smoke_profiles.h"

namespace mardotel::cli {
namespace {

// The fields follow the order of ApplyCliSmokeProfile's out-parameters: stage, project, raw goal
// text, elaboration, cycle text, experts, then the two flags.
struct Options {
    std::string stage, project, raw, elab, cycle, experts;
    bool runAi = false, approve = false;
};

constexpr const char kMinimalGoal[] = "Run the minimal Mardotel smoke flow and verify artifacts are produced.";
constexpr const char kFullGoal[] =
    "Run the broader Mardotel CLI smoke profile across experts, goal, elaboration, and cycle.";
constexpr const char kMinimalElab[] =
    "# CLI Smoke Elaboration\r\n- Confirm goal package artifacts.\r\n- Confirm board gate artifacts.\r\n"
    "- Confirm cycle result output.";
constexpr const char kFullElab[] =
    "# CLI Smoke Elaboration\r\n- Cover routing persistence.\r\n- Cover board-gate writes.\r\n"
    "- Cover project state updates.";
constexpr const char kMinimalCycle[] = "# CLI Smoke Cycle\r\n\r\nSynthetic cycle result for the minimal smoke profile.";
constexpr const char kFullCycle[] = "# CLI Smoke Cycle\r\n\r\nSynthetic cycle result for the full smoke profile.";
constexpr const char kExperts[] = "E000001;E000002;E000003";

TEST(SmokeProfile, FillsSetsOrRefusesByTheLooseKey) {
    // given fills every option. blank leaves the project and elaboration as whitespace only and
    // sets the stage to DASHBOARD. runAi starts true in both, so each case shows whether the
    // profile clears it; every expected output has it false.
    const Options given{"GOAL", "Mine", "my goal", "my elab", "my cycle", "E000009", true, false};
    const Options blank{"DASHBOARD", " ", "", "  ", "", "", true, false};
    // The profile name is matched loosely: case is ignored and '-' and '_' are dropped, so
    // "Pro-Viders" selects providers and "mini_mal" selects minimal. " - " reduces to nothing and
    // acts like "", which succeeds, changes no option and leaves an empty message. "provider" is
    // refused with its upper-case form in the message, and the options stay as given. A DASHBOARD
    // stage is replaced as if it were blank, while a GOAL stage is kept. The LOCAL profile fills
    // only the stage and project, so the whitespace-only elaboration stays.
    const struct {
        const char* profile;
        Options in;
        bool ok;
        Options out;
        const char* message;
    } cases[] = {
        // The report profiles clear what was given and force SETTINGS.
        {"Pro-Viders", given, true, {"SETTINGS", "", "", "", "", "", false, false}, "Provider smoke profile selected."},
        {"probe", given, true, {"SETTINGS", "", "", "", "", "", false, false},
         "Capability probe smoke profile selected."},
        // LOCAL fills the stage and project only.
        {"local", blank, true, {"SETTINGS", "CLI_Smoke_Local", "", "  ", "", "", false, false},
         "Local-first resolution smoke profile applied."},
        {"LOCAL", given, true, {"GOAL", "Mine", "my goal", "my elab", "my cycle", "E000009", false, false},
         "Local-first resolution smoke profile applied."},
        // The synthetic ones fill every blank option; given ones stay.
        {"minimal", blank, true,
         {"ALL", "CLI_Smoke_Minimal", kMinimalGoal, kMinimalElab, kMinimalCycle, kExperts, false, true},
         "Minimal smoke profile applied."},
        {"Minimal", given, true, {"GOAL", "Mine", "my goal", "my elab", "my cycle", "E000009", false, true},
         "Minimal smoke profile applied."},
        {"full", blank, true, {"ALL", "CLI_Smoke_All", kFullGoal, kFullElab, kFullCycle, kExperts, false, true},
         "Full CLI smoke profile applied."},
        {"All", blank, true, {"ALL", "CLI_Smoke_All", kFullGoal, kFullElab, kFullCycle, kExperts, false, true},
         "Full CLI smoke profile applied."},
        {"", given, true, given, ""},
        {" - ", given, true, given, ""},
        {"provider", given, false, given, "Unknown smoke profile: PROVIDER"},
        {"mini_mal", given, true, {"GOAL", "Mine", "my goal", "my elab", "my cycle", "E000009", false, true},
         "Minimal smoke profile applied."},
    };
    for (const auto& c : cases) {
        Options o = c.in;
        // The message starts as "stale" so the empty-name cases prove the call overwrites it, here
        // with an empty string, even when it applies nothing.
        std::string message = "stale";
        EXPECT_EQ(ApplyCliSmokeProfile(c.profile, o.stage, o.project, o.raw, o.elab, o.cycle, o.experts, o.runAi,
                                       o.approve, message),
                  c.ok)
            << c.profile;
        EXPECT_EQ(message, c.message) << c.profile;
        const Options& e = c.out;
        EXPECT_EQ(o.stage, e.stage) << c.profile;
        EXPECT_EQ(o.project, e.project) << c.profile;
        EXPECT_EQ(o.raw, e.raw) << c.profile;
        EXPECT_EQ(o.elab, e.elab) << c.profile;
        EXPECT_EQ(o.cycle, e.cycle) << c.profile;
        EXPECT_EQ(o.experts, e.experts) << c.profile;
        EXPECT_EQ(o.runAi, e.runAi) << c.profile;
        EXPECT_EQ(o.approve, e.approve) << c.profile;
    }
}

// The synthetic profiles return true and fill the default board spec (NONE for minimal, CURRENT
// for all and full). They set the goal and elaboration specs to NONE and the cycle spec to
// CURRENT. Every other profile returns false and leaves all four specs empty.
TEST(SmokeProfile, SyntheticProfilesFillOnlyBlankBoardSpecs) {
    const struct {
        const char* profile;
        bool synthetic;
        const char* defaultBoard;
    } cases[] = {{"minimal", true, "NONE"}, {"ALL", true, "CURRENT"}, {"Full", true, "CURRENT"},
                 {"local", false, ""},      {"providers", false, ""},  {"", false, ""}};
    for (const auto& c : cases) {
        std::string def, goal, elab, cycle;
        EXPECT_EQ(ApplySyntheticSmokeBoards(c.profile, def, goal, elab, cycle), c.synthetic) << c.profile;
        EXPECT_EQ(def, c.defaultBoard) << c.profile;
        EXPECT_EQ(goal, c.synthetic ? "NONE" : "") << c.profile;
        EXPECT_EQ(elab, c.synthetic ? "NONE" : "") << c.profile;
        EXPECT_EQ(cycle, c.synthetic ? "CURRENT" : "") << c.profile;
    }
    // Only blank specs are filled. The preset default stays, the whitespace-only goal becomes
    // NONE, and the lower-case "current" and "none" are kept exactly as given, not rewritten to
    // upper case.
    std::string def = "PRESET:P000001", goal = " ", elab = "current", cycle = "none";
    EXPECT_TRUE(ApplySyntheticSmokeBoards("minimal", def, goal, elab, cycle));
    EXPECT_EQ(def + "|" + goal + "|" + elab + "|" + cycle, "PRESET:P000001|NONE|current|none");
}

}  // namespace
}  // namespace mardotel::cli
