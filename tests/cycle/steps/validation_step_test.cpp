/*
 * Tests the cycle's validation step against scripted agent replies, plus its reply parser and the
 * tool bridge with no project loaded. The fixture first runs discussion and execution, so each
 * test starts from a cycle whose execution succeeded. Each test then scripts the validation reply,
 * runs the step and compares exact texts: the prompt sent, the evidence files, the cfg and
 * markdown records, cycle and project state, and the trust checks. Failure tests cover bad
 * verdicts, provider errors, a missing earlier result and blocked record paths, and check how much
 * state each one leaves behind.
 */
#include "cycle/steps/validation_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cycle/records/cycle_state.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_fixture.h"
#include "project/project_status.h"
#include "support/temp_dir.h"
#include "tool_bridge/evidence_bundle.h"
#include "tool_bridge/project_lanes.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/prompt_guides.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;

using testing::CycleStepTest;
using testing::kExecutionLine;
using testing::kValidationLine;

// Status is lower case and Confidence is a word, yet the stored record reads Status=PASS and
// Confidence=high. So the step upper-cases the verdict and keeps the confidence text as given,
// without checking it against the 0.00 to 1.00 range the prompt asks for.
const std::string kPassReply =
    "Status=pass\r\nSummary=All checks hold\r\nConfidence=high\r\n<<Assertions\r\nparser reads keys\r\n>>\r\n"
    "<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n<<FailedChecks\r\nNone\r\n>>";

// Every test built on this fixture starts with two prompts already sent, one from the discussion
// and one from the execution step, and the cycle status at EXECUTION_DONE. The prompt-count checks
// below rely on that.
class ValidationStep : public CycleStepTest {
protected:
    void SetUp() override {
        CycleStepTest::SetUp();
        Discuss();
        // A full execution reply with every block present, so the execution step succeeds. The
        // ASSERT stops the test at set-up if it does not, rather than letting later checks fail
        // for an unrelated reason.
        replies_.Set(kExecutionLine,
                     "Status=SUCCESS\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest\r\n>>\r\n"
                     "<<FileChanges\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>");
        std::string message;
        ASSERT_TRUE(RunCycleExecutionStep(message)) << message;
    }
    // Paths of the files the validation step writes into the cycle's evidence folder.
    std::string Evidence(const std::string& name) const {
        return ws::GetCycleValidationEvidenceFolder() + "/" + name;
    }
};

