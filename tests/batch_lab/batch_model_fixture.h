// A batch of the loaded test project whose model steps all run on LM Studio,
// played by the loopback double: each test scripts the replies by prompt and
// reads back the prompts asked and the stage keys of the calls (from the
// route lines of the application log).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/source_scan.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "boards/active_board.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::batch_lab::testing {

using mardotel::testing::DoubleReply;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

inline DoubleReply ChatReply(const std::string& content) { return mardotel::testing::ChatContentReply(content); }
inline DoubleReply ServerError() { return {500, "{\"error\":{\"message\":\"model crashed\"}}"}; }

class BatchModelTest : public BatchTest {
protected:
    using Answer = std::function<DoubleReply(const std::string& prompt)>;

    void SetUp() override {
        BatchTest::SetUp();
        saved_ = workspace::GetAppSettings();
        workspace::InitAppSettings();
        mardotel::testing::MakeProviderEligible(workspace::kProviderLmStudio, "");
        workspace::FindProviderRecord(workspace::kProviderLmStudio)->PathOrUrl = server_.Url("/v1");
        workspace::FindProviderRecord(workspace::kProviderLmStudio)->ModelName = "double-model";
        std::string message;
        ASSERT_TRUE(CreateBatch("Docs", source_, message)) << message;
        logMark_ = ReadRaw(workspace::GetAppLogPath()).size();
    }
    void TearDown() override {
        workspace::GetAppSettings() = saved_;
        BatchTest::TearDown();
    }

    void SetAnswer(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<std::string> Prompts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return prompts_;
    }
    // The stage keys of the batch calls since the last call of this (or the
    // batch's creation), in order.
    std::vector<std::string> StageKeys() {
        const std::string log = ReadRaw(workspace::GetAppLogPath());
        std::vector<std::string> keys;
        const std::string marker = "Stage resolution | stage=";
        for (size_t at = log.find(marker, logMark_); at != std::string::npos; at = log.find(marker, at + 1)) {
            const size_t start = at + marker.size();
            keys.push_back(log.substr(start, log.find(' ', start) - start));
        }
        logMark_ = log.size();
        std::lock_guard<std::mutex> lock(mutex_);
        prompts_.clear();
        return keys;
    }

    // Writes the source files (relative path, content) and scans them.
    void Items(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, text] : files) WriteRaw(source_ + "/" + path, text);
        std::string message;
        ASSERT_TRUE(ScanBatchSource(message)) << message;
    }
    BatchItem& Item(int index) { return BatchItems()[static_cast<size_t>(index - 1)]; }
    std::string Artifact(int index, const std::string& name) {
        return ReadRaw(project_ + "/70_Batches/" + Batch().BatchID.str() + "/60_Item_Outputs/" +
                       Item(index).ItemID.str() + "/" + name);
    }
    std::string BatchFile(const std::string& name) {
        return ReadRaw(project_ + "/70_Batches/" + Batch().BatchID.str() + "/" + name);
    }
    // A board of one enabled member as the working board.
    static void BoardWithMember() {
        boards::LoadExpertLibrary();
        std::string message;
        ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;
    }

    std::string source_ = tmp / "src";
    workspace::AppSettings saved_;
    size_t logMark_ = 0;
    std::mutex mutex_;
    Answer answer_ = [](const std::string& prompt) { return ChatReply(prompt); };
    std::vector<std::string> prompts_;
    mardotel::testing::OpenAiDouble server_{[this](const mardotel::testing::HttpRequestRecord& r) {
        // Model listings and the like get the double's standard answers.
        if (r.target.find("/chat/completions") == std::string::npos) return mardotel::testing::OpenAiDouble::Standard(r);
        const std::string prompt = mardotel::testing::LastMessageContent(r.body);
        std::lock_guard<std::mutex> lock(mutex_);
        prompts_.push_back(prompt);
        return answer_(prompt);
    }};
};

}  // namespace mardotel::batch_lab::testing
