// The local model server client's bridge to other providers: key lookup
// order, each provider word without keys, the inert cloud clients, the
// OpenAI branch with its Responses fallback against a scripted HTTPS peer,
// and the configurable endpoint provider.
#include "model_clients/lms/lms_cloud_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "model_clients/client_shims.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/detail/service_host.h"
#include "model_clients/endpoint_options.h"
#include "model_clients/lms/lms_locks.h"
#include "model_clients/settings.h"
#include "platform/environment.h"
#include "platform/winhttp.h"
#include "support/fresh_thread.h"
#include "support/https_peer.h"
#include "support/loopback_server.h"

namespace mardotel::model_clients {
namespace {

using testing::HttpRequestRecord;
using testing::HttpsPeer;
using testing::LoopbackConnection;
using testing::LoopbackServer;
using testing::OnFreshThread;

// The nine variables SetUp saves and unsets. Google and Grok each read several of them, as
// KeyLookupOrder shows, so all must be cleared for a missing key to look missing.
constexpr const char* kKeyVariables[] = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GOOGLE_API_KEY",
                                         "GEMINI_API_KEY", "DEEPSEEK_API_KEY",  "OPENROUTER_API_KEY",
                                         "GROK_API_KEY",   "GROQ_API_KEY",      "XAI_API_KEY"};

// Clears every key variable and stored key for the test and puts the
// variables back afterwards.
class LmsCloudBridge : public ::testing::Test {
protected:
    // Saves each variable's value, or nullopt when unset, before unsetting it, so TearDown can
    // tell "was absent" from "was empty". It then clears stored keys and the last error so Code()
    // and Text() reflect only this test.
    void SetUp() override {
        for (const char* name : kKeyVariables) {
            saved_.emplace_back(name, platform::GetEnvVar(name));
            platform::UnsetEnvVar(name);
        }
        ClearStoredKeys();
        detail::SetLmsError(0, "");
    }
    // A variable that was absent is unset again, not set empty. The base URL override that the
    // OpenAI fixture installs is also reset here, so later suites reach the real service host.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                platform::SetEnvVar(name, *value);
            else
                platform::UnsetEnvVar(name);
        }
        ClearStoredKeys();
        detail::OverrideServiceBaseUrlForTests("");
    }
    // Empties the four stored keys named in the missing-key messages: AIU for OpenAI, AID for
    // DeepSeek, AIO for OpenRouter and AIX for Grok.
    static void ClearStoredKeys() {
        AIU_SetAPI_Key("");
        AID_SetAPI_Key("");
        AIO_SetAPI_Key("");
        AIX_SetAPI_Key("");
    }
    // Both readers look at the shared client state that LMS_CallExternalProvider writes, even when
    // the call ran on another thread.
    static std::int32_t Code() { return detail::LmsState().lastErrorCode; }
    static std::string Text() { return detail::LmsState().lastErrorText; }
    // Only the provider word and the tools flag vary. Model "m", the "sys"/"user" texts,
    // temperature 0.25 and 64 tokens are fixed, and the OpenAI tests look for them in the sent
    // body.
    static std::u16string Call(const std::string& word, bool useTools = false) {
        return LMS_CallExternalProvider(word, "m", u"sys", u"user", 0.25f, 64, useTools);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Traces the lookup. Words are trimmed and case-insensitive, and values are trimmed, with blank
// values passed over. For Grok the order is stored key, then GROK_API_KEY, then GROQ_API_KEY, then
// XAI_API_KEY.
TEST_F(LmsCloudBridge, KeyLookupOrder) {
    EXPECT_EQ(LMS_GetProviderApiKey("GROK"), "");
    platform::SetEnvVar("XAI_API_KEY", " x ");
    EXPECT_EQ(LMS_GetProviderApiKey(" Grok "), "x");
    platform::SetEnvVar("GROQ_API_KEY", "  ");  // blank: passed over
    EXPECT_EQ(LMS_GetProviderApiKey("xai"), "x");
    platform::SetEnvVar("GROQ_API_KEY", "q");
    EXPECT_EQ(LMS_GetProviderApiKey("grok"), "q");
    platform::SetEnvVar("GROK_API_KEY", "g");
    EXPECT_EQ(LMS_GetProviderApiKey("grok"), "g");
    // A stored key beats every variable, and its surrounding spaces are trimmed too.
    AIX_SetAPI_Key(" stored ");
    EXPECT_EQ(LMS_GetProviderApiKey("grok"), "stored");

    platform::SetEnvVar("GEMINI_API_KEY", "gem");
    EXPECT_EQ(LMS_GetProviderApiKey("google"), "gem");
    // GOOGLE_API_KEY beats GEMINI_API_KEY, and "google" and "Gemini" look up the same pair.
    platform::SetEnvVar("GOOGLE_API_KEY", "goo");
    EXPECT_EQ(LMS_GetProviderApiKey("Gemini"), "goo");
    platform::SetEnvVar("ANTHROPIC_API_KEY", "ant");
    EXPECT_EQ(LMS_GetProviderApiKey("anthropic"), "ant");
    platform::SetEnvVar("OPENAI_API_KEY", "oa");
    EXPECT_EQ(LMS_GetProviderApiKey("openai"), "oa");
    // "claude" finds nothing although ANTHROPIC_API_KEY is set, so it is not a name for the
    // anthropic lookup.
    EXPECT_EQ(LMS_GetProviderApiKey("claude"), "");
}

// Keyed providers fail with 703 and a message naming their variables and setter. Unknown words
// fail with 708, echoed trimmed and lowercased. "xai" is refused here even though key lookup
// accepts it.
TEST_F(LmsCloudBridge, EachWordWithoutKeysAndUnknownWords) {
    struct Case {
        const char* word;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"openai", 703, "OpenAI API key missing. Set OPENAI_API_KEY or call AIU_SetAPI_Key."},
        {" DeepSeek ", 703, "DeepSeek API key missing. Set DEEPSEEK_API_KEY or call AID_SetAPI_Key."},
        {"openrouter", 703, "OpenRouter API key missing. Set OPENROUTER_API_KEY or call AIO_SetAPI_Key."},
        {"grok", 703, "Grok/Groq API key missing. Set GROK_API_KEY, GROQ_API_KEY, or call AIX_SetAPI_Key."},
        {"xai", 708, "Unsupported external provider: xai"},  // no aliases here
        {" Claude ", 708, "Unsupported external provider: claude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Every failure returns an empty string, with the reason only in the error state.
        EXPECT_EQ(Call(c.word, true), u"");
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Text(), c.text);
    }
    // Every way out gave the cloud lock back.
    EXPECT_EQ(detail::LmsState().cloudLock.load(), 0);
}

