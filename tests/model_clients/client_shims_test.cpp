// The inert service shims: what the three client families keep and answer,
// and the fixed answers of the other stubs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model_clients/client_shims.h"

namespace mardotel::model_clients {
namespace {

// One client family as the shims shape it; the null members are the
// operations a family does not have.
struct Family {
    const char* name;
    void (*initialize)();
    void (*setKey)(const std::string&);
    std::string (*getKey)();
    void (*setModel)(const std::string&);
    // getModel is null for AID and AIX, which have no model getter, so every use below checks it
    // before calling.
    std::string (*getModel)();
    void (*setMaxTokens)(std::int32_t);
    void (*setTemperature)(const std::string&);
    std::u16string (*chat)(const std::u16string&);
    std::u16string (*errorText)();
};

// Each family goes through the same sequence. The key and model come back exactly as given, blanks
// included. Chat and the error text answer empty. Another Initialize clears the key and model.
TEST(ClientShims, FamiliesKeepKeysAndModelsAsGivenAndChatEmpty) {
    const std::vector<Family> families = {
        {"AIO", AIO_Initialize, AIO_SetAPI_Key, AIO_GetAPI_Key, AIO_SetModel, AIO_GetModel, AIO_SetMaxTokens,
         AIO_SetTemperature, AIO_ChatCompletion, AIO_GetLastErrorText},
        {"AID", AID_Initialize, AID_SetAPI_Key, AID_GetAPI_Key, AID_SetModel, nullptr, AID_SetMaxTokens,
         AID_SetTemperature, AID_ChatCompletion, AID_GetLastErrorText},
        {"AIX", AIX_Initialize, AIX_SetAPI_Key, AIX_GetAPI_Key, AIX_SetModel, nullptr, AIX_SetMaxTokens,
         AIX_SetTemperature, AIX_ChatCompletion, AIX_GetLastErrorText},
    };
    for (const Family& f : families) {
        // Labels every failure inside this iteration with the family's name.
        SCOPED_TRACE(f.name);
        f.initialize();
        f.setKey("  sk-key with blanks  ");
        EXPECT_EQ(f.getKey(), "  sk-key with blanks  ");
        f.setModel(" vendor/model ");
        if (f.getModel != nullptr) {
            EXPECT_EQ(f.getModel(), " vendor/model ");
        }
        f.setMaxTokens(99);
        f.setTemperature("0.3");
        EXPECT_EQ(f.chat(u"hello"), u"");
        EXPECT_EQ(f.errorText(), u"");
        // A second Initialize must drop what the first pass stored, so the key and model read back
        // empty.
        f.initialize();
        EXPECT_EQ(f.getKey(), "");
        if (f.getModel != nullptr) {
            EXPECT_EQ(f.getModel(), "");
        }
    }
    // The other families keep their own key.
    AIO_SetAPI_Key("aio");
    AID_SetAPI_Key("aid");
    // AIX was the last family the loop initialized, and neither set call above touches it, so its
    // key is still empty.
    EXPECT_EQ(AIX_GetAPI_Key(), "");
    EXPECT_EQ(AIO_GetAPI_Key(), "aio");

    // Retries read back as set, but neither they nor a provider string change what chat answers.
    // The error code stays 0, and Initialize puts retries back to 0.
    AIO_SetRetries(4);
    AIO_SetProvider("{\"order\":[\"x\"]}");
    EXPECT_EQ(AIO_GetRetries(), 4);
    EXPECT_EQ(AIO_ChatCompletion(u"hi"), u"");
    EXPECT_EQ(AIO_GetLastErrorCode(), 0);
    AIO_Initialize();
    EXPECT_EQ(AIO_GetRetries(), 0);
}

// Each stub must give its empty or zero answer whatever its arguments, a negative index included.
TEST(ClientShims, StubsGiveTheirFixedAnswers) {
    const std::vector<std::pair<const char*, std::function<bool()>>> stubs = {
        {"stored key", [] { return ReadStoredKeyStub("OpenRouter", "ApiKey").empty(); }},
        {"google key", [] { return GetGoogleApiKeyStub().empty(); }},
        {"tool catalogue", [] { return GetBuiltinToolCatalogStub() == 0; }},
        {"tool entry", [] { return IsToolEntryActiveStub(1) == 0 && IsToolEntryActiveStub(-5) == 0; }},
        {"tool definition", [] { return GetToolDefinitionStub(3) == 0; }},
        {"dispatch", [] { return DispatchToolCallStub(7) == 0; }},
        {"mcp path", [] { return GetMcpConfigPathStub().empty(); }},
        {"mcp config", [] { return ReadMcpConfigStub("{\"servers\":{}}").empty(); }},
        {"png conversion", [] { return ConvertImageToPngStub("/tmp/a.bmp", "/tmp/a.png") == 0; }},
    };
    // The stub's name is streamed into the failure so a false answer shows which stub broke.
    for (const auto& [name, answersAsFixed] : stubs) EXPECT_TRUE(answersAsFixed()) << name;
}

}  // namespace
}  // namespace mardotel::model_clients
