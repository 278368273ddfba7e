/*
 * Tests how board gate decisions are saved and read back for a loaded project.
 * SaveBoardGateDecision writes a folder under 40_Cycles/Board_Gates/<stage> named from the
 * decision stamp, holding decision.cfg, request.md and response.md, and copies the same cfg text
 * to latest.cfg. LoadLatestBoardGate, GetRejectedGateFeedback and IsStageGateApproved read
 * latest.cfg back, and the last also consults the board routed to the stage in the shared
 * stage-board state. Every test starts from the fixture's created and loaded project, and
 * resetting project state makes both save and load fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/records/board_gate_files.h"
#include "project/project_lifecycle.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"

namespace mardotel::cycle {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// CreateLoaded returns the project folder, and Gate builds a stage's gate folder inside it.
class GateFiles : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        folder_ = CreateLoaded();
    }
    std::string Gate(const std::string& stage) const { return folder_ + "/40_Cycles/Board_Gates/" + stage; }
    std::string folder_;
};

// The summary holds a pipe and a line break, and the feedback has two lines, so the tests see how
// each is flattened or kept.
boards::BoardGate MakeGate() {
    boards::BoardGate g;
    g.StageKey = "GOAL_DEFINITION";
    g.BoardRef = "CURRENT";
    g.Decision = "REJECT";
    g.Summary = "Too vague |\r\n  needs scope";
    g.Feedback = "Name the inputs.\r\nName the outputs.";
    g.DecisionStamp = "03-07-2025 14:05:09";
    return g;
}

TEST_F(GateFiles, SavedDecisionHasItsFolderFilesAndLatestCopy) {
    ASSERT_TRUE(SaveBoardGateDecision(MakeGate(), "the prompt", "the reply"));
    // The pipe, the line break and the next line's leading blanks collapse to one " / ". The
    // feedback sits between <<Feedback and >> lines, and no line break follows the final >>.
    const std::string expected =
        "[BoardGate]\r\nStageKey=GOAL_DEFINITION\r\nBoardRef=CURRENT\r\nDecision=REJECT\r\n"
        "Summary=Too vague / needs scope\r\nDecisionStamp=03-07-2025 14:05:09\r\n<<Feedback\r\n"
        "Name the inputs.\r\nName the outputs.\r\n>>";
    // In the folder name the stamp's dashes and colon are dropped and the space becomes an
    // underscore.
    const std::string decision = Gate("GOAL_DEFINITION") + "/03072025_140509";
    EXPECT_EQ(ReadRaw(decision + "/decision.cfg"), expected);
    EXPECT_EQ(ReadRaw(Gate("GOAL_DEFINITION") + "/latest.cfg"), expected);
    EXPECT_EQ(ReadRaw(decision + "/request.md"), "the prompt");
    EXPECT_EQ(ReadRaw(decision + "/response.md"), "the reply");

    boards::BoardGate read;
    ASSERT_TRUE(LoadLatestBoardGate("GOAL_DEFINITION", read));
    EXPECT_EQ(read.StageKey, "GOAL_DEFINITION");
    EXPECT_EQ(read.Decision, "REJECT");
    EXPECT_EQ(read.Summary, "Too vague / needs scope");
    // Reading back turns the feedback's \r\n into \n.
    EXPECT_EQ(read.Feedback, "Name the inputs.\nName the outputs.");
    EXPECT_EQ(read.DecisionStamp, "03-07-2025 14:05:09");
    EXPECT_EQ(GetRejectedGateFeedback("GOAL_DEFINITION"), "Name the inputs.\nName the outputs.");
    // A REJECT in latest.cfg leaves the stage unapproved.
    EXPECT_FALSE(IsStageGateApproved("GOAL_DEFINITION"));
}

// Model text may hold byte 26, which ends a text file for the reader: it is
// written as a blank, so the decision's later lines stay readable.
TEST_F(GateFiles, Byte26InModelTextCostsNoLaterLine) {
    boards::BoardGate g = MakeGate();
    g.Summary = "Fine\x1a" "so far";
    g.Feedback = "Keep\x1a" "going.\r\nAnd test.";
    ASSERT_TRUE(SaveBoardGateDecision(g, "prompt\x1a" "tail", "reply\x1a" "tail\r\nmore"));
    boards::BoardGate read;
    ASSERT_TRUE(LoadLatestBoardGate("GOAL_DEFINITION", read));
    EXPECT_EQ(read.Summary, "Fine so far");
    EXPECT_EQ(read.DecisionStamp, "03-07-2025 14:05:09");
    EXPECT_EQ(read.Feedback, "Keep going.\nAnd test.");
    EXPECT_EQ(GetRejectedGateFeedback("GOAL_DEFINITION"), "Keep going.\nAnd test.");
    const std::string decision = Gate("GOAL_DEFINITION") + "/03072025_140509";
    // The request and response files get the same blank in place of byte 26.
    EXPECT_EQ(ReadRaw(decision + "/request.md"), "prompt tail");
    EXPECT_EQ(ReadRaw(decision + "/response.md"), "reply tail\r\nmore");
}

TEST_F(GateFiles, SavingNeedsALoadedProjectAndAPlainStageKey) {
    boards::BoardGate g = MakeGate();
    // A stage key with path parts is refused, and nothing is written outside the project.
    g.StageKey = "../../escape";
    EXPECT_FALSE(SaveBoardGateDecision(g, "p", "r"));
    EXPECT_FALSE(RawExists(folder_ + "/escape"));
    // A stamp cannot lead the decision folder out of the gate folder.
    g = MakeGate();
    g.DecisionStamp = "x/../../y";
    // The save succeeds, and only the stamp's letters name the folder, giving xy.
    ASSERT_TRUE(SaveBoardGateDecision(g, "p", "r"));
    EXPECT_EQ(ReadRaw(Gate("GOAL_DEFINITION") + "/xy/decision.cfg"), ReadRaw(Gate("GOAL_DEFINITION") + "/latest.cfg"));

    // With no project loaded, both save and load fail.
    project::ResetProjectState();
    EXPECT_FALSE(SaveBoardGateDecision(MakeGate(), "p", "r"));
    boards::BoardGate read;
    EXPECT_FALSE(LoadLatestBoardGate("GOAL_DEFINITION", read));
}

TEST_F(GateFiles, LatestDecisionIsReadAsWritten) {
    // Missing keys: the given stage key and empty fields; a ">>" line ends the feedback.
    WriteRaw(Gate("GOAL_ELABORATION") + "/latest.cfg",
             "[BoardGate]\r\nDecision= approve \r\n<<Feedback\r\nkeep\r\n>>\r\nlost\r\n>>");
    boards::BoardGate read;
    ASSERT_TRUE(LoadLatestBoardGate("GOAL_ELABORATION", read));
    EXPECT_EQ(read.StageKey, "GOAL_ELABORATION");
    EXPECT_EQ(read.Decision, " approve");  // not normalised here
    EXPECT_EQ(read.Feedback, "keep");
    EXPECT_TRUE(read.BoardRef.empty());

    // A blank-only file holds no decision. The load fails and clears the record, so the Decision
    // that held " approve" is now empty.
    WriteRaw(Gate("GOAL_ELABORATION") + "/latest.cfg", "  \r\n");
    EXPECT_FALSE(LoadLatestBoardGate("GOAL_ELABORATION", read));
    EXPECT_TRUE(read.Decision.empty());
}

// A stage routed to NONE, in any case and with blanks, counts as approved without any file. Every
// other board needs a latest Decision that equals APPROVE once trimmed, ignoring case.
TEST_F(GateFiles, StageIsApprovedWithoutABoardOrByItsLatestApprove) {
    struct Case {
        std::string routedBoard;
        std::string latest;  // "-" for no file
        bool approved;
    };
    const std::vector<Case> cases = {
        {"CURRENT", "-", false},
        {"CURRENT", "[BoardGate]\r\nDecision=APPROVE", true},
        {"CURRENT", "[BoardGate]\r\nDecision= approve ", true},
        {"CURRENT", "[BoardGate]\r\nDecision=APPROVED", false},
        {"CURRENT", "[BoardGate]\r\nDecision=REJECT", false},
        {"PRESET:P000001", "[BoardGate]\r\nDecision=APPROVE", true},
        {" none ", "-", true},
        {"NONE", "[BoardGate]\r\nDecision=REJECT", true},
        // DEFAULT falls back to the project's default board.
        {"DEFAULT", "-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routedBoard + " / " + c.latest);
        const std::string latest = Gate("GOAL_DEFINITION") + "/latest.cfg";
        // Each case starts with no latest.cfg.
        std::remove(latest.c_str());
        if (c.latest != "-") WriteRaw(latest, c.latest);
        boards::GetStageBoards().GoalDefinitionBoardRef = c.routedBoard;
        EXPECT_EQ(IsStageGateApproved("GOAL_DEFINITION"), c.approved);
    }
    // Once the default board is NONE, a stage routed to DEFAULT needs no decision either.
    boards::GetStageBoards().DefaultBoardRef = "NONE";
    boards::GetStageBoards().GoalDefinitionBoardRef = "DEFAULT";
    EXPECT_TRUE(IsStageGateApproved("GOAL_DEFINITION"));
}

TEST(GateDecisionWords, OnlyApproveAndRejectAreDecisions) {
    // The word is trimmed and compared ignoring case, but it must be the whole word APPROVE or
    // REJECT.
    for (const char* word : {"APPROVE", "reject", "  Approve  "}) EXPECT_TRUE(IsValidGateDecision(word)) << word;
    for (const char* word : {"", "APPROVED", "yes", "RE JECT"}) EXPECT_FALSE(IsValidGateDecision(word)) << word;
    EXPECT_EQ(MakeGateDecisionFolderName("03-07-2025 14:05:09"), "03072025_140509");
}

}  // namespace
}  // namespace mardotel::cycle
