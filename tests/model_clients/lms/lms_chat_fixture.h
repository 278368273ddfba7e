// A scripted local model server with one loaded model ("qwen") detected
// into the client's slots, for the tests of the chat layers.
#pragma once

#include <gtest/gtest.h>

#include "lms_fake_server.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_client.h"
#include "model_clients/lms/lms_load_table.h"
#include "model_clients/lms/lms_models.h"

namespace mardotel::model_clients::lms_fake {

class LmsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        LMS_Initialize(server_.BaseUrl());
        LMS_InitSlotTable();
        FakeModel m;
        m.key = "qwen";
        m.instances.push_back(FakeInstance{"qwen"});
        server_.SetModels({m});
        LMS_DetectModels();
    }
    static std::int32_t Code() { return detail::LmsState().lastErrorCode; }
    static std::string Text() { return detail::LmsState().lastErrorText; }

    FakeLmStudio server_;
};

}  // namespace mardotel::model_clients::lms_fake