// With keys present the three clients still fail, and the text is exactly the prefix with nothing
// after it, so no part of the key can appear.
TEST_F(LmsCloudBridge, InertCloudClientsFailWithoutShowingTheKey) {
    const std::string key = "sk-very-secret-key";
    platform::SetEnvVar("DEEPSEEK_API_KEY", key);
    platform::SetEnvVar("OPENROUTER_API_KEY", key);
    platform::SetEnvVar("GROK_API_KEY", key);
    for (const auto& [word, text] : {std::pair{"deepseek", "DeepSeek call failed: "},
                                     std::pair{"openrouter", "OpenRouter call failed: "},
                                     std::pair{"grok", "Grok call failed: "}}) {
        EXPECT_EQ(Call(word), u"");
        EXPECT_EQ(Code(), 703);
        EXPECT_EQ(Text(), text);
    }
    // After the calls, the OpenRouter client reports 4 retries and the model "m" that Call passes.
    EXPECT_EQ(AIO_GetRetries(), 4);
    EXPECT_EQ(AIO_GetModel(), "m");
    EXPECT_EQ(detail::LmsState().cloudLock.load(), 0);
}

// The OpenAI branch over HTTPS: the service host is moved to a scripted
// HTTPS peer on loopback whose certificate authority, made for the suite, is
// trusted through the CA-bundle setting for each test and put back after.
class LmsCloudBridgeOpenAi : public LmsCloudBridge {
protected:
    static constexpr const char* kKey = "sk-openai-test-key";

    // A single peer serves the whole suite. SetUp asserts its Problem() is empty, so a peer that
    // failed to start stops each test at setup.
    static void SetUpTestSuite() { peer_ = std::make_unique<HttpsPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }

    // The base SetUp runs first because it unsets OPENAI_API_KEY, and the key is set only after
    // it. The CA bundle path is saved before it is replaced.
    void SetUp() override {
        LmsCloudBridge::SetUp();
        ASSERT_EQ(peer_->Problem(), "");
        savedCaBundle_ = platform::winhttp::CaBundlePath();
        platform::winhttp::SetCaBundlePath(peer_->CaBundle());
        detail::OverrideServiceBaseUrlForTests(peer_->Base());
        platform::SetEnvVar("OPENAI_API_KEY", kKey);
    }
    // Puts the CA bundle back before the base TearDown, which restores variables and drops the URL
    // override.
    void TearDown() override {
        platform::winhttp::SetCaBundlePath(savedCaBundle_);
        LmsCloudBridge::TearDown();
    }

    // The shared peer's log grows across tests, so each test notes the count before its call and
    // indexes from there.
    static std::size_t RequestCount() { return peer_->Requests().size(); }

    static inline std::unique_ptr<HttpsPeer> peer_;
    std::string savedCaBundle_;
};

TEST_F(LmsCloudBridgeOpenAi, ChatAnswersWithTheJoinedPromptAndTheKey) {
    peer_->Script("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":"from chat"}}]})");
    const std::size_t before = RequestCount();
    // Code() and Text() are read afterwards on the test thread, from the state the call left.
    OnFreshThread([&] { EXPECT_EQ(Call("openai"), u"from chat"); });
    EXPECT_EQ(Code(), 0) << Text();
    const auto requests = peer_->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const HttpRequestRecord& sent = requests.back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/chat/completions");
    EXPECT_EQ(sent.Header("Authorization"), std::string("Bearer ") + kKey);
    // The prompt is joined as "System:", CRLF, the system text, a blank line, then "User:", CRLF,
    // the user text. Inside the JSON body the CRLFs appear escaped as \r\n.
    EXPECT_NE(sent.body.find("System:\\r\\nsys\\r\\n\\r\\nUser:\\r\\nuser"), std::string::npos) << sent.body;
    // 0.25 and 64 come straight from Call's arguments.
    EXPECT_NE(sent.body.find("\"temperature\":0.25"), std::string::npos) << sent.body;
    EXPECT_NE(sent.body.find("\"max_tokens\":64"), std::string::npos) << sent.body;
    EXPECT_EQ(detail::LmsState().cloudLock.load(), 0);
}

