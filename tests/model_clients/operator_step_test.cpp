// Operator steps: tool-call lists read from chat replies, the run step and
// the mouse step against the scripted double (with the rescaling of click
// coordinates), and the computer-use request the Responses builder refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_line.h"
#include "model_clients/chat_request.h"
#include "model_clients/operator_step.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "scripted_double.h"
#include "support/fresh_thread.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::ScriptedDouble;

constexpr const char* kKey = "sk-operator-0123456789abcdef";

// A chat reply whose message holds the given tool_calls array text, or none.
std::string ChatReply(const std::string& toolCalls, const std::string& content = "null") {
    return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":" + content +
           (toolCalls.empty() ? "" : ",\"tool_calls\":" + toolCalls) + "}}]}";
}

std::string Call(const std::string& id, const std::string& name, const std::string& arguments) {
    return "{\"id\":\"" + id + "\",\"type\":\"function\",\"function\":{\"name\":\"" + name +
           "\",\"arguments\":" + arguments + "}}";
}

struct ToolCallCase {
    const char* name;
    std::string reply;
    std::int32_t result;
    std::vector<std::string> entries;
    std::string lineTail;  // for a failure (a prefix when it ends in ". ")
};

TEST(ToolCallList, RepliesGiveTheseEntries) {
    const std::vector<ToolCallCase> cases = {
        {"object and string arguments",
         ChatReply("[" + Call("c1", "search", R"({"q":"caf\u00e9","n":2})") + "," +
                   Call("c2", "open", R"("{\"path\":\"/a\"}")") + "]"),
         2, {"c1|search|{\"n\":2,\"q\":\"caf\\u00E9\"}", "c2|open|{}"}, ""},
        {"content only", ChatReply("", "\"I will speak \u00e9\""), 1, {"null|speak|I will speak \xC3\xA9"}, ""},
        {"empty content", ChatReply("", "\"\""), 0, {}, ""},
        {"null content", ChatReply(""), 0, {}, ""},
        {"empty tool_calls", ChatReply("[]", "\"ignored\""), 0, {}, ""},
        {"second call without id",
         ChatReply("[" + Call("c1", "a", "{}") + ",{\"type\":\"function\",\"function\":{\"name\":\"b\"}}]"), -1, {},
         "[AIU:AIU_AnalyzeResponseForToolCalls] Error (107): Malformed tool_call object found in response at index 1"},
        {"call without name", ChatReply("[" + Call("c1", "", "{}") + "]"), -1, {},
         "Error (107): Malformed tool_call object found in response at index 0"},
        {"not JSON", "{\"choices\":[", -1, {}, "Error (106): Failed to parse JSON response. "},
    };
    OnFreshThread([&] {
        for (const ToolCallCase& c : cases) {
            SCOPED_TRACE(c.name);
            AIU_Initialize();
            std::vector<std::string> list = {"stale"};
            EXPECT_EQ(AIU_AnalyzeResponseForToolCalls(http::HTP_Utf8ToWide(c.reply), list), c.result);
            EXPECT_EQ(list, c.entries);
            if (c.lineTail.empty()) {
                EXPECT_EQ(AIU_GetLastErrorCode(), 0);
            } else if (EndsWith(c.lineTail, ". ")) {
                EXPECT_NE(Line().find(c.lineTail), std::string::npos) << Line();
            } else {
                EXPECT_TRUE(EndsWith(Line(), c.lineTail)) << Line();
            }
        }
    });
}

class OperatorSteps : public ::testing::Test {
protected:
    void Configure() {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetModel("op-model");
        AIU_SetChatEndpoint(server_.Url("/v1/chat/completions"));
    }

    ScriptedDouble server_;
    const MessageEntries messages_ = {"system*You operate a desktop.", "user*Open the settings."};
    const std::vector<std::string> tools_ = {"mouse_click*Clicks at x, y", "type_text*Types text"};
};

TEST_F(OperatorSteps, RunStepPostsTheChatBodyAndListsTheCalls) {
    OnFreshThread([&] {
        Configure();
        server_.Answer(200, ChatReply("[" + Call("c9", "type_text", R"({"text":"hi"})") + "]"));
        std::vector<std::string> calls;
        EXPECT_EQ(AIU_Operator_RunStep(messages_, tools_, calls), 1);
        EXPECT_EQ(calls, (std::vector<std::string>{"c9|type_text|{\"text\":\"hi\"}"}));
        const auto request = server_.Last();
        EXPECT_EQ(request.target, "/v1/chat/completions");
        EXPECT_EQ(request.body, AIU_CreateAdvancedJSONPayload(messages_, tools_));
        EXPECT_EQ(request.body, AIU_CreateChatJSONPayload(messages_, tools_));
        EXPECT_NE(request.body.find("\"name\":\"mouse_click\""), std::string::npos);
        EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);

        server_.Answer(500, "{\"error\":\"down\"}");
        EXPECT_EQ(AIU_Operator_RunStep(messages_, tools_, calls), -1);
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_Operator_RunStep] Error (104): HTTP Request Failed: 500")) << Line();
        EXPECT_TRUE(calls.empty());
        server_.AnswerNothing();
        EXPECT_EQ(AIU_Operator_RunStep(messages_, tools_, calls), -1);
        EXPECT_TRUE(EndsWith(Line(), "Error (104): HTTP Request Failed: 0")) << Line();

        const std::size_t sent = server_.Requests().size();
        EXPECT_EQ(AIU_Operator_RunStep({"user_vision", "only a text"}, tools_, calls), -1);
        EXPECT_EQ(AIU_GetLastErrorCode(), 103);
        EXPECT_EQ(server_.Requests().size(), sent);
    });
}

