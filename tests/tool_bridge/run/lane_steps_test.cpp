// The project lanes as the cycle's validation and review steps meet them: an
// Orvistan V4 project whose target is met and a Trevik audit task with its two
// artifacts are decided from their files, and the model double routed to the
// TESTING and REVIEW stages is asked nothing.
#include <gtest/gtest.h>

#include <string>

#include "cycle/steps/review_step.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/validation_step.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;

class LaneSteps : public cycle::testing::CycleStepTest {
protected:
    // The cycle's work order and execution result, as the earlier steps leave
    // them, written without asking anyone.
    void WriteCycleFiles(const std::string& workOrder) {
        ASSERT_TRUE(ws::WriteTextFile(ws::GetWorkOrderMdPath(), "# Work Order\r\n\r\n" + workOrder));
        ASSERT_TRUE(ws::WriteTextFile(ws::GetExecutionResultMdPath(), "# Execution Result\r\n\r\nStatus: SUCCESS"));
        ASSERT_TRUE(ws::WriteTextFile(ws::GetExecutionResultCfgPath(),
                                      "[ExecutionResult]\r\nStatus=SUCCESS\r\nProviderUsed=LMSTUDIO\r\n"));
    }
    // Runs validation and review; gives the validation's and the review's cfg.
    void ValidateAndReview(std::string& validation, std::string& review) {
        std::string message;
        ASSERT_TRUE(cycle::RunCycleValidationStep(message)) << message;
        validation = Read(ws::GetTestEvidenceCfgPath());
        ASSERT_TRUE(cycle::RunCycleReviewStep(message)) << message;
        review = Read(ws::GetReviewVerdictCfgPath());
    }
};

TEST_F(LaneSteps, OrvistanV4WithItsTargetMet) {
    const std::string project = tmp / "Work/Orvistan/V4/Main";
    ws::ActiveProject().ProjectFolder = project;
    WriteRaw(ws::GetEvidenceFolder() + "/v4_next_target.cfg", "ExpectedOverlayCount=12\r\n");
    WriteRaw(project + "/reports/virud_v4_recovery_status.md", "V4 overlay count: 12\r\n");
    WriteRaw(project + "/reports/virud_v4_binary_compare.md", "Total differing bytes: 0\r\n");
    WriteCycleFiles("Promote V4 overlay 12 and verify byte identity");

    std::string validation, review;
    ValidateAndReview(validation, review);
    EXPECT_EQ(ws::GetCfgValue(validation, "Status", ""), "PASS");
    EXPECT_EQ(ws::GetCfgValue(validation, "ProviderKey", ""), "DETERMINISTIC_V4");
    EXPECT_EQ(ws::GetCfgValue(review, "Decision", ""), "SUBGOAL_DONE");
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(LaneSteps, TrevikAuditWithItsTwoArtifacts) {
    const std::string project = tmp / "src/Testproject/Trevik/Trevik";
    ws::ActiveProject().ProjectFolder = project;
    WriteRaw(project + "/docs/cli_audit_matrix.md", "# Trevik CLI Audit Matrix\r\n");
    WriteRaw(project + "/tests/out/cli_smoke_logs.txt", "usage: trevikc [options]\r\n");
    WriteCycleFiles("Objective: write docs/cli_audit_matrix.md and capture the CLI smoke log");

    std::string validation, review;
    ValidateAndReview(validation, review);
    EXPECT_EQ(ws::GetCfgValue(validation, "Status", ""), "PASS");
    EXPECT_EQ(ws::GetCfgValue(validation, "RouteDecision", ""), "DETERMINISTIC_ARTIFACT_GATE");
    EXPECT_EQ(ws::GetCfgValue(review, "Decision", ""), "SUBGOAL_DONE");
    EXPECT_TRUE(server_.Requests().empty());
}

// Outside the lanes, or with the target one overlay short, the same files go
// to the model: the double is reachable and asked.
TEST_F(LaneSteps, OutsideTheLanesTheModelIsAsked) {
    for (const bool v4 : {false, true}) {
        SCOPED_TRACE(v4 ? "V4 target not met" : "plain project");
        if (v4) {
            const std::string project = tmp / "Work/Orvistan/V4/Main";
            ws::ActiveProject().ProjectFolder = project;
            WriteRaw(ws::GetEvidenceFolder() + "/v4_next_target.cfg", "ExpectedOverlayCount=12\r\n");
            WriteRaw(project + "/reports/virud_v4_recovery_status.md", "V4 overlay count: 11\r\n");
        }
        WriteCycleFiles("Write docs/cli_audit_matrix.md");
        const size_t before = server_.Requests().size();
        std::string message;
        EXPECT_FALSE(cycle::RunCycleValidationStep(message));
        EXPECT_GT(server_.Requests().size(), before);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
