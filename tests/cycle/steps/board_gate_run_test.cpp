/*
 * Tests running the board gate for the GOAL_DEFINITION stage. The gate sends one review prompt to
 * the board's provider and parses the reply into a decision, a summary and feedback. It records
 * the result as latest.cfg and in a stamped folder holding decision.cfg, request.md and
 * response.md. The fixture's loopback double answers by the prompt's first line, so a test sets a
 * reply under kGateLine before calling Run. The cases cover approval, each kind of rejection or
 * unparsable reply, the checks that stop the gate before any prompt is sent, and a save that fails
 * after the reply.
 */
#include "cycle/steps/board_gate_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "boards/board_paths.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_state.h"
#include "cycle/records/board_gate_files.h"
#include "cycle/steps/board_project_fixture.h"
#include "providers/stage_resolution.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::WriteRaw;

// The double looks up replies by the prompt's first line, so this must equal the opening line that
// the gate builds for this stage.
constexpr const char* kGateLine = "You are the selected Mardotel review board for stage GOAL_DEFINITION.";
const std::string kStage = "GOAL_DEFINITION";
// The expected prompt ends with this text unchanged, CRLF line ends included, so any rewriting of
// the result while it is read shows up there.
const std::string kResult = "# Goal Package\r\nBuild a settings parser.\r\nKeys are case-insensitive.";

class BoardGateRun : public testing::BoardProjectTest {
protected:
    void SetUp() override {
        BoardProjectTest::SetUp();
        resultPath_ = folder_ + "/goal_package.md";
        WriteRaw(resultPath_, kResult);
        // Gives the stage a board. With " none " instead, the gate passes without asking anyone,
        // as NothingIsAskedBeforeTheGateCanRun shows.
        boards::GetStageBoards().GoalDefinitionBoardRef = "CURRENT";
    }

    // The tests remove this folder between cases and check whether it exists to tell whether a
    // decision was saved.
    std::string GateFolder() const { return folder_ + "/40_Cycles/Board_Gates/" + kStage; }
    std::string Latest() const { return GateFolder() + "/latest.cfg"; }

    // message receives the caller-facing text on success and on failure alike.
    bool Run(std::string& message) { return RunBoardGate(kStage, resultPath_, message); }

    std::string resultPath_;
};

TEST_F(BoardGateRun, ApprovalIsAskedOfTheBoardAndRecorded) {
    // The decision is trimmed and upper-cased, so " approve " becomes APPROVE. The summary keeps
    // its '|' in the returned message, but latest.cfg stores it as '/'.
    const std::string reply = "Decision= approve \r\nSummary=Clear goal | tight scope\r\n<<Feedback\r\nShip it.\r\n>>";
    replies_.Set(kGateLine, reply);
    std::string message;
    ASSERT_TRUE(Run(message)) << message;
    EXPECT_EQ(message, "APPROVE: Clear goal | tight scope");

    // The full expected prompt is the instructions, then the active members, then the result text
    // exactly as written, all joined with CRLF.
    const std::string prompt = std::string(kGateLine) +
                               "\r\nReview the stage result and decide whether it is acceptable.\r\n"
                               "Return ONLY this format:\r\nDecision=APPROVE or REJECT\r\n"
                               "Summary=one concise sentence\r\n<<Feedback\r\n"
                               "specific improvements or an approval note\r\n>>\r\n\r\nBoard Members:\r\n" +
                               boards::FormatActiveBoardMembersForPrompt() + "\r\nStage Result:\r\n" + kResult;
    ASSERT_EQ(replies_.Prompts().size(), 1u);
    EXPECT_EQ(replies_.Prompts()[0], prompt);
    // Guards against the prompt comparison passing with an empty member list.
    ASSERT_NE(boards::FormatActiveBoardMembersForPrompt(), "");

    const std::string latest = Read(Latest());
    // The stamp is made at run time, so it is read back and spliced into the expected text.
    const std::string stamp = ws::GetCfgValue(latest, "DecisionStamp", "");
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(latest, "[BoardGate]\r\nStageKey=GOAL_DEFINITION\r\nBoardRef=CURRENT\r\nDecision=APPROVE\r\n"
                      "Summary=Clear goal / tight scope\r\nDecisionStamp=" + stamp +
                          "\r\n<<Feedback\r\nShip it.\r\n>>");
    // Each decision also gets its own folder, named by the compacted stamp. It holds a copy of
    // latest.cfg, the exact prompt and the raw reply.
    const std::string decision = GateFolder() + "/" + ws::CompactStamp(stamp);
    EXPECT_EQ(Read(decision + "/decision.cfg"), latest);
    EXPECT_EQ(Read(decision + "/request.md"), prompt);
    EXPECT_EQ(Read(decision + "/response.md"), reply);
    EXPECT_TRUE(IsStageGateApproved(kStage));

    // The gate runs with no stage: no route is resolved or logged for it.
    const std::string log = Read(ws::GetAppLogPath());
    EXPECT_EQ(log.find("Stage resolution | "), std::string::npos);
    EXPECT_NE(log.find("Provider prompt | key=TAVENRIX | stage= | "), std::string::npos) << log;
}