TEST_F(ValidationStep, PassIsRecordedAndTrusted) {
    replies_.Set(kValidationLine, kPassReply);
    std::string message;
    ASSERT_TRUE(RunCycleValidationStep(message)) << message;
    EXPECT_EQ(message, "PASS: All checks hold");

    // Rebuilds the expected prompt in the order the step assembles it. Each optional part (guide,
    // project context, acceptance block) is added only when its source is non-empty, so the
    // expectation holds whatever the workspace supplies.
    std::string prompt = std::string(kValidationLine) + "\r\nReview the work order and execution result.\r\n";
    const std::string guide = ws::GetActivePromptGuide("VALIDATION_GUIDE");
    if (!guide.empty()) prompt += guide + "\r\n";
    prompt += "Return ONLY this format:\r\nStatus=PASS or FAIL or NEEDS_EVIDENCE\r\n"
              "Summary=one concise validation summary\r\nConfidence=0.00 to 1.00\r\n"
              "<<Assertions\r\nassertions checked\r\n>>\r\n<<EvidencePaths\r\nevidence paths or artifacts referenced\r\n"
              ">>\r\n<<FailedChecks\r\nfailed checks or None\r\n>>\r\n\r\n";
    const std::string context = project::BuildProjectContextSummary();
    if (!context.empty()) prompt += "Existing Project Context:\r\n" + context + "\r\n\r\n";
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!acceptance.empty()) prompt += acceptance + "\r\n\r\n";
    prompt += "Work Order:\r\n" + Read(InCycle("20_Work_Order.md")) + "\r\n\r\nExecution Result:\r\n" +
              Read(InCycle("30_Execution_Result.md")) + "\r\n\r\n" + tool_bridge::BuildConcreteEvidenceBundle();
    // The bundle carries the work order itself, read back from its file.
    EXPECT_NE(prompt.find("# Concrete Evidence Bundle\r\n\r\nProjectRoot=" + folder_ +
                          "\r\nCycleID=Cycle_0001\r\n\r\n## Cycle work order\r\nPath=" + InCycle("20_Work_Order.md") +
                          "\r\nExists=1\r\n<<Content\r\n" + Read(InCycle("20_Work_Order.md")) + "\r\n>>"),
              std::string::npos);
    // The discussion and execution prompts are first and second, so the validation prompt is at
    // index 2.
    ASSERT_EQ(replies_.Prompts().size(), 3u);
    EXPECT_EQ(replies_.Prompts()[2], prompt);
    // The request and response files hold the exact prompt and raw reply. The block files hold
    // only a block's body, without its markers or CRLF ends.
    EXPECT_EQ(Read(Evidence("test_request.md")), prompt);
    EXPECT_EQ(Read(Evidence("test_response.md")), kPassReply);
    EXPECT_EQ(Read(Evidence("assertions.md")), "parser reads keys");
    EXPECT_EQ(Read(Evidence("evidence_paths.md")), "build/test.log");
    EXPECT_EQ(Read(Evidence("failed_checks.md")), "None");

    // DurationMs and UpdatedAt change from run to run, so they are read back from the record and
    // spliced into the expected text. The "?" default cannot match a real value, so a missing key
    // still fails the comparison.
    const std::string cfg = Read(InCycle("40_Test_Evidence.cfg"));
    const std::string duration = ws::GetCfgValue(cfg, "DurationMs", "?");
    const std::string updated = ws::GetCfgValue(cfg, "UpdatedAt", "?");
    const std::string cfgPath = InCycle("40_Test_Evidence.cfg");
    const std::string folder = ws::GetCycleValidationEvidenceFolder();
    // The route decision is taken from the TESTING route text with its false flag, which is the
    // same text appended at the end of the cfg.
    const std::string decision = ws::GetCfgValue(testing::RouteText("TESTING", "", false), "RouteDecision", "");
    // The record has a fixed key order. Provider, route, duration and path values appear twice,
    // once under plain keys and once under execution.* keys. The three reply blocks come after
    // UpdatedAt, then a blank line, then the route text.
    EXPECT_EQ(cfg,
              "[ValidationResult]\r\nCycleID=Cycle_0001\r\nStatus=PASS\r\nProviderKey=TAVENRIX\r\n"
              "ProviderUsed=TAVENRIX\r\nProviderHealthy=1\r\nModelHint=double-model\r\nIsSynthetic=0\r\n"
              "SyntheticOutput=no\r\nRouteDecision=" + decision + "\r\nRouteFallbackReason=\r\nEvidencePath=" +
                  cfgPath + "\r\nDurationMs=" + duration +
                  "\r\nexecution.provider=TAVENRIX\r\nexecution.synthetic=no\r\nexecution.model=double-model\r\n"
                  "execution.route=" + decision + "\r\nexecution.duration_ms=" + duration +
                  "\r\nexecution.evidence_path=" + cfgPath + "\r\nSummary=All checks hold\r\nConfidence=high\r\n"
                  "TestRequestPath=" + folder + "/test_request.md\r\nTestResultPath=" + folder +
                  "/test_response.md\r\nAssertionPath=" + folder + "/assertions.md\r\nEvidenceIndexPath=" + folder +
                  "/evidence_paths.md\r\nFailedCheckPath=" + folder + "/failed_checks.md\r\nUpdatedAt=" + updated +
                  "\r\n<<Assertions\r\nparser reads keys\r\n>>\r\n<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n"
                  "<<FailedChecks\r\nNone\r\n>>\r\n\r\n" + testing::RouteText("TESTING", "", false));
    // The markdown view repeats the record in sections and ends with the route text rendered with
    // its true flag.
    EXPECT_EQ(Read(InCycle("40_Test_Evidence.md")),
              "# Validation Result\r\n\r\nCycle: Cycle_0001\r\nStatus: PASS\r\nProvider: TAVENRIX\r\n"
              "Provider Used: TAVENRIX\r\nSynthetic Output: no\r\nModel: double-model\r\nRoute: " + decision +
                  "\r\nDuration Ms: " + duration + "\r\nEvidence Path: " + cfgPath +
                  "\r\nConfidence: high\r\n\r\n## Summary\r\nAll checks hold\r\n\r\n## Assertions\r\n"
                  "parser reads keys\r\n\r\n## Evidence Paths\r\nbuild/test.log\r\n\r\n## Failed Checks\r\nNone"
                  "\r\n\r\n## Route Resolution\r\n" + testing::RouteText("TESTING", "", true));

    // Success moves the cycle to VALIDATION_DONE, points it at the markdown result, sets
    // ValidationReady to 1 and persists the status in the cycle's state file.
    EXPECT_EQ(ws::CurrentCycle().Status, "VALIDATION_DONE");
    EXPECT_EQ(ws::CurrentCycle().ValidationResultPath, InCycle("40_Test_Evidence.md"));
    EXPECT_EQ(ws::ActiveProject().ValidationReady, 1);
    EXPECT_NE(Read(InCycle("60_State.cfg")).find("\r\nStatus=VALIDATION_DONE\r\n"), std::string::npos);
    // Both trust checks accept the stored execution and validation records, and each takes the
    // message string for its explanation.
    EXPECT_TRUE(CheckExecutionTrust(message)) << message;
    EXPECT_TRUE(CheckValidationTrust(message)) << message;
}

