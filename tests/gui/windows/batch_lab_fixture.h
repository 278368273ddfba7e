// A loaded project for the Batch Lab window's tests, with the scripted host
// in the slot and the batch records reset around each case. The batch steps
// run on LM Studio, played by the loopback double, which answers each stage
// by its prompt's first line (the filter keeps, the transformation writes a
// usable text, the review approves) and can hold its answers.
#pragma once

#include <string>
#include <vector>

#include "../shell/gui_fixture.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/source_scan.h"
#include "cycle/steps/step_fixture.h"
#include "gui/shell/window_slots.h"
#include "gui/shell/worker_slot.h"
#include "platform/thread.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::testing {

inline constexpr const char* kBatchFilterLine = "You are the Mardotel Batch Lab filter.";
inline constexpr const char* kBatchTransformLine =
    "Transform the source file into a clean output artifact for downstream retraining or normalization.";
inline constexpr const char* kBatchReviewLine = "You are the Mardotel Batch Lab final reviewer.";

class BatchLabTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ResetBatch();
        workspace::InitAppSettings();
        MakeProviderEligible(workspace::kProviderLmStudio, "");
        workspace::FindProviderRecord(workspace::kProviderLmStudio)->PathOrUrl = server_.Url("/v1");
        workspace::FindProviderRecord(workspace::kProviderLmStudio)->ModelName = "double-model";
        replies_.Set(kBatchFilterLine, "Decision=KEEP\r\nReason=useful");
        replies_.Set(kBatchTransformLine, "A transformed text that is long enough to pass the quality bar.");
        replies_.Set(kBatchReviewLine, "Decision=APPROVE\r\nSummary=Batch looks fine.");
        project_ = CreateLoaded();
    }
    void TearDown() override {
        replies_.Release();
        gui::WaitForWorker();
        platform::InjectThreadStartFailures(0);
        gui::Windows() = gui::WindowSlots{};
        ResetBatch();
        workspace::InitAppSettings();
        GuiTest::TearDown();
    }
    static void ResetBatch() {
        batch_lab::ResetBatchState();
        batch_lab::Batch().BatchID.clear();
        batch_lab::ClearBatchItems();
        batch_lab::SelectedBatchItemIndex() = 0;
    }
    // A batch "Docs" on the source folder holding the files, scanned and
    // saved with no summary left.
    void BatchWith(const std::vector<std::string>& files) {
        for (const std::string& name : files) WriteRaw(source_ + "/" + name, "text of " + name);
        std::string message;
        ASSERT_TRUE(batch_lab::CreateBatch("Docs", source_, message)) << message;
        ASSERT_TRUE(batch_lab::ScanBatchSource(message)) << message;
        batch_lab::Batch().LastSummary = "";
        ASSERT_TRUE(batch_lab::SaveBatchState(message)) << message;
    }
    batch_lab::BatchItem& Item(int index) { return batch_lab::BatchItems()[static_cast<size_t>(index - 1)]; }
    std::string BatchFile(const std::string& name) const {
        return ReadRaw(batch_lab::GetCurrentBatchFolder() + "/" + name);
    }

    cycle::testing::StageReplies replies_;
    OpenAiDouble server_{[this](const HttpRequestRecord& r) {
        if (r.target.find("/chat/completions") == std::string::npos) return OpenAiDouble::Standard(r);
        return replies_.Answer(r);
    }};
    std::string project_;
    std::string source_ = tmp / "src";
};

}  // namespace mardotel::testing
