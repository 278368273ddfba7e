// A created, loaded project with one enabled board member and no cycle yet,
// whose REVIEW and COMPLETION stages (and the other cycle stages) are routed
// to the Tavenrix endpoint on a loopback model double. The double answers by
// the first line of the prompt from the replies the test sets (a missing
// reply is a 500). A test can have every file write after the double's
// answer fail, as on a disk that fills up while the provider works.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "boards/active_board.h"
#include "boards/expert_library.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/step_routes.h"
#include "platform/fs.h"
#include "support/lifecycle_fixture.h"
#include "support/openai_double.h"
#include "workspace/app_settings.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"

namespace mardotel::cycle::testing {

class BoardProjectTest : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        workspace::InitAppSettings();
        folder_ = CreateLoaded();
        boards::LoadExpertLibrary();
        std::string message;
        ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;
        RouteStagesToEndpoint(server_.Url("/v1"));
        workspace::SetStageRoute(workspace::GetStageKeyCompletion(), "TAVENRIX");
    }
    void TearDown() override {
        workspace::InitAppSettings();
        LifecycleTest::TearDown();
    }

    std::string Read(const std::string& path) const { return mardotel::testing::ReadRaw(path); }

    StageReplies replies_;
    std::atomic<bool> failWritesAfterReply_{false};
    mardotel::testing::OpenAiDouble server_{[this](const mardotel::testing::HttpRequestRecord& r) {
        mardotel::testing::DoubleReply reply = replies_.Answer(r);
        if (failWritesAfterReply_) platform::InjectFileFault(platform::FileOp::Write, 1 << 20);
        return reply;
    }};
    std::string folder_;
};

}  // namespace mardotel::cycle::testing
