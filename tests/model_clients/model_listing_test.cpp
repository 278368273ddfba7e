// Model-id listings, the endpoint self-tests and the listing through the
// client's settings, against the double's listing scenarios.
#include <gtest/gtest.h>

#include <string>

#include "http/text_ops.h"
#include "json/encoding.h"
#include "json/store.h"
#include "json/utf8_api.h"
#include "model_clients/model_listing.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/fresh_thread.h"
#include "support/openai_double.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::OpenAiDouble;

struct ListingCase {
    const char* prefix;
    std::int32_t loaded;
    std::string ids;
    std::string status;  // the status text, or its beginning when it ends in "..."
    std::int32_t selfTest;
    std::string selfTestMessage;  // its beginning
};

TEST(ModelListing, ScenariosGiveTheirIdsAndTexts) {
    OpenAiDouble server;
    const std::vector<ListingCase> cases = {
        {"/v1", 1, "a\r\nb", "Loaded 2 models from BASE", 1,
         "OpenAI-compatible endpoint self-test passed against BASE (2 models reported)."},
        {"/blank-ids/v1", 1, "a\r\nb", "Loaded 2 models from BASE", 1, "OpenAI-compatible endpoint self-test passed"},
        {"/empty/v1", 0, "", "Endpoint did not return any usable model IDs.", 1,
         "OpenAI-compatible endpoint self-test passed against BASE (0 models reported)."},
        {"/data-object/v1", 0, "", "Endpoint /models response does not contain a valid data array.", 0,
         "Endpoint /models response does not contain a valid data array. len=19 | head={\"data\":{\"id\":\"a\"}}"},
        {"/html/v1", 0, "", "Endpoint /models response is not valid JSON: ...", 0,
         "Endpoint /models response is not valid JSON: "},
        {"/no-body/v1", 0, "", "Endpoint returned an empty /models response. http=200 err=0...", 0,
         "Endpoint returned an empty /models response. http=200 err=0"},
    };
    OnFreshThread([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.prefix);
            const std::string base = server.Url(c.prefix);
            auto expand = [&](std::string text) {
                const std::size_t at = text.find("BASE");
                if (at != std::string::npos) text.replace(at, 4, base);
                return text;
            };
            std::string ids = "stale", status = "stale";
            EXPECT_EQ(LoadEndpointModelIds(base, "", ids, status) != 0, c.loaded != 0);
            EXPECT_EQ(ids, c.ids);
            const std::string want = expand(c.status);
            if (want.size() > 3 && want.substr(want.size() - 3) == "...") {
                EXPECT_EQ(status.rfind(want.substr(0, want.size() - 3), 0), 0u) << status;
                EXPECT_GT(status.size(), want.size()) << "the JSON library's message follows";
            } else {
                EXPECT_EQ(status, want);
            }
            std::string message;
            EXPECT_EQ(RunOpenAICompatibleSelfTest(base, message) != 0, c.selfTest != 0);
            EXPECT_EQ(message.rfind(expand(c.selfTestMessage), 0), 0u) << message;
        }
    });
}

