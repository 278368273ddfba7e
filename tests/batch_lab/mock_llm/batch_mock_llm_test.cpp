// The batch model stages against mock-llm, a third-party OpenAI-compatible
// server that nobody here wrote, standing in for LM Studio: its echo rule
// makes a template decide by what it asks, its body limit (100 KB, answered
// with 413) meets an item of 120,000 characters, and its reviewer rule asks
// a retry.
#include <gtest/gtest.h>

#include <string>

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/model_filter.h"
#include "batch_lab/source_scan.h"
#include "batch_fixture.h"
#include "boards/active_board.h"
#include "boards/expert_library.h"
#include "providers/eligible_provider.h"
#include "support/mock_llm_server.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::batch_lab {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

class BatchOnMockLlm : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        ASSERT_EQ(server_.Problem(), "");
        saved_ = ws::GetAppSettings();
        ws::InitAppSettings();
        mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        ws::FindProviderRecord(ws::kProviderLmStudio)->PathOrUrl = server_.Base();
        ws::FindProviderRecord(ws::kProviderLmStudio)->ModelName = "mock-small";
        std::string message;
        ASSERT_TRUE(CreateBatch("Mock", source_, message)) << message;
    }
    void TearDown() override {
        ws::GetAppSettings() = saved_;
        BatchTest::TearDown();
    }
    void Scan() {
        std::string message;
        ASSERT_TRUE(ScanBatchSource(message)) << message;
    }
    // The stage keys of the route lines the batch wrote.
    int CountStage(const std::string& stage) {
        const std::string log = ReadRaw(ws::GetAppLogPath());
        int n = 0;
        const std::string line = "Stage resolution | stage=" + stage + " ";
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }

    std::string source_ = tmp / "src";
    ws::AppSettings saved_;
    mardotel::testing::MockLlmServer server_{MOCK_LLM_MAIN, MOCK_LLM_RULES};
};

TEST_F(BatchOnMockLlm, TemplateDecidesByEcho) {
    WriteRaw(source_ + "/keep.txt", "Decision=KEEP\r\nReason=worth keeping");
    WriteRaw(source_ + "/drop.txt", "Decision=DROP\r\nReason=noise");
    WriteRaw(source_ + "/none.txt", "no decision here");
    Scan();
    WriteRaw(GetFilterPromptFilePath(), "{{FileText}}");
    std::string message;
    ASSERT_TRUE(RunLlmFilter(message)) << message;
    EXPECT_EQ(message, "LLM filter kept 1 items.");
    const auto& items = BatchItems();
    ASSERT_EQ(items.size(), 3u);
    for (const BatchItem& item : items) {
        SCOPED_TRACE(item.RelativePath.str());
        const std::string path = item.RelativePath.str();
        if (path == "keep.txt") {
            EXPECT_EQ(item.FilterReason.str(), "worth keeping");
        }
        EXPECT_EQ(item.FilterStatus.str(), path == "keep.txt" ? "KEEP" : path == "drop.txt" ? "DROP" : "REVIEW");
        EXPECT_EQ(item.LastProvider.str(), "LMSTUDIO");
    }
}

TEST_F(BatchOnMockLlm, OversizedItemFailsAloneAndAReviewerRetryIsOneRetry) {
    WriteRaw(source_ + "/a.txt", "A short note about the release of version two.");
    WriteRaw(source_ + "/big.txt", std::string(120000, 'x'));
    WriteRaw(source_ + "/c.txt", "Another note about the migration plan.");
    Scan();
    std::string message;
    ASSERT_TRUE(RunBatchTransform("RAW", false, message)) << message;
    EXPECT_EQ(message, "Processed 2 items.");
    for (const BatchItem& item : BatchItems()) {
        SCOPED_TRACE(item.RelativePath.str());
        if (item.RelativePath.str() == "big.txt") {
            EXPECT_EQ(item.RunStatus.str(), "FAILED");
            EXPECT_NE(item.LastError.str().find("413"), std::string::npos) << item.LastError.str();
            EXPECT_EQ(item.RetryCount, 1);
        } else {
            EXPECT_EQ(item.RunStatus.str(), "DONE");
            EXPECT_NE(ReadRaw(item.OutputPath.str()).find("Full File Text:"), std::string::npos);
        }
    }
    EXPECT_EQ(CountStage("BATCHTRANSFORM"), 3);

    // The board asks a retry, and one is made: its echo carries the retry
    // prompt's own "placeholders" and fails the quality bar, which ends the
    // item FAILED (one retry, one failed attempt).
    boards::LoadExpertLibrary();
    ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;
    Batch().TransformBoardRef = "CURRENT";
    Batch().TransformBoardAction = "RETRY_WITH_REASON";
    Batch().MaxItemRetries = 3;
    BatchItems()[0].RunStatus = "PENDING";
    ASSERT_TRUE(RunBatchTransform("RAW", false, message)) << message;
    const BatchItem& a = BatchItems()[0];
    EXPECT_EQ(a.RunStatus.str(), "FAILED");
    EXPECT_EQ(a.LastError.str(), "Retry result still failed quality review: The output still looks like a "
                                 "placeholder instead of a usable transformed artifact.");
    EXPECT_EQ(a.RetryCount, 2);
    EXPECT_TRUE(ReadRaw(GetItemArtifactFolder(a.ItemID.str()) + "/transform_retry_response.md")
                    .starts_with("The previous transform result was rejected by the Mardotel board.\r\n"));
    EXPECT_EQ(CountStage("BATCHREVIEW"), 1);
    EXPECT_EQ(CountStage("BATCHTRANSFORM"), 3 + 2 + 1);  // first run; a and its retry; big.txt again
}

}  // namespace
}  // namespace mardotel::batch_lab