TEST_F(OperatorSteps, MouseClicksAreScaledToTheRealScreen) {
    OnFreshThread([&] {
        Configure();
        const std::string typeCall = Call("c3", "type_text", R"("{\"text\":\"a\"}")");
        server_.Answer(200, ChatReply("[" + Call("c1", "mouse_click", R"("{\"x\":512,\"y\":384}")") + "," +
                                      Call("c2", "mouse_click", R"("{\"x\":\"100\",\"y\":\"1\",\"button\":\"left\"}")") +
                                      "," + typeCall + "]"));
        const std::vector<std::string> screen = {"real_screen_width*1920", "REAL_SCREEN_HEIGHT*1080",
                                                 "ai_view_width*1024", "ai_view_height*768", "dpi*96"};
        std::vector<std::string> results;
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, screen, results), 3);
        EXPECT_EQ(results,
                  (std::vector<std::string>{
                      R"({"function":{"arguments":"{\"x\":960,\"y\":540}","name":"mouse_click"},"id":"c1","type":"function"})",
                      R"({"function":{"arguments":"{\"button\":\"left\",\"x\":187.5,\"y\":1.40625}","name":"mouse_click"},"id":"c2","type":"function"})",
                      R"({"function":{"arguments":"{\"text\":\"a\"}","name":"type_text"},"id":"c3","type":"function"})"}));
        EXPECT_EQ(server_.Last().Header("Content-Type"), "application/json");
        EXPECT_EQ(server_.Last().body, AIU_CreateChatJSONPayload(messages_, tools_));

        // Without the view width the horizontal factor is 1; x becomes a number.
        server_.Answer(200, ChatReply("[" + Call("c1", "mouse_click", R"("{\"x\":\"7\",\"y\":10}")") + "]"));
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, {"real_screen_width*1920", "real_screen_height*0",
                                                            "ai_view_height*768"},
                                        results),
                  1);
        EXPECT_EQ(results, (std::vector<std::string>{
                               R"({"function":{"arguments":"{\"x\":7,\"y\":10}","name":"mouse_click"},"id":"c1","type":"function"})"}));

        // No tool calls: one entry with the content, also when it is empty.
        server_.Answer(200, ChatReply("", "\"done\""));
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, screen, results), 1);
        EXPECT_EQ(results, (std::vector<std::string>{"done"}));
        server_.Answer(200, ChatReply("", "\"\""));
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, screen, results), 1);
        EXPECT_EQ(results, (std::vector<std::string>{""}));
        std::vector<std::string> calls;
        EXPECT_EQ(AIU_Operator_RunStep(messages_, tools_, calls), 0);
        EXPECT_TRUE(calls.empty());

        // Failures give -1 without an error of the step's own.
        server_.Answer(503, "{}");
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, screen, results), -1);
        EXPECT_EQ(results, (std::vector<std::string>{""}));
        server_.Answer(200, "not json");
        EXPECT_EQ(AIU_OperatorMouseStep(messages_, tools_, screen, results), -1);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
    });
}

TEST_F(OperatorSteps, ComputerUseIsRefusedBeforeSendingAndRestoresTheSettings) {
    OnFreshThread([&] {
        Configure();
        AIU_SetResponsesEndpoint(server_.Url("/v1/responses"));
        // Its own computer-use tool is what the Responses body refuses.
        EXPECT_EQ(AIU_ComputerUse(u"open the browser"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        EXPECT_EQ(AIU_GetTools(), "");
        AIU_SetTools("[{\"type\":\"function\",\"name\":\"mine\"}]");
        EXPECT_EQ(AIU_ComputerUse(u"open the browser"), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        EXPECT_TRUE(EndsWith(Line(), "Error (100): 'tools' parameter is not supported by the legacy Responses API."))
            << Line();
        EXPECT_TRUE(server_.Requests().empty());
        EXPECT_EQ(AIU_GetModel(), "op-model");
        EXPECT_EQ(AIU_GetTools(), "[{\"type\":\"function\",\"name\":\"mine\"}]");

        AIU_SetAPI_Key("");
        EXPECT_EQ(AIU_ComputerUse(u"open the browser"), u"");
        EXPECT_TRUE(EndsWith(Line(), "[AIU:AIU_ComputerUse] Error (101): API key not set.")) << Line();
    });
}

}  // namespace
}  // namespace mardotel::model_clients