TEST_F(BoardGateRun, EachReplyGivesItsMessageAndRecord) {
    struct Case {
        const char* name;
        std::string reply;  // empty: the double fails the request
        bool result;
        std::string message;   // empty: the provider's own error text (a 500)
        bool saved;
        std::string feedback;  // stored
    };
    // A rejection returns false, with any nonblank feedback on a second line of the message. A
    // 1100-character summary comes back as its first 1023 characters. A decision other than
    // APPROVE or REJECT in any case, such as APPROVED, fails to parse and saves nothing.
    const std::vector<Case> cases = {
        {"reject with feedback", "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\nName the inputs.\r\n>>",
         false, "REJECT: Too vague\r\nName the inputs.", true, "Name the inputs."},
        {"reject without feedback", "Decision=reject\r\nSummary=Too vague", false, "REJECT: Too vague", true, ""},
        {"reject with blank feedback", "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\n   \r\n>>", false,
         "REJECT: Too vague", true, "   "},
        // A summary that mentions the block is not the block.
        {"summary naming the block",
         "Decision=REJECT\r\nSummary=See <<Feedback below\r\n<<Feedback\r\nSplit the goal.\r\n>>", false,
         "REJECT: See <<Feedback below\r\nSplit the goal.", true, "Split the goal."},
        {"summary cut to its width", "Decision=REJECT\r\nSummary=" + std::string(1100, 's'), false,
         "REJECT: " + std::string(1023, 's'), true, ""},
        {"approved is no decision", "Decision=APPROVED\r\nSummary=Fine", false,
         "The board gate response could not be parsed.", false, ""},
        {"no decision line", "Looks good to me.", false, "The board gate response could not be parsed.", false, ""},
        {"provider failure", "", false, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's records, so the saved flag and the loaded record belong to
        // this case only.
        std::filesystem::remove_all(GateFolder());
        replies_.Clear();
        // With no reply set, the double answers 500; this is the provider-failure case.
        if (!c.reply.empty()) replies_.Set(kGateLine, c.reply);
        std::string message;
        EXPECT_EQ(Run(message), c.result);
        if (c.message.empty()) {
            EXPECT_NE(message.find("500"), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(RawExists(GateFolder()), c.saved);
        // Every saved case is a rejection, so only those have a record to check.
        if (!c.saved) continue;
        boards::BoardGate stored;
        ASSERT_TRUE(LoadLatestBoardGate(kStage, stored));
        EXPECT_EQ(stored.Decision, "REJECT");
        EXPECT_EQ(stored.Feedback, c.feedback);
        // Whitespace-only feedback is kept as stored ("   ") even though the message leaves it
        // out.
        EXPECT_EQ(GetRejectedGateFeedback(kStage), c.feedback);
        EXPECT_FALSE(IsStageGateApproved(kStage));
    }
    // Every case sends exactly one prompt, even those that fail, so 8 cases give 8 prompts.
    EXPECT_EQ(replies_.Prompts().size(), cases.size());
}

TEST_F(BoardGateRun, NothingIsAskedBeforeTheGateCanRun) {
    struct Case {
        const char* name;
        std::string board;
        std::string result;  // "-" for no file
        bool ok;
        std::string message;
    };
    // The board check comes first: with no board, even a missing result passes. The board ref "
    // none " is accepted despite its spaces.
    const std::vector<Case> cases = {
        // A stage without a board passes whatever its result file holds.
        {"no board", " none ", "-", true, "No board gate configured for this stage."},
        {"missing result", "CURRENT", "-", false, "The stage result artifact does not exist."},
        {"blank result", "CURRENT", "    ", false, "The stage result artifact is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no result file; "-" leaves it absent.
        std::remove(resultPath_.c_str());
        if (c.result != "-") WriteRaw(resultPath_, c.result);
        boards::GetStageBoards().GoalDefinitionBoardRef = c.board;
        std::string message;
        EXPECT_EQ(Run(message), c.ok);
        EXPECT_EQ(message, c.message);
    }

    // A result that cannot be read is not taken for an empty one.
    boards::GetStageBoards().GoalDefinitionBoardRef = "CURRENT";
    WriteRaw(resultPath_, kResult);
    // Makes the next read fail (count 1) while the file exists, so the read-error message is
    // distinguished from the empty-file one.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    std::string unread;
    EXPECT_FALSE(Run(unread));
    // Cleared before the assertion, so the fault cannot reach later steps.
    platform::ClearFileFaults();
    EXPECT_EQ(unread, "The stage result artifact could not be read.");

    // A board whose review resolves to no provider gives the resolution's reason.
    ws::SetStageRoute(ws::GetStageKeyReview(), "LMSTUDIO");
    std::string reason;
    ASSERT_EQ(providers::ResolveStageProviderIndex(ws::GetStageKeyReview(), "CURRENT", reason), 0);
    ASSERT_FALSE(reason.empty());
    std::string message;
    EXPECT_FALSE(Run(message));
    EXPECT_EQ(message, reason);

    // None of these early exits prompts the provider or creates the gate folder.
    EXPECT_TRUE(replies_.Prompts().empty());
    EXPECT_FALSE(RawExists(GateFolder()));
}

TEST_F(BoardGateRun, DecisionThatCouldNotBeSavedIsNoApproval) {
    replies_.Set(kGateLine, "Decision=REJECT\r\nSummary=Too vague");
    std::string message;
    // A saved rejection still makes Run return false; its empty feedback leaves the
    // rejected-feedback query empty.
    ASSERT_FALSE(Run(message));
    ASSERT_EQ(GetRejectedGateFeedback(kStage), "");
    ASSERT_FALSE(IsStageGateApproved(kStage));

    // The approval that follows is lost with its files: the caller must not be
    // told of an approval that the goal state will never see.
    replies_.Set(kGateLine, "Decision=APPROVE\r\nSummary=Now clear");
    // After the double answers, the next 1<<20 file writes fail (1048576), enough to cover every
    // file the gate would write.
    failWritesAfterReply_ = true;
    EXPECT_FALSE(Run(message));
    // Faults are cleared before reading back what the failed run left on disk.
    platform::ClearFileFaults();
    EXPECT_EQ(message, "The board gate decision could not be saved: " + Latest());
    EXPECT_FALSE(IsStageGateApproved(kStage));
    boards::BoardGate stored;
    // The earlier rejection is still the latest record, so the failed approval left latest.cfg as
    // it was.
    ASSERT_TRUE(LoadLatestBoardGate(kStage, stored));
    EXPECT_EQ(stored.Decision, "REJECT");
}

}  // namespace
}  // namespace mardotel::cycle