// A 500 from chat completions leads to a POST to /v1/responses. The answer comes from the
// output_text part of the message content.
TEST_F(LmsCloudBridgeOpenAi, FailingChatFallsBackToResponses) {
    peer_->Script("/v1/chat/completions", 500, R"({"error":"down"})");
    peer_->Script("/v1/responses", 200,
                  R"({"output":[{"type":"message","content":[{"type":"output_text","text":"via responses"}]}]})");
    const std::size_t before = RequestCount();
    OnFreshThread([&] { EXPECT_EQ(Call("openai"), u"via responses"); });
    EXPECT_EQ(Code(), 0) << Text();
    const auto requests = peer_->Requests();
    // At least two requests: the first new one is the chat attempt and the last is the Responses
    // one.
    ASSERT_GE(requests.size(), before + 2);
    EXPECT_EQ(requests[before].target, "/v1/chat/completions");
    EXPECT_EQ(requests.back().target, "/v1/responses");
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().Header("Authorization"), std::string("Bearer ") + kKey);
    // The Responses request carries the same joined prompt.
    EXPECT_NE(requests.back().body.find("User:\\r\\nuser"), std::string::npos) << requests.back().body;
}

// When both fail, the code is 703 and the text starts with the combined prefix. It carries the
// Responses body after " | responses: ", yet the key is removed from it.
TEST_F(LmsCloudBridgeOpenAi, BothFailingNamesBothWithoutTheKey) {
    // Both bodies quote the key back, as a careless peer might: the error
    // text must still not carry it.
    peer_->Script("/v1/chat/completions", 500, std::string(R"({"error":"down for key )") + kKey + R"("})");
    peer_->Script("/v1/responses", 503, std::string(R"({"error":"busy for key )") + kKey + R"("})");
    OnFreshThread([&] { EXPECT_EQ(Call("openai"), u""); });
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(Text().rfind("OpenAI call failed (chat+responses): ", 0), 0u) << Text();
    EXPECT_NE(Text().find(" | responses: "), std::string::npos) << Text();
    EXPECT_NE(Text().find("busy for key"), std::string::npos) << Text();  // the body came through
    EXPECT_EQ(Text().find(kKey), std::string::npos) << Text();
    EXPECT_EQ(peer_->Requests().back().target, "/v1/responses");
    EXPECT_EQ(detail::LmsState().cloudLock.load(), 0);
}

// The handler captures status and body by reference, so changing them later changes the next
// replies. Endpoint options are reset first, then enabled and pointed at the server with a
// trailing-slash base.
TEST_F(LmsCloudBridge, EndpointProviderAnswersAndFailures) {
    int status = 200;
    std::string body = R"({"choices":[{"message":{"content":"endpoint says hi"}}]})";
    LoopbackServer server{[&](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(status, body); }};
    EndpointOption_Reset();
    EndpointOption_SetEnabled(1);
    EndpointOption_SetBaseUrl(server.Url("/v1/"));

    // A preset text shows that success sets the code to 0 but leaves the text alone.
    detail::SetLmsError(0, "earlier note");
    OnFreshThread([&] { EXPECT_EQ(Call("endpoint"), u"endpoint says hi"); });
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text(), "earlier note");  // a success keeps an earlier text
    // The call records its model in the endpoint options.
    EXPECT_EQ(EndpointOption_GetModel(), "m");
    const std::string sent = server.Requests().back().body;
    // This provider sends separate system and user messages, not the joined prompt, with keys in
    // sorted order (content before role).
    EXPECT_NE(sent.find(R"({"content":"sys","role":"system"})"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"({"content":"user","role":"user"})"), std::string::npos) << sent;

    // Asking for tools still succeeds, but a note is put in front of the earlier text.
    OnFreshThread([&] { EXPECT_EQ(Call("endpoint", true), u"endpoint says hi"); });
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text(), "Cloud provider path currently ignores use_tools flag. earlier note");

    status = 500;
    body = R"({"error":"overloaded"})";
    OnFreshThread([&] { EXPECT_EQ(Call("endpoint", true), u""); });
    EXPECT_EQ(Code(), 703);
    EXPECT_EQ(Text().rfind("API-Provider call failed: ", 0), 0u) << Text();
    // Something follows the prefix, so the failure carries a reason.
    EXPECT_GT(Text().size(), std::string("API-Provider call failed: ").size());
    // Reset so later tests do not find the endpoint enabled.
    EndpointOption_Reset();
}

}  // namespace
}  // namespace mardotel::model_clients
