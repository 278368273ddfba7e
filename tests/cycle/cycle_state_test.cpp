/*
 * Tests the record files of a project's current cycle. SerializeCycleState renders the current
 * CycleRecord as [CycleState] text and fills empty fields from files in the cycle folder without
 * changing the record. CheckExecutionTrust and CheckValidationTrust read 30_Execution_Result.cfg
 * and 40_Test_Evidence.cfg and report the first rule each fails. HasTrustContractFields and
 * HasNonEmptyCfgKey judge cfg text, and DetectPreTrustArtifacts flags results that lack the
 * contract fields. The fixture creates and loads a project, starts Cycle_0001 and writes straight
 * into its folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/board_state.h"
#include "cycle/records/cycle_state.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"

namespace mardotel::cycle {
namespace {

using mardotel::testing::WriteRaw;
using workspace::CurrentCycle;

// A created project whose current cycle is Cycle_0001.
class CycleFiles : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        CreateLoaded();
        std::string message;
        // The message from StartNewCycle is printed only if starting the cycle fails, and the
        // cycle folder is captured after it starts.
        ASSERT_TRUE(workspace::StartNewCycle(message)) << message;
        cycle_ = workspace::GetCurrentCycleFolder();
    }
    void Write(const std::string& name, const std::string& text) { WriteRaw(cycle_ + "/" + name, text); }
    std::string cycle_;
};

// With every field filled, values are written verbatim, including the blanks around DEBATE and the
// pipe and backslash. Keys come in a fixed order with no final line break, and the disagreeing
// work order is ignored.
TEST_F(CycleFiles, StateTextIsTheRecordAsStoredWithoutAFinalLineBreak) {
    workspace::CycleRecord& c = CurrentCycle();
    c.SubGoalID = "SG0002";
    c.Status = std::string(kCycleStatusExecutionDone);
    c.BoardRef = "PRESET:P000001";
    c.DiscussionMode = " DEBATE ";
    c.ReviewDecision = "";
    c.WorkOrderPath = "a|b\\c";
    c.ExecutionResultPath = "x.md";
    c.ValidationResultPath = "y.md";
    c.ReviewVerdictPath = "z.md";
    c.StartedAt = "12-01-2026 10:00:00";
    c.UpdatedAt = "12-01-2026 11:00:00";
    // A work order that disagrees: stored values are not replaced.
    Write("20_Work_Order.cfg", "[WorkOrder]\r\nBoardRef=CURRENT\r\nDiscussionMode=ROUND_ROBIN\r\n");
    EXPECT_EQ(SerializeCycleState(),
              "[CycleState]\r\nCycleID=Cycle_0001\r\nSubGoalID=SG0002\r\nStatus=EXECUTION_DONE\r\n"
              "BoardRef=PRESET:P000001\r\nDiscussionMode= DEBATE \r\nReviewDecision=\r\nWorkOrderPath=a|b\\c\r\n"
              "ExecutionResultPath=x.md\r\nValidationResultPath=y.md\r\nReviewVerdictPath=z.md\r\n"
              "StartedAt=12-01-2026 10:00:00\r\nUpdatedAt=12-01-2026 11:00:00");
}

// Empty record fields are filled from the cycle's files, but only in the text.
TEST_F(CycleFiles, StateTextFillsGapsFromTheCycleFilesButNotTheRecord) {
    workspace::CycleRecord& c = CurrentCycle();
    const std::string expectedHead = "[CycleState]\r\nCycleID=Cycle_0001\r\nSubGoalID=\r\nStatus=OPEN\r\n";

    // Nothing written yet: the board routed to the action cycle, no mode, no paths.
    std::string text = SerializeCycleState();
    EXPECT_TRUE(text.starts_with(expectedHead + "BoardRef=CURRENT\r\nDiscussionMode=\r\n")) << text;

    // With only a review verdict present, its BoardRef fills the gap.
    Write("50_Review_Verdict.cfg", "[CycleReview]\r\nBoardRef=PRESET:P000009\r\n");
    text = SerializeCycleState();
    EXPECT_TRUE(text.starts_with(expectedHead + "BoardRef=PRESET:P000009\r\n")) << text;

    // A work order's BoardRef wins over the review verdict's. Existing .md files give full paths
    // under the cycle folder, and missing ones give empty values.
    Write("20_Work_Order.cfg", "[WorkOrder]\r\nBoardRef=PRESET:P000003\r\nDiscussionMode=DEBATE\r\n");
    Write("20_Work_Order.md", "# Work order");
    Write("40_Test_Evidence.md", "# Evidence");
    text = SerializeCycleState();
    EXPECT_TRUE(text.starts_with(expectedHead + "BoardRef=PRESET:P000003\r\nDiscussionMode=DEBATE\r\n")) << text;
    EXPECT_NE(text.find("\r\nWorkOrderPath=" + cycle_ + "/20_Work_Order.md\r\nExecutionResultPath=\r\n"
                        "ValidationResultPath=" + cycle_ + "/40_Test_Evidence.md\r\nReviewVerdictPath=\r\n"),
              std::string::npos)
        << text;
    // The record itself stays empty after serialising.
    EXPECT_TRUE(c.BoardRef.empty());
    EXPECT_TRUE(c.DiscussionMode.empty());
    EXPECT_TRUE(c.WorkOrderPath.empty());
}

// Lists the six contract keys with passing values, to be appended after a Status line.
constexpr char kTrusted[] =
    "ProviderUsed=CODEX\r\nProviderHealthy=1\r\nIsSynthetic=0\r\nRouteDecision=ROUTE\r\nEvidencePath=e\r\n"
    "DurationMs=10\r\n";

// Each body is checked by both routines: the @ becomes "success" for the execution file and "pass"
// for the validation file. A check returns true only when its message is empty. An empty file
// counts as missing, and a ProviderHealthy of "yes" or none fails. A value of 2 passes that rule,
// so IsSynthetic=1 is what stops that case.
TEST_F(CycleFiles, TrustChecksStopAtTheFirstFailingRule) {
    struct Case {
        std::string body;
        std::string executionMessage;
        std::string validationMessage;
    };
    const std::vector<Case> cases = {
        {"", "No execution artifact exists yet.", "No validation artifact exists yet."},
        {"Status=FAILED\r\nProviderHealthy=0", "Execution evidence is not successful yet.",
         "Validation evidence has not passed yet."},
        {"Status=@\r\nProviderHealthy=yes\r\nEvidencePath=e", "Execution evidence is not provider-healthy.",
         "Validation evidence is not provider-healthy."},
        {"Status=@\r\nEvidencePath=e", "Execution evidence is not provider-healthy.",
         "Validation evidence is not provider-healthy."},
        {"Status=@\r\nProviderHealthy=2\r\nIsSynthetic=1\r\nEvidencePath=e", "Synthetic execution output is not allowed.",
         "Synthetic validation output is not allowed."},
        {"Status=@\r\nProviderHealthy=1\r\nEvidencePath=  ", "Execution evidence path is missing.",
         "Validation evidence path is missing."},
        {"Status=@\r\nProviderHealthy=1\r\nIsSynthetic=0\r\nEvidencePath=e", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto with = [&](const std::string& word) {
            std::string body = c.body;
            if (size_t at = body.find('@'); at != std::string::npos) body.replace(at, 1, word);
            return body;
        };
        Write("30_Execution_Result.cfg", with("success"));
        Write("40_Test_Evidence.cfg", with("pass"));
        // Starting from "stale" shows that each check overwrites the message and clears it on
        // success.
        std::string message = "stale";
        EXPECT_EQ(CheckExecutionTrust(message), c.executionMessage.empty());
        EXPECT_EQ(message, c.executionMessage);
        EXPECT_EQ(CheckValidationTrust(message), c.validationMessage.empty());
        EXPECT_EQ(message, c.validationMessage);
    }
}

// The Status value is trimmed and compared ignoring case, and it must equal the given word. Blank
// text fails.
TEST_F(CycleFiles, TrustContractFieldsNeedEverySixKeysAndTheStatus) {
    const std::string full = std::string("Status=SUCCESS\r\n") + kTrusted;
    EXPECT_TRUE(HasTrustContractFields(full, "SUCCESS"));
    EXPECT_TRUE(HasTrustContractFields("Status= success \r\n" + std::string(kTrusted), "SUCCESS"));
    EXPECT_FALSE(HasTrustContractFields(full, "PASS"));
    EXPECT_FALSE(HasTrustContractFields("   ", "SUCCESS"));
    for (const char* key : {"ProviderUsed", "ProviderHealthy", "IsSynthetic", "RouteDecision", "EvidencePath",
                            "DurationMs"}) {
        std::string without = full;
        const size_t at = without.find(std::string(key) + "=");
        // Adding a line break right after "Key=" empties the key's value and moves the old value
        // onto a line of its own. Both checks must treat that empty value as missing.
        without.insert(at + std::string(key).size() + 1, "\r\n");  // leaves the key with no value
        EXPECT_FALSE(HasTrustContractFields(without, "SUCCESS")) << key;
        EXPECT_FALSE(HasNonEmptyCfgKey(without, key)) << key;
    }
}

TEST_F(CycleFiles, PreTrustResultsAreOnlySuccessfulOrPassedOnes) {
    std::string message;
    // With no result files, nothing is flagged.
    EXPECT_FALSE(DetectPreTrustArtifacts(message));

    Write("30_Execution_Result.cfg", "Status=FAILED\r\n");
    Write("40_Test_Evidence.cfg", "Status=NEEDS_EVIDENCE\r\n");
    // Failing statuses are never flagged, even without the contract fields.
    EXPECT_FALSE(DetectPreTrustArtifacts(message));

    Write("40_Test_Evidence.cfg", "Status=PASS\r\nProviderUsed=X\r\n");
    EXPECT_TRUE(DetectPreTrustArtifacts(message));
    EXPECT_EQ(message, "Existing validation artifact predates trust contract.");

    // A SUCCESS without DurationMs predates the contract and is reported first.
    std::string noDuration = std::string("Status=SUCCESS\r\n") + kTrusted;
    // The erase runs to the end of the text, but DurationMs is the last key, so only it goes.
    noDuration.erase(noDuration.find("DurationMs"));
    Write("30_Execution_Result.cfg", noDuration);
    EXPECT_TRUE(DetectPreTrustArtifacts(message));
    EXPECT_EQ(message, "Existing execution artifact predates trust contract.");

    Write("30_Execution_Result.cfg", std::string("Status=SUCCESS\r\n") + kTrusted);
    Write("40_Test_Evidence.cfg", std::string("Status=PASS\r\n") + kTrusted);
    // With both files complete, nothing is flagged and the message is cleared.
    EXPECT_FALSE(DetectPreTrustArtifacts(message));
    EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace mardotel::cycle
