// A loaded native project for batch tests (a fresh program folder per test,
// see LifecycleTest), with the batch records reset before and after.
#pragma once

#include <string>

#include "batch_lab/batch_state.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"

namespace mardotel::batch_lab {

class BatchTest : public testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        ResetAll();
        project_ = CreateLoaded();
    }
    void TearDown() override {
        ResetAll();
        LifecycleTest::TearDown();
    }
    static void ResetAll() {
        ResetBatchState();
        Batch().BatchID.clear();
        ClearBatchItems();
    }
    std::string Batches() const { return project_ + "/70_Batches"; }

    std::string project_;
};

}  // namespace mardotel::batch_lab