TEST(ModelListing, BaseUrlIsNormalisedAndTheKeySentOnlyWhenGiven) {
    OpenAiDouble server;
    OnFreshThread([&] {
        std::string ids, status;
        EXPECT_NE(LoadEndpointModelIds("  \"" + server.Url("/v1") + "//\" ", " sk-list-0123456789 ", ids, status), 0);
        EXPECT_EQ(status, "Loaded 2 models from " + server.Url("/v1"));
        EXPECT_NE(LoadEndpointModelIds(server.Url("/v1"), "", ids, status), 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/v1/models");
        EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-list-0123456789");
        EXPECT_FALSE(requests[1].HasHeader("Authorization"));

        std::string message;
        EXPECT_NE(RunLmStudioSelfTest(" " + server.Url("/v1/") + " ", message), 0);
        EXPECT_EQ(message, "LM Studio self-test passed against " + server.Url("/v1"));
        EXPECT_EQ(RunLmStudioSelfTest(server.Url("/html/v1"), message), 0);
        EXPECT_EQ(message.rfind("Endpoint /models response is not valid JSON: ", 0), 0u);
    });
}

TEST(ModelListing, ARefusedPortLeavesTheHttpCauseInBothTexts) {
    OnFreshThread([] {
        const std::string base = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/v1";
        std::string ids, status, message;
        EXPECT_EQ(LoadEndpointModelIds(base, "", ids, status), 0);
        EXPECT_EQ(RunOpenAICompatibleSelfTest(base, message), 0);
        // The listing says why as the self-test does: no answer, the refusal's
        // number and its line.
        for (const std::string& text : {status, message}) {
            EXPECT_EQ(text.rfind("Endpoint returned an empty /models response. http=0 err=12029 msg=", 0), 0u)
                << text;
            EXPECT_NE(text.find("Cannot connect to server"), std::string::npos) << text;
        }
    });
}

TEST(ModelListing, ListingDiscardsEveryJsonDocument) {
    OpenAiDouble server;
    OnFreshThread([&] {
        const json::JsonDocHandle held = json::JSON_ParseA("{\"keep\":\"me\"}");
        ASSERT_NE(held, 0);
        EXPECT_EQ(json::JSON_GetStringA(held, "keep"), "me");
        std::string ids, status;
        LoadEndpointModelIds(server.Url("/v1"), "", ids, status);
        EXPECT_EQ(json::JSON_GetStringA(held, "keep"), "");

        std::string message;
        EXPECT_NE(RunOfflineJsonSelfTest(message), 0);
        EXPECT_EQ(message, "Offline JSON self-test passed.");
    });
}

TEST(ModelListing, ListingThroughTheClientSettings) {
    OpenAiDouble server;
    OnFreshThread([&] {
        AIU_Initialize();
        AIU_SetAPI_Key("");
        AIU_SetChatEndpoint(server.Url("/v1/chat/completions"));
        EXPECT_EQ(AIU_ListModelsJSON(), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 101);
        EXPECT_NE(http::HTP_WideToUtf8(AIU_GetLastError()).find("[AIU:AIU_ListModelsJSON] Error (101): API key not "
                                                                "set."),
                  std::string::npos);
        EXPECT_TRUE(server.Requests().empty());

        AIU_SetAPI_Key("sk-models-0123456789");
        EXPECT_EQ(AIU_ListModelsJSON(), u"{\"object\":\"list\",\"data\":[{\"id\":\"a\"},{\"id\":\"b\"}]}");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_EQ(server.Requests().at(0).target, "/v1/models");
        EXPECT_EQ(server.Requests().at(0).Header("Authorization"), "Bearer sk-models-0123456789");

        AIU_SetChatEndpoint(server.Url("/empty/v1/"));
        EXPECT_EQ(AIU_ListModelsJSON(), u"{\"object\":\"list\",\"data\":[]}");
        EXPECT_EQ(server.Requests().at(1).target, "/empty/v1/models");

        AIU_SetChatEndpoint(server.Url("/html/v1/chat/completions"));
        EXPECT_EQ(AIU_ListModelsJSON(), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(http::HTP_WideToUtf8(AIU_GetLastError()).find("Error (104): HTTP request failed. "),
                  std::string::npos);
        AIU_SetAPI_Key("");
    });
}

TEST(ModelListing, TheDoubleAnswersTheLocalServersNativeListing) {
    OpenAiDouble server;
    OnFreshThread([&] {
        std::string ids, status;
        // The native listing sits beside /v1; read through the same id reader.
        EXPECT_NE(LoadEndpointModelIds(server.Url("/api/v0"), "", ids, status), 0);
        EXPECT_EQ(ids, "qwen2.5-7b-instruct\r\nnomic-embed-text");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
