// The steps in a separate process that ends at each of its durable writes in
// turn: whatever write it dies at, a step's result cfg (which marks the step
// done) never stands without the Markdown the later steps read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cycle/steps/step_fixture.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "workspace/project_state_file.h"

namespace mardotel::cycle {
namespace {

namespace ws = mardotel::workspace;
using testing::CycleStepTest;

class StepCrash : public CycleStepTest {};

TEST_F(StepCrash, ResultCfgNeverStandsWithoutItsMarkdown) {
    replies_.Set(testing::kDiscussionLine, testing::kBoardReply);
    replies_.Set(testing::kExecutionLine,
                 "Status=SUCCESS\r\nSummary=done\r\n<<CommandsAttempted\r\nctest\r\n>>\r\n<<FileChanges\r\n>>\r\n"
                 "<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>");
    replies_.Set(testing::kValidationLine,
                 "Status=PASS\r\nSummary=holds\r\nConfidence=0.9\r\n<<Assertions\r\nok\r\n>>\r\n<<EvidencePaths\r\n"
                 ">>\r\n<<FailedChecks\r\nNone\r\n>>");
    ASSERT_TRUE(ws::SaveProjectState());

    const struct {
        const char* step;
        const char* stem;
    } steps[] = {{"discussion", "20_Work_Order"}, {"execution", "30_Execution_Result"}, {"validation", "40_Test_Evidence"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        const std::string cfg = InCycle(std::string(s.stem) + ".cfg");
        const std::string md = InCycle(std::string(s.stem) + ".md");
        int code = platform::kDurableWriteExitCode;
        int k = 0;
        while (code == platform::kDurableWriteExitCode && k < 200) {
            ++k;
            std::filesystem::remove(cfg);
            std::filesystem::remove(md);
            code = mardotel::testing::RunToEnd(
                {MARDOTEL_STEP_CRASH_DRIVER, Program(), folder_, server_.Url("/v1"), s.step, std::to_string(k)}, "");
            if (ws::FileExists(cfg)) {
                EXPECT_TRUE(ws::FileExists(md)) << "ended at write " << k;
            }
        }
        EXPECT_EQ(code, 0) << "after " << k << " runs";
        EXPECT_GT(k, 2);
        EXPECT_TRUE(ws::FileExists(cfg));
    }
}

}  // namespace
}  // namespace mardotel::cycle
