// The endpoint runner against mock-llm, a third-party OpenAI-compatible
// server that nobody here wrote, standing in for LM Studio with the committed
// rules (rules.yaml): one call per outcome. One server per suite on a free
// loopback port, ended by pid.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "providers/endpoint_runner.h"
#include "support/mock_llm_server.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;

class EndpointOnMockLlm : public ::testing::Test {
protected:
    // One mock-llm server is shared by every test in the suite and ended in TearDownTestSuite.
    static void SetUpTestSuite() { server_ = std::make_unique<testing::MockLlmServer>(MOCK_LLM_MAIN, MOCK_LLM_RULES); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // An empty Problem() means the server started; otherwise every test stops here.
        ASSERT_EQ(server_->Problem(), "");
        // Settings are reset, and then the LM Studio record is pointed at the mock server's base
        // URL.
        ws::InitAppSettings();
        ws::ProviderRecord& lmStudio = *ws::FindProviderRecord(ws::kProviderLmStudio);
        lmStudio.PathOrUrl = Base();
        lmStudio.ModelName = "mock-small";  // configured, but the loaded model wins
    }
    // Resetting again keeps the redirected LM Studio record out of later tests.
    void TearDown() override { ws::InitAppSettings(); }

    static std::string Base() { return server_->Base(); }

    // Runs one LM Studio call into its own run folder; gives the code.
    int Call(const std::string& name, const char* stage, const std::string& prompt) {
        folder_ = dir_ / name;
        reply_.clear();
        error_.clear();
        return CallEndpointProvider(ws::kProviderLmStudio, stage, prompt, reply_, error_, folder_);
    }
    std::string File(const std::string& name) const { return ReadRaw(folder_ + "/" + name); }
    bool Has(const std::string& name) const { return testing::RawExists(folder_ + "/" + name); }

    testing::TempDir dir_;
    // Declared after dir_ so that the program folder path exists when the scope is created.
    testing::ProgramFolderScope scope_{dir_.path()};
    std::string folder_, reply_, error_;

    static inline std::unique_ptr<testing::MockLlmServer> server_;
};

// This is a structured execution reply, and the tests expect the reply and result.txt to equal
// this prompt exactly.
constexpr const char* kStructured =
    "Status=DONE\r\nSummary=Built the parser\r\n<<CommandsAttempted\r\nmake test\r\n>>\r\n<<FileChanges\r\n"
    "src/parser.cpp\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\n>>";

TEST_F(EndpointOnMockLlm, StructuredExecutionReplyPassesWithTheLoadedModel) {
    ASSERT_EQ(Call("ok", "EXECUTION", kStructured), 0) << error_;
    EXPECT_EQ(reply_, kStructured);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(File("result.txt"), kStructured);
    // Even though mock-small is configured, meta.txt and request.json must name mock-large.
    EXPECT_NE(File("meta.txt").find("\r\nmodel=mock-large\r\n"), std::string::npos) << File("meta.txt");
    EXPECT_NE(File("request.json").find("\"model\":\"mock-large\""), std::string::npos);
    EXPECT_NE(File("response.json").find("chatcmpl-mock"), std::string::npos);
    EXPECT_FALSE(Has("error.txt"));
    EXPECT_NE(ReadRaw(ws::GetAppLogPath()).find("LM Studio model selection | Using loaded LM Studio model: mock-large"),
              std::string::npos);
}

TEST_F(EndpointOnMockLlm, ExecutionReplyWithoutCommandsIsRefused) {
    const std::string prompt = "Status=DONE\r\nSummary=Nothing run\r\n<<FileChanges\r\n>>";
    // A reply with no CommandsAttempted section gives code 2, yet the reply and result.txt are
    // still kept.
    ASSERT_EQ(Call("refused", "EXECUTION", prompt), 2);
    const std::string expected =
        "Tool-capable endpoint agent returned a non-structured response. "
        "Execution response did not include <<CommandsAttempted>>.";
    EXPECT_EQ(error_, expected);
    EXPECT_EQ(reply_, prompt);
    EXPECT_EQ(File("error.txt"), expected);
    EXPECT_EQ(File("result.txt"), prompt);
}

TEST_F(EndpointOnMockLlm, RefusedRequestGivesNoText) {
    // The prompt carries [error-401], for which the test expects HTTP 401 and code 1.
    ASSERT_EQ(Call("failed", "DISCUSSION", "Talk it over [error-401]"), 1);
    EXPECT_EQ(reply_, "");
    EXPECT_NE(error_.find("HTTP Request Failed with status:  401"), std::string::npos) << error_;
    EXPECT_EQ(File("error.txt"), error_);
    // A failed request writes error.txt but no result.txt, and it logs a line ending in ok=no.
    EXPECT_FALSE(Has("result.txt"));
    EXPECT_NE(ReadRaw(ws::GetAppLogPath()).find(" | stage=DISCUSSION | transport=tool-capable-endpoint-agent | endpoint=" +
                                                Base() + " | model=mock-large | runFolder=" + folder_ + " | ok=no\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mardotel::providers