TEST_F(ValidationStep, VerdictsAndFailures) {
    struct Case {
        const char* what;
        std::string reply;  // empty: none scripted, the double answers 500
        std::string message;  // empty: any
        std::string cycleStatus;
        std::string status;  // stored Status; empty: nothing stored
        int ready;           // ValidationReady afterwards, from 7 before
    };
    // Shared blocks: no assertions, no evidence paths, and one failed check.
    const std::string blocks = "<<Assertions\r\n>>\r\n<<EvidencePaths\r\n>>\r\n<<FailedChecks\r\nlog missing\r\n>>";
    // A FAIL or NEEDS_EVIDENCE verdict stores the record and drops ValidationReady to 0. A status
    // written as two words is refused before anything is stored, so cycle status and the marker 7
    // are untouched. A provider error or a reply without Confidence still stores a FAIL record,
    // but leaves the marker at 7.
    const std::vector<Case> cases = {
        {"fail", "Status=FAIL\r\nSummary=parser drops keys\r\nConfidence=0.9\r\n" + blocks, "FAIL: parser drops keys",
         "VALIDATION_FAILED", "FAIL", 0},
        {"needs evidence", "Status= needs_evidence\r\nSummary=no log\r\nConfidence=0.2\r\n" + blocks,
         "NEEDS_EVIDENCE: no log", "VALIDATION_FAILED", "NEEDS_EVIDENCE", 0},
        {"words with a blank", "Status=needs evidence\r\nSummary=s\r\nConfidence=0.2\r\n" + blocks,
         "Validation response did not return Status=PASS, FAIL, or NEEDS_EVIDENCE.", "EXECUTION_DONE", "", 7},
        {"provider failure", "", "", "VALIDATION_FAILED", "FAIL", 7},
        {"structured reply refused", "Status=PASS\r\nSummary=s",
         "Tool-capable endpoint agent returned a non-structured response. Validation response did not include "
         "Confidence=.",
         "VALIDATION_FAILED", "FAIL", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case removes the previous case's records, so the empty-cfg check sees only what
        // this case wrote. Read of a missing file must yield "".
        std::filesystem::remove(InCycle("40_Test_Evidence.cfg"));
        std::filesystem::remove(InCycle("40_Test_Evidence.md"));
        // Seven is neither 0 nor 1, so the test can tell whether the step wrote ValidationReady at
        // all.
        ws::CurrentCycle().Status = "EXECUTION_DONE";
        ws::ActiveProject().ValidationReady = 7;
        // Clearing the script makes an unscripted case hit the double's error answer instead of
        // reusing an earlier reply.
        replies_.Clear();
        if (!c.reply.empty()) replies_.Set(kValidationLine, c.reply);
        std::string message;
        EXPECT_FALSE(RunCycleValidationStep(message));
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(ws::CurrentCycle().Status, c.cycleStatus);
        EXPECT_EQ(ws::ActiveProject().ValidationReady, c.ready);
        const std::string cfg = Read(InCycle("40_Test_Evidence.cfg"));
        if (c.status.empty()) {
            EXPECT_EQ(cfg, "");
            continue;
        }
        EXPECT_EQ(ws::GetCfgValue(cfg, "Status", "?"), c.status);
        // Provider-side failures store a synthetic record: ProviderHealthy=0, Confidence=0.00, the
        // message flattened to one line as Summary, and the full message as the only failed check.
        // The validation trust check then refuses that record.
        if (c.reply.empty() || c.what == std::string("structured reply refused")) {
            EXPECT_EQ(ws::GetCfgValue(cfg, "ProviderHealthy", "?"), "0");
            EXPECT_EQ(ws::GetCfgValue(cfg, "Confidence", "?"), "0.00");
            EXPECT_EQ(ws::GetCfgValue(cfg, "Summary", "?"), ws::FlattenToSingleLine(message));
            EXPECT_NE(cfg.find("\r\n<<FailedChecks\r\n" + message + "\r\n>>"), std::string::npos) << cfg;
            EXPECT_EQ(Read(Evidence("failed_checks.md")), message);
            EXPECT_FALSE(CheckValidationTrust(message));
        }
    }
}

// Without the execution markdown the step refuses before sending a prompt, so the prompt count
// stays at the two from set-up and the status is unchanged.
TEST_F(ValidationStep, NeedsTheEarlierStepsMarkdown) {
    std::filesystem::remove(InCycle("30_Execution_Result.md"));
    std::string message;
    EXPECT_FALSE(RunCycleValidationStep(message));
    EXPECT_EQ(message, "Run board discussion and execution first.");
    EXPECT_EQ(ws::CurrentCycle().Status, "EXECUTION_DONE");
    EXPECT_TRUE(replies_.Prompts().size() == 2u);
}

// A directory at a record's path makes its write fail. Whichever of the two files is blocked, the
// step reports that path, and no regular cfg file is left behind. The cycle stays at
// EXECUTION_DONE and ValidationReady reads 0.
TEST_F(ValidationStep, FailedResultWritesKeepTheRecords) {
    replies_.Set(kValidationLine, kPassReply);
    for (const char* blocked : {"40_Test_Evidence.md", "40_Test_Evidence.cfg"}) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(InCycle("40_Test_Evidence.md"));
        std::filesystem::remove_all(InCycle("40_Test_Evidence.cfg"));
        std::filesystem::create_directories(InCycle(blocked));
        std::string message;
        EXPECT_FALSE(RunCycleValidationStep(message));
        EXPECT_EQ(message, "Could not write " + InCycle(blocked) + ".");
        EXPECT_FALSE(ws::FileExists(InCycle("40_Test_Evidence.cfg")));
        EXPECT_EQ(ws::CurrentCycle().Status, "EXECUTION_DONE");
        EXPECT_EQ(ws::ActiveProject().ValidationReady, 0);
    }
}

