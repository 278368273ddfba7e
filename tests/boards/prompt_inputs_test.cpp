/*
 * Tests the text and settings that board prompts draw from a board reference: CURRENT for the
 * working board, or PRESET: followed by a preset identifier, matched after trimming and ignoring
 * case. For each reference the tests check the member blocks (name, role and definition of each
 * enabled member), the count of enabled members, the lead reviewer name, the discussion mode,
 * policy and round count, and the preferred provider per stage. References that name neither give
 * empty text, zero counts and default settings.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_state.h"
#include "support/temp_dir.h"

namespace mardotel::boards {
namespace {

using mardotel::testing::WriteRaw;

// The block format: Expert, Role and a Definition whose lines end in CRLF, followed by an empty
// line.
const char kArchitectBlock[] =
    "Expert: Architect\r\nRole: ARCHITECT\r\nDefinition:\r\n"
    "You are the Architect for this Mardotel board.\r\nFocus area: System Architecture\r\n"
    "Board role: ARCHITECT\r\nPrimary goal: System Architecture Reviewer\r\n\r\n";

class PromptInputsTest : public testing::BoardTest {
protected:
    // Working board: Architect, QA Reviewer (disabled), a snapshot-only member.
    void BuildBoard() {
        std::string message;
        // E000404 has no library file, so the board keeps only its identifier.
        for (const char* id : {"E000001", "E000003", "E000404"}) ASSERT_TRUE(AddBoardMember(id, message));
        // Member positions are 1-based, and position 2 is the QA Reviewer.
        ASSERT_TRUE(SetBoardMemberEnabled(2, 0, message));
    }

    // Preset P000004 (archived, so never loaded): an enabled row, a row with
    // "0", a row with an empty flag, an enabled row without its snapshot and
    // an enabled row with a snapshot.
    void WritePresetFiles() {
        WriteRaw(Presets("P000004/Board.cfg"),
                 "[BoardPreset]\r\nBoardID=P000004\r\nDiscussionMode=ONE_SHOT\r\nPreferredReviewProvider=KIMI\r\n"
                 "Archived=1\r\n");
        // Rows are pipe-separated, with the enabled flag in the third column. The blank line
        // between B3 and B4 is skipped, and B3 has no expert file.
        WriteRaw(Presets("P000004/Members.csv"),
                 "B1|1|0|E000010||\r\nB2|2||E000011||\r\nB3|3|1|E000012||\r\n\r\nB4|4|1|E000013||\r\nB5|5|1|E000014||");
        WriteRaw(Presets("P000004/Experts/E000010.md"), "[Expert]\r\nName=Off\r\n");
        WriteRaw(Presets("P000004/Experts/E000011.md"), "[Expert]\r\nName=Blank flag\r\n");
        WriteRaw(Presets("P000004/Experts/E000013.md"),
                 "[Expert]\r\nName= Lead \r\nBoardRole=LEAD\r\n<<DefinitionText\r\nLine 1\r\nLine 2\r\n>>\r\n");
        WriteRaw(Presets("P000004/Experts/E000014.md"), "[Expert]\r\nName=Second\r\n");
    }
};

TEST_F(PromptInputsTest, ActiveBoardMemberBlocks) {
    BuildBoard();
    const std::string blocks = FormatBoardMembersForPrompt(" current ");
    // The disabled QA Reviewer is left out. The member with no library file shows its identifier,
    // the role BOARD_MEMBER and an empty definition.
    EXPECT_EQ(blocks, std::string(kArchitectBlock) + "Expert: E000404\r\nRole: BOARD_MEMBER\r\nDefinition:\r\n\r\n\r\n");
    EXPECT_EQ(CountEnabledMembersForRef("CURRENT"), 2);
    // The lead reviewer is the first enabled member and moves when the enabled set changes.
    EXPECT_EQ(ResolveLeadReviewerName("CURRENT"), "Architect");

    std::string message;
    ASSERT_TRUE(SetBoardMemberEnabled(1, 0, message));
    ASSERT_TRUE(SetBoardMemberEnabled(2, 1, message));
    EXPECT_EQ(ResolveLeadReviewerName("CURRENT"), "QA Reviewer");
    ASSERT_TRUE(SetBoardMemberEnabled(2, 0, message));
    ASSERT_TRUE(SetBoardMemberEnabled(3, 0, message));
    // With no member enabled, every result is empty or zero.
    EXPECT_EQ(FormatBoardMembersForPrompt("CURRENT"), "");
    EXPECT_EQ(CountEnabledMembersForRef("CURRENT"), 0);
    EXPECT_EQ(ResolveLeadReviewerName("CURRENT"), "");
}

TEST_F(PromptInputsTest, LocalOverridesShapeTheBlock) {
    BuildBoard();
    GetBoardMember(1)->LocalName = "Chief";
    GetBoardMember(1)->LocalDefinition = "Own\nwords";
    // The local name and definition override the library's, the definition's LF becomes CRLF, and
    // the role still comes from the library.
    EXPECT_EQ(FormatActiveBoardMembersForPrompt().rfind(
                  "Expert: Chief\r\nRole: ARCHITECT\r\nDefinition:\r\nOwn\r\nwords\r\n\r\nExpert: E000404\r\n", 0),
              0u);
}

TEST_F(PromptInputsTest, PresetMemberBlocksComeFromItsFiles) {
    WritePresetFiles();
    ASSERT_TRUE(LoadBoardPresets());
    // The archived preset is not in the loaded list, yet its member blocks below are built
    // directly from its files.
    ASSERT_EQ(FindBoardPresetIndexById("P000004"), 0);  // archived

    const std::string blocks = FormatBoardMembersForPrompt("preset:p000004");
    // Only B4 and B5 give blocks: B1 is off, a blank flag counts as off, and B3 has no file. The
    // name keeps its spaces inside the block.
    EXPECT_EQ(blocks,
              "Expert:  Lead\r\nRole: LEAD\r\nDefinition:\r\nLine 1\r\nLine 2\r\n\r\n"
              "Expert: Second\r\nRole: \r\nDefinition:\r\n\r\n\r\n");
    EXPECT_EQ(CountEnabledMembersForRef("PRESET:P000004"), 3);  // the row without snapshot counts
    // The lead name is trimmed.
    EXPECT_EQ(ResolveLeadReviewerName("PRESET:P000004"), "Lead");

    std::string mode, policy;
    int rounds = 0;
    // These values are not the preset's Board.cfg entries but the defaults, as for an unknown
    // preset.
    GetBoardDiscussionSettings("PRESET:P000004", mode, policy, rounds);
    EXPECT_EQ(mode, "ROUND_ROBIN");
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(GetBoardPreferredProvider("REVIEW", "PRESET:P000004"), "LMSTUDIO");
}

TEST_F(PromptInputsTest, OtherReferencesGiveNothing) {
    BuildBoard();
    for (const char* ref : {"DEFAULT", "NONE", "", "SOMETHING", "PRESET:P000404"}) {
        EXPECT_EQ(FormatBoardMembersForPrompt(ref), "") << ref;
        EXPECT_EQ(CountEnabledMembersForRef(ref), 0) << ref;
        EXPECT_EQ(ResolveLeadReviewerName(ref), "") << ref;
    }
}

TEST_F(PromptInputsTest, DiscussionSettingsByReference) {
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    // Mode and policy accept spaced lower-case forms and are stored in upper case with
    // underscores.
    ASSERT_TRUE(UpdateActiveBoardSettings("Board", "one shot", "unanimous", 8, "", "", "", message));
    ASSERT_TRUE(SaveBoardAsPreset("Saved", message));  // P000001 with the same settings
    ASSERT_TRUE(UpdateActiveBoardSettings("Board", "free debate", "lead reviewer", 5, "", "", "", message));
    // Set directly, past the checks, so GetBoardDiscussionSettings must clamp it.
    GetActiveBoardSettings().MaxRounds = 40;

    struct Case {
        const char* ref;
        const char* mode;
        const char* policy;
        int rounds;
    } cases[] = {
        {"CURRENT", "FREE_DEBATE", "LEAD_REVIEWER", 12},
        {" current ", "FREE_DEBATE", "LEAD_REVIEWER", 12},
        {"PRESET:P000001", "ONE_SHOT", "UNANIMOUS", 8},
        {"preset:p000001", "ONE_SHOT", "UNANIMOUS", 8},
        {"PRESET:P000002", "ROUND_ROBIN", "MAJORITY", 3},
        {"DEFAULT", "ROUND_ROBIN", "MAJORITY", 3},
        {"NONE", "ROUND_ROBIN", "MAJORITY", 3},
        {"", "ROUND_ROBIN", "MAJORITY", 3},
    };
    for (const Case& c : cases) {
        std::string mode = "x", policy = "y";
        int rounds = -1;
        GetBoardDiscussionSettings(c.ref, mode, policy, rounds);
        EXPECT_EQ(mode, c.mode) << c.ref;
        EXPECT_EQ(policy, c.policy) << c.ref;
        EXPECT_EQ(rounds, c.rounds) << c.ref;
    }
    // Rounds above 12 become 12, and the stored setting is changed as well as the output.
    EXPECT_EQ(GetActiveBoardSettings().MaxRounds, 12);  // normalised in place
}

TEST_F(PromptInputsTest, PreferredProviderByStageAndReference) {
    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    // The three provider arguments are the expert-board, discussion and review choices, in that
    // order, as the cases below show.
    ASSERT_TRUE(UpdateActiveBoardSettings("Board", "", "", 3, "CODEX", "KIMI", "OPENCODE", message));
    ASSERT_TRUE(SaveBoardAsPreset("Saved", message));
    ASSERT_TRUE(UpdateActiveBoardSettings("Board", "", "", 3, "TAVENRIX", "", "BOARD_DEFAULT", message));
    GetActiveBoardSettings().PreferredDiscussionProvider = "OPENAI";  // as a hand-edited file would hold it

    struct Case {
        const char* stage;
        const char* ref;
        const char* provider;
    } cases[] = {
        {"review", "", "BOARD_DEFAULT"},
        {"REVIEW", "DEFAULT", "BOARD_DEFAULT"},
        {"EXPERTBOARD", "CURRENT", "TAVENRIX"},
        {"DISCUSSION", "CURRENT", "AUTO_LOCAL"},
        {"EXECUTION", "CURRENT", ""},
        {"DISCUSSION", "NONE", "LMSTUDIO"},
        {"DISCUSSION", "PRESET:P000001", "KIMI"},
        {"REVIEW", "preset:p000001", "OPENCODE"},
        {"REVIEW", "PRESET:P000009", "LMSTUDIO"},
        {"TESTING", "PRESET:P000001", ""},
    };
    // Stage names ignore case. A discussion value the stage does not accept gives AUTO_LOCAL, an
    // unknown preset or NONE for discussion gives LMSTUDIO, and stages other than these three give
    // an empty result.
    for (const Case& c : cases)
        EXPECT_EQ(GetBoardPreferredProvider(c.stage, c.ref), c.provider) << c.stage << " / " << c.ref;
}

}  // namespace
}  // namespace mardotel::boards
