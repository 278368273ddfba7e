// Pure parts of the local model server client: provider prefixes, the
// server root and its URLs, and instance names.
#include <gtest/gtest.h>

#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_client.h"
#include "model_clients/lms/lms_instance_names.h"
#include "model_clients/lms/lms_server_urls.h"

namespace mardotel::model_clients {
namespace {

// Prefix aliases map to provider names without regard to case, and both parts are trimmed. Only
// the first colon splits, so "local:qwen:2" keeps ":2". URLs, an empty prefix and unknown prefixes
// return false with the provider cleared. An unknown prefix such as "qwen3" still leaves only the
// part after the colon as the model.
TEST(LmsProviderPrefix, PrefixTable) {
    struct Case {
        std::string selector;
        bool result;
        std::string provider;
        std::string model;
    };
    const Case cases[] = {
        {" LMStudio : qwen/qwen3 ", true, "local", "qwen/qwen3"},
        {"lm:x", true, "local", "x"},
        {"XAI:grok-3", true, "grok", "grok-3"},
        {"compat:m", true, "endpoint", "m"},
        {"API-Provider:m", true, "endpoint", "m"},
        {"aio:m", true, "openrouter", "m"},
        {"aid:m", true, "deepseek", "m"},
        {"aiu:m", true, "openai", "m"},
        {"local:qwen:2", true, "local", "qwen:2"},
        {"http://h/x", false, "", "http://h/x"},
        {"HTTPS://h/x", false, "", "HTTPS://h/x"},
        {":m", false, "", ":m"},
        {"qwen3:2", false, "", "2"},
        {"plain", false, "", "plain"},
    };
    for (const Case& c : cases) {
        // The "stale" seeds show that both outputs are overwritten in every case, including when
        // the result is false.
        std::string provider = "stale", model = "stale";
        EXPECT_EQ(LMS_ParseProviderPrefix(c.selector, provider, model), c.result) << c.selector;
        EXPECT_EQ(provider, c.provider) << c.selector;
        EXPECT_EQ(model, c.model) << c.selector;
    }
}

// The base is trimmed, and trailing slashes and a final "v1" are dropped without regard to case.
// "v1" is dropped only as a whole segment ("xv1" stays), and "/v1//" keeps its "v1".
TEST(LmsServerUrls, RootDropsTrailingSlashAndFinalV1) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h:1234/v1/", "http://h:1234"}, {"http://h:1234/V1", "http://h:1234"},
        {"http://h/api/", "http://h/api"},      {"http://h/v1//", "http://h/v1"},
        {"http://h/xv1", "http://h/xv1"},       {" http://h:9 ", "http://h:9"},
    };
    for (const auto& [base, root] : cases) {
        LMS_Initialize(base);
        EXPECT_EQ(LMS_GetServerRoot(), root) << base;
    }
    LMS_Initialize("http://h:1234/v1/");
    // Every URL is the root plus a fixed path. The managed and load paths sit under api/v1, the
    // runtime listing under api/v0.
    EXPECT_EQ(LMS_GetManagedModelsURL(), "http://h:1234/api/v1/models");
    EXPECT_EQ(LMS_GetRuntimeModelsURL(), "http://h:1234/api/v0/models");
    EXPECT_EQ(LMS_GetLoadURL(), "http://h:1234/api/v1/models/load");
    EXPECT_EQ(LMS_GetUnloadURL(), "http://h:1234/api/v1/models/unload");
    EXPECT_EQ(LMS_GetNativeChatURL(), "http://h:1234/api/v1/chat");
    // A blank base written straight into the state makes the root fall back to the local default.
    detail::LmsState().baseUrl = " ";
    EXPECT_EQ(LMS_GetServerRoot(), "http://127.0.0.1:1234");
}

// The split succeeds only when the text after the last colon is a positive decimal that fits the
// 32-bit number. Brackets and spaces are trimmed first, so "qwen :1" gives the base "qwen". On
// failure the base is "" and the number is 0. Stripping then returns the trimmed text unchanged,
// for example "qwen:0" stays as it is and "  " becomes "".
TEST(LmsInstanceNames, SuffixTable) {
    struct Case {
        std::string text;
        int result;
        std::string base;
        int number;
        std::string stripped;
    };
    const Case cases[] = {
        {"qwen:2", 1, "qwen", 2, "qwen"},
        {" [qwen/qwen3:12] ", 1, "qwen/qwen3", 12, "qwen/qwen3"},
        {"org:model:3", 1, "org:model", 3, "org:model"},
        {"qwen :1", 1, "qwen", 1, "qwen"},
        {"qwen:0", 0, "", 0, "qwen:0"},
        {"qwen:2a", 0, "", 0, "qwen:2a"},
        {":2", 0, "", 0, ":2"},
        {"qwen:", 0, "", 0, "qwen:"},
        {"org:model", 0, "", 0, "org:model"},
        {"qwen:99999999999", 0, "", 0, "qwen:99999999999"},
        {"[]", 0, "", 0, "[]"},
        {"  ", 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string base = "stale";
        std::int32_t number = -1;
        EXPECT_EQ(LMS_SplitInstanceSuffix(c.text, base, number), c.result) << c.text;
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(LMS_StripInstanceSuffix(c.text), c.stripped) << c.text;
    }
    // Instance numbers 1 and 0 give the bare trimmed key; 3 appends ":3", and a blank key gives
    // "".
    EXPECT_EQ(LMS_MakeInstanceName(" m ", 1), "m");
    EXPECT_EQ(LMS_MakeInstanceName("m", 0), "m");
    EXPECT_EQ(LMS_MakeInstanceName("m", 3), "m:3");
    EXPECT_EQ(LMS_MakeInstanceName("  ", 3), "");
}

// Both sides are normalised before comparing: provider aliases ("aiu" to openai), the
// "local"/"lms" prefixes, brackets and case. A missing suffix equals ":1", different providers
// differ, and an empty side never matches.
TEST(LmsInstanceNames, SameSelectionTable) {
    struct Case {
        std::string a, b;
        int same;
    };
    const Case cases[] = {
        {"qwen", "QWEN:1", 1},         {"local:qwen:2", "qwen:2", 1}, {"qwen:2", "qwen:3", 0},
        {"openai:gpt", "aiu:GPT", 1},  {"openai:gpt", "gpt", 0},      {"", "qwen", 0},
        {"lms:[qwen:2]", "qwen:2", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LMS_IsSameSelection(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace mardotel::model_clients