// The state file is written after the result records. A failure there fails the step but leaves
// the stored cfg in place.
TEST_F(ValidationStep, AnUnwritableCycleStateFailsTheStepAfterTheResultIsStored) {
    replies_.Set(kValidationLine, kPassReply);
    std::filesystem::remove_all(InCycle("60_State.cfg"));
    std::filesystem::create_directories(InCycle("60_State.cfg"));
    std::string message;
    EXPECT_FALSE(RunCycleValidationStep(message));
    EXPECT_EQ(message, "Could not write " + InCycle("60_State.cfg") + ".");
    EXPECT_TRUE(ws::FileExists(InCycle("40_Test_Evidence.cfg")));
}

// Parser cases. The status is trimmed and case-insensitive, but NEEDS_EVIDENCE must keep its
// underscore, and near words such as PASSED are refused. With a leading blank line and an empty
// Summary value, the parsed summary comes out as "Status=fail". A missing Confidence leaves it
// empty while parsing still succeeds.
TEST(ValidationReplyParse, StatusWordsAndSummary) {
    struct Case {
        const char* reply;
        bool ok;
        const char* status;
        const char* summary;
        const char* confidence;
    };
    const char* refused = "Validation response did not return Status=PASS, FAIL, or NEEDS_EVIDENCE.";
    const Case cases[] = {
        {"Status= needs_evidence \r\nSummary=more logs\r\nConfidence=high", true, "NEEDS_EVIDENCE", "more logs", "high"},
        {"Status=Needs Evidence\r\nSummary=s", false, "", "", ""},
        {"Status=PASSED\r\nSummary=s", false, "", "", ""},
        {"\r\nStatus=fail\r\nSummary=", true, "FAIL", "Status=fail", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ValidationResult result;
        ValidationTexts texts;
        std::string message;
        EXPECT_EQ(ParseValidationResponse(c.reply, result, texts, message), c.ok);
        EXPECT_EQ(message, c.ok ? "" : refused);
        if (!c.ok) continue;
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(result.Summary, c.summary);
        EXPECT_EQ(result.Confidence, c.confidence);
    }
}

// With no project loaded the bridge stays off, neither target check holds, and the evidence bundle
// is only its heading with a ProjectRoot line.
TEST(ToolBridgeWithoutProject, LanesShutAndTheBundleHeadOnly) {
    EXPECT_FALSE(tool_bridge::ShouldUseToolBridge());
    EXPECT_FALSE(tool_bridge::IsOrvistanV4TargetSatisfied());
    EXPECT_FALSE(tool_bridge::IsTrevikProject());
    EXPECT_TRUE(tool_bridge::BuildConcreteEvidenceBundle().starts_with("# Concrete Evidence Bundle\r\n\r\nProjectRoot="));
}

}  // namespace
}  // namespace mardotel::cycle
