// The model client against mock-llm, a third-party OpenAI-compatible server
// that nobody here wrote, run from the build tree with the committed rules
// (rules.yaml). One server per suite on a free loopback port, ended by pid.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/text_ops.h"
#include "model_clients/chat_completion.h"
#include "model_clients/model_listing.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "model_clients/speech_to_text.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "support/fresh_thread.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;

constexpr const char* kKey = "sk-mock-0123456789abcdef";

class MockLlm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!platform::IsRegularFile(MOCK_LLM_MAIN)) return;
        port_ = testing::UnusedLoopbackPort();
        // Without HOST the server would listen on every interface.
        server_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"env", "HOST=127.0.0.1", "PORT=" + std::to_string(port_), "node", MOCK_LLM_MAIN,
                                     "--config", MOCK_LLM_RULES},
            "");
        if (server_->pid() <= 0 || !testing::WaitForLoopbackPort(port_, 30000)) server_.reset();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(platform::IsRegularFile(MOCK_LLM_MAIN))
            << "mock-llm is not installed at " << MOCK_LLM_MAIN
            << ": its set-up (the ctest fixture model_clients_mock_llm_setup, which runs "
               "scripts/install-test-peers.sh with npm ci) has not run or failed; run `make test`.";
        ASSERT_TRUE(server_) << "mock-llm did not start on 127.0.0.1:" << port_;
    }

    static std::string Base() { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    static void Configure() {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetModel("mock-model");
        AIU_SetChatEndpoint(Base() + "/chat/completions");
        AIU_SetTranscribeEndpoint(Base() + "/audio/transcriptions");
    }

    static std::string Line() { return http::HTP_WideToUtf8(AIU_GetLastError()); }

    static inline std::uint16_t port_ = 0;
    static inline std::unique_ptr<testing::ChildProcess> server_;
};

TEST_F(MockLlm, EchoKeepsQuotesLineBreaksNonAsciiAndStars) {
    OnFreshThread([] {
        Configure();
        const std::u16string prompt = u"Say \"hi\"\r\n\tthen 5 * 3 = 15 * 1; caf\u00e9 \u65e5\u672c \U0001F600 \\n";
        EXPECT_EQ(AIU_ChatCompletion(prompt), prompt);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(AIU_GetLastFinishReason(), u"stop");
        EXPECT_EQ(AIU_GetPromptTokens(), 0);  // this rule sends no usage
        EXPECT_EQ(AIU_GetTotalTokens(), 0);
    });
}

TEST_F(MockLlm, UsageIsReadWhenTheServerSendsIt) {
    OnFreshThread([] {
        Configure();
        EXPECT_EQ(AIU_ChatCompletion(u"count me [usage]"), u"count me [usage]");
        EXPECT_EQ(AIU_GetPromptTokens(), 9);
        EXPECT_EQ(AIU_GetCompletionTokens(), 4);
        EXPECT_EQ(AIU_GetTotalTokens(), 13);
        EXPECT_EQ(AIU_GetLastContentWordCount(), 3);
    });
}

TEST_F(MockLlm, RefusalsStreamingAndOversizedBodies) {
    OnFreshThread([] {
        Configure();
        EXPECT_EQ(AIU_ChatCompletion(u"please fail [error-401]"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("HTTP Request Failed with status:  401"), std::string::npos) << Line();

        Configure();
        AIU_SetStream(1);
        EXPECT_EQ(AIU_ChatCompletion(u"stream this"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 106);
        EXPECT_NE(Line().find("Input for analysis does not start with '{'."), std::string::npos) << Line();

        Configure();
        EXPECT_EQ(AIU_ChatCompletion(std::u16string(150 * 1024, u'a')), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("HTTP Request Failed with status:  413"), std::string::npos) << Line();
        AIU_SetAPI_Key("");
    });
}

TEST_F(MockLlm, ListingAndTheSelfTest) {
    OnFreshThread([] {
        std::string ids, status, message;
        EXPECT_NE(LoadEndpointModelIds(Base() + "/", kKey, ids, status), 0);
        EXPECT_EQ(ids, "mock-small\r\nmock-large");
        EXPECT_EQ(status, "Loaded 2 models from " + Base());
        EXPECT_NE(RunOpenAICompatibleSelfTest(Base(), message), 0);
        EXPECT_EQ(message, "OpenAI-compatible endpoint self-test passed against " + Base() + " (2 models reported).");
        Configure();
        EXPECT_NE(AIU_ListModelsJSON().find(u"\"mock-large\""), std::u16string::npos);
        AIU_SetAPI_Key("");
    });
}

TEST_F(MockLlm, AnUploadIsAnswered) {
    testing::TempDir dir;
    testing::WriteRaw(dir / "note.wav", std::string("RIFF\0\0\0\0WAVE", 12));
    OnFreshThread([&] {
        Configure();
        EXPECT_EQ(AIU_SpeechToText(dir / "note.wav", "en", u"Names: Ada"), u"{\"text\":\"a fixed mock transcript\"}");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        AIU_SetAPI_Key("");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
