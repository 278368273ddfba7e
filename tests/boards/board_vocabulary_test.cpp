/*
 * Tests the board vocabulary: normalising discussion modes, decision policies, round counts and
 * providers, parsing preset references, and line lists. Fixture-based tests add display names, the
 * next member identifier, the default board name and file paths. The first group needs no loaded
 * state; the second uses a fresh program folder and opens a project where paths depend on it.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "boards/board_members.h"
#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "boards/board_state.h"

namespace mardotel::boards {
namespace {

TEST(BoardVocabularyTest, DiscussionModesAndDecisionPolicies) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Spaces and hyphens count as underscores, and case and outer spaces are ignored. Unknown
    // input, including "DEBATE" and the empty string, becomes ROUND_ROBIN, while "ROUNDROBIN" is
    // still read as ROUND_ROBIN.
    for (const Case& c : {Case{"round robin", "ROUND_ROBIN"}, Case{"Round-Robin", "ROUND_ROBIN"},
                          Case{"  ROUND_ROBIN ", "ROUND_ROBIN"}, Case{"ONE-SHOT", "ONE_SHOT"},
                          Case{"free debate", "FREE_DEBATE"}, Case{"ROUNDROBIN", "ROUND_ROBIN"},
                          Case{"DEBATE", "ROUND_ROBIN"}, Case{"", "ROUND_ROBIN"}})
        EXPECT_EQ(NormalizeDiscussionMode(c.in), c.out) << c.in;
    // Policies must match whole after the same folding: "UNANIMOUS VOTE" is not UNANIMOUS and
    // falls back to MAJORITY.
    for (const Case& c : {Case{"unanimous", "UNANIMOUS"}, Case{"UNANIMOUS VOTE", "MAJORITY"},
                          Case{"UNANIMOUS-ALL", "MAJORITY"}, Case{"lead-reviewer", "LEAD_REVIEWER"},
                          Case{"Lead Reviewer", "LEAD_REVIEWER"}, Case{"", "MAJORITY"}})
        EXPECT_EQ(NormalizeDecisionPolicy(c.in), c.out) << c.in;
}

TEST(BoardVocabularyTest, RoundsAreClamped) {
    struct Case {
        long long in;
        int out;
    };
    // Zero or less gives the default of 3, values above 12 become 12, and 1 to 12 pass unchanged.
    for (const Case& c : {Case{0, 3}, Case{-5, 3}, Case{1, 1}, Case{12, 12}, Case{13, 12}, Case{40, 12}})
        EXPECT_EQ(ClampMaxRounds(c.in), c.out) << c.in;
}

TEST(BoardVocabularyTest, PreferredProvidersAreCanonicalised) {
    ActiveBoard b;
    ResetActiveBoardSettings(b);
    // "openai" is outside the accepted providers, so it becomes AUTO_LOCAL; accepted names are
    // only uppercased.
    b.PreferredBoardDesignProvider = "openai";
    b.PreferredDiscussionProvider = "kimi";
    b.PreferredReviewProvider = "board_default";
    b.MaxRounds = 40;
    b.DiscussionMode = "one shot";
    NormalizeBoardSettings(b);
    EXPECT_EQ(b.PreferredBoardDesignProvider, "AUTO_LOCAL");
    EXPECT_EQ(b.PreferredDiscussionProvider, "KIMI");
    EXPECT_EQ(b.PreferredReviewProvider, "BOARD_DEFAULT");
    EXPECT_EQ(b.MaxRounds, 12);
    EXPECT_EQ(b.DiscussionMode, "ONE_SHOT");

    BoardPreset p;
    ResetBoardPreset(p);
    // In a preset, an empty provider becomes AUTO_LOCAL, while reset presets default to LMSTUDIO.
    p.PreferredReviewProvider = "";
    NormalizeBoardPreset(p);
    EXPECT_EQ(p.PreferredReviewProvider, "AUTO_LOCAL");
    EXPECT_EQ(p.PreferredDiscussionProvider, "LMSTUDIO");
}

TEST(BoardVocabularyTest, PresetReferences) {
    EXPECT_TRUE(IsPresetBoardRef("Preset:P000001"));
    // The prefix is matched ignoring case and the ref is trimmed, but the text after the colon is
    // kept as is, so a space after the colon survives. Making a ref trims the identifier.
    EXPECT_EQ(GetPresetIdFromBoardRef("Preset:P000001"), "P000001");
    EXPECT_EQ(GetPresetIdFromBoardRef("  PRESET: P000002 "), " P000002");
    EXPECT_FALSE(IsPresetBoardRef("PRESET P000001"));
    EXPECT_EQ(GetPresetIdFromBoardRef("PRESET P000001"), "");
    EXPECT_EQ(MakePresetBoardRef(" P000003 "), "PRESET:P000003");
}

TEST(BoardVocabularyTest, TextLineLists) {
    // Lines are compared whole, trimmed and ignoring case, so P0000011 does not contain P000001.
    EXPECT_TRUE(ContainsTextLine("P000001\r\nP000002", " p000002 "));
    EXPECT_FALSE(ContainsTextLine("P0000011", "P000001"));
    EXPECT_EQ(AddUniqueTextLine("P000001", " p000001 "), "P000001");
    // Adding skips blank values and duplicates, and joins new lines with CRLF.
    EXPECT_EQ(AddUniqueTextLine("P000001", "  "), "P000001");
    EXPECT_EQ(AddUniqueTextLine("", " P000004 "), "P000004");
    EXPECT_EQ(AddUniqueTextLine("P000001", "P000004"), "P000001\r\nP000004");
}

class BoardRefDisplayTest : public testing::BoardTest {};

TEST_F(BoardRefDisplayTest, DisplayNames) {
    struct Case {
        const char* ref;
        const char* shown;
    };
    // Fixed refs are trimmed and matched ignoring case. A preset ref with no loaded preset shows
    // its identifier, and any other text comes back unchanged, spaces included.
    for (const Case& c : {Case{" current ", "Current Project Board"}, Case{"default", "Use Project Default"},
                          Case{"NONE", "No Board"}, Case{"preset:P000007", "P000007"},
                          Case{"SOMETHING", "SOMETHING"}, Case{" odd ", " odd "}})
        EXPECT_EQ(GetBoardRefDisplayName(c.ref), c.shown) << c.ref;

    std::string message;
    ASSERT_TRUE(AddBoardMember("E000001", message));
    ASSERT_TRUE(SaveBoardAsPreset("Core Review", message));
    // Once the preset exists, its ref shows the preset name, matched ignoring case.
    EXPECT_EQ(GetBoardRefDisplayName("preset:p000001"), "Core Review");
}

TEST_F(BoardRefDisplayTest, NextMemberIdentifier) {
    EXPECT_EQ(NextBoardMemberId(), "B000001");
    std::string message;
    for (const char* id : {"E000001", "E000002", "E000003"}) ASSERT_TRUE(AddBoardMember(id, message));
    GetBoardMember(1)->BoardMemberID = "B000002";
    GetBoardMember(2)->BoardMemberID = " b000009";
    GetBoardMember(3)->BoardMemberID = "X000050";
    // Only B identifiers count, trimmed and ignoring case: the highest is 9, so the next is
    // B000010. X000050 is ignored.
    EXPECT_EQ(NextBoardMemberId(), "B000010");
}

TEST_F(BoardRefDisplayTest, DefaultBoardName) {
    EXPECT_EQ(GetDefaultBoardDisplayName(), "Working Expert Board");
    workspace::ActiveProject().ProjectName = "My App: v2";
    // The space gives an underscore, and the colon and space together give one more, so "My App:
    // v2" becomes "My_App_v2".
    EXPECT_EQ(GetDefaultBoardDisplayName(), "My_App_v2 Expert Board");
}

TEST_F(BoardRefDisplayTest, PathsStayInsideTheirFolders) {
    OpenProject();
    EXPECT_EQ(GetCurrentLocalExpertCopyPath("B000001"), Experts("31_Local_Expert_Copies/B000001.md"));
    EXPECT_EQ(GetCurrentBoardGateLatestPath("GOAL_DEFINITION"),
              ProjectFolder() + "/40_Cycles/Board_Gates/GOAL_DEFINITION/latest.cfg");
    EXPECT_EQ(GetBoardPresetExpertPath(" P000001 ", " E000002 "), Presets("P000001/Experts/E000002.md"));
    // Identifiers that are empty, contain a separator or climb a folder give an empty path instead
    // of one outside the folder.
    for (const char* bad : {"../x", "..", "a/b", ""}) {
        EXPECT_EQ(GetCurrentLocalExpertCopyPath(bad), "") << bad;
        EXPECT_EQ(GetBoardPresetCfgPath(bad), "") << bad;
        EXPECT_EQ(GetBoardPresetExpertPath("P000001", bad), "") << bad;
        EXPECT_EQ(GetCurrentBoardGateLatestPath(bad), "") << bad;
    }
    EXPECT_EQ(GetActiveBoardCfgPath(""), "");

    CloseProject();
    // With no project open, every project-based path is empty.
    EXPECT_EQ(GetCurrentExpertsFolderPath(), "");
    EXPECT_EQ(GetCurrentBoardGateLatestPath("GOAL_DEFINITION"), "");
}

}  // namespace
}  // namespace mardotel::boards
