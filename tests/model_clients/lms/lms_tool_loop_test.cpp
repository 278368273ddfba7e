// Tool use and images on the local model server: reading tool calls,
// splitting and executing them, function tools from MCP-style
// descriptions, the tool loop's rounds and history against the scripted
// server, and vision requests from base64 text and from test-made files.
#include "model_clients/lms/lms_tool_loop.h"
#include "model_clients/lms/lms_vision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "json/convenience.h"
#include "json/getters.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/utf8_api.h"
#include "lms_chat_fixture.h"
#include "model_clients/detail/json_paths.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/detail/owned_json_doc.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/temp_file.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using detail::Narrow;
using detail::OwnedJsonDoc;
using detail::Wide;

// With no built-in tool and an empty registry, every dispatched call comes back with this text.
constexpr const char* kDispatcherFailure = "Tool call failed: dispatcher returned empty payload.";

// Non-JSON returns -1 and clears both outputs. Otherwise the count is returned and each call
// becomes "id|name|arguments": string arguments pass through raw, object arguments are serialised,
// and missing arguments become "{}". Pipes inside the arguments stay, as in "a|b".
TEST(LmsToolCalls, ParseAndSplit) {
    std::vector<std::string> calls{"stale"};
    std::u16string content = u"stale";
    EXPECT_EQ(LMS_ParseToolCalls(u"not json", calls, content), -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(content, u"");

    EXPECT_EQ(LMS_ParseToolCalls(uR"({"choices":[{"message":{"content":"plain"}}]})", calls, content), 0);
    EXPECT_EQ(content, u"plain");

    const std::u16string reply = uR"({"choices":[{"message":{"content":"thinking","tool_calls":[)"
                                 uR"({"id":"c1","function":{"name":"read","arguments":"{\"p\":\"a|b\"}"}},)"
                                 uR"({"id":"c2","function":{"name":"list","arguments":{"deep":true}}},)"
                                 uR"({"id":"c3","function":{"name":"now"}}]}}]})";
    EXPECT_EQ(LMS_ParseToolCalls(reply, calls, content), 3);
    EXPECT_EQ(content, u"thinking");
    EXPECT_EQ(calls, (std::vector<std::string>{"c1|read|{\"p\":\"a|b\"}", "c2|list|{\"deep\":true}", "c3|now|{}"}));

    struct Case {
        const char* entry;
        bool ok;
        const char* id;
        const char* name;
        const char* arguments;
    };
    // Each part is trimmed, and empty arguments become "{}". An empty id is accepted. An empty
    // name fails even though id and arguments are still written, and fewer than two separators
    // fail with all three outputs cleared.
    const Case cases[] = {
        {" c1 | read | {\"p\":\"a|b\"} ", true, "c1", "read", "{\"p\":\"a|b\"}"},
        {"c|n|", true, "c", "n", "{}"},
        {"|n|{}", true, "", "n", "{}"},
        {"c||{}", false, "c", "", "{}"},
        {"c|n", false, "", "", ""},
        {"   ", false, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string id = "x", name = "x", arguments = "x";
        EXPECT_EQ(LMS_SplitToolCallEntry(c.entry, id, name, arguments), c.ok) << c.entry;
        EXPECT_EQ(id, c.id) << c.entry;
        EXPECT_EQ(name, c.name) << c.entry;
        EXPECT_EQ(arguments, c.arguments) << c.entry;
    }

    // A blank name is refused before dispatch, while arguments that are not JSON still reach the
    // dispatcher and get its empty-payload text.
    EXPECT_EQ(LMS_ExecuteToolCall("  ", "{}"), "Tool call failed: missing function name.");
    EXPECT_EQ(LMS_ExecuteToolCall("read", "not json"), kDispatcherFailure);
}

// Each description is wrapped as {"type":"function","function":{...}}. inputSchema serves as
// parameters only when there are no parameters; with neither, an empty object schema is used. A
// description without a name adds nothing.
TEST(LmsToolCalls, FunctionToolsFromDescriptions) {
    const OwnedJsonDoc tools = OwnedJsonDoc::FromWide(u"[]");
    const char16_t* descriptions[] = {
        uR"({"name":"mcp","description":"d","inputSchema":{"type":"object","required":["x"]}})",
        uR"({"name":"both","parameters":{"type":"object"},"inputSchema":{"ignored":1}})",
        uR"({"name":"bare"})",
        uR"({"description":"no name"})",
    };
    for (const char16_t* text : descriptions) {
        const OwnedJsonDoc d = OwnedJsonDoc::FromWide(text);
        LMS_AppendToolDefinition(tools.get(), d.get());
    }
    // A null target array appends nothing: the output still holds exactly three tools. The
    // serializer writes the keys in alphabetical order.
    LMS_AppendToolDefinition(0, tools.get());
    EXPECT_EQ(Narrow(json::W_JSON_ToString(tools.get(), 0, 0)),
              R"([{"function":{"description":"d","name":"mcp","parameters":{"required":["x"],"type":"object"}},)"
              R"("type":"function"},)"
              R"({"function":{"name":"both","parameters":{"type":"object"}},"type":"function"},)"
              R"({"function":{"name":"bare","parameters":{"properties":{},"type":"object"}},"type":"function"}])");
    // No built-in tool and an empty registry: nothing to offer.
    EXPECT_EQ(LMS_BuildToolsArray(), u"[]");
}

class LmsToolLoop : public lms_fake::LmsServerTest {
protected:
    // Each scripted reply carries the valid call "t1" and a nameless call "t2", so each round
    // shows whether nameless calls are dropped.
    static std::string ToolReply(const std::string& content) {
        return R"({"choices":[{"message":{"content":")" + content +
               R"(","tool_calls":[{"id":"t1","function":{"name":"read","arguments":"{\"p\":1}"}},)"
               R"({"id":"t2","function":{"name":"","arguments":"{}"}}]}}]})";
    }
    std::vector<std::string> ChatBodies() const {
        std::vector<std::string> bodies;
        for (const auto& r : server_.Requests())
            if (r.target == "/v1/chat/completions") bodies.push_back(r.body);
        return bodies;
    }
};

// The two queued tool replies are served first, then the default "done" reply, so the loop sends
// three chat requests.
TEST_F(LmsToolLoop, ToolCallsThenContentAndTheHistory) {
    server_.QueueReplies("/v1/chat/completions", {{200, ToolReply("")}, {200, ToolReply("partial")}});
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"done"}}]})");
    EXPECT_EQ(LMS_ChatWithTools("", u" be brief ", u"say \"hi\" / now", 0.5f, 40, 5), u"done");
    EXPECT_EQ(Code(), 0);

    const auto bodies = ChatBodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The tools array goes out empty with tool_choice "auto", since nothing is registered.
    EXPECT_NE(bodies[0].find(R"("tool_choice":"auto","tools":[])"), std::string::npos) << bodies[0];
    // The messages of LMS_ChatWithTools: fixed pieces, texts untrimmed, "/" kept.
    EXPECT_EQ(json::JSON_GetValueFromTextA(bodies[0], "messages[0].content"), " be brief ");
    EXPECT_NE(bodies[0].find(R"("content":"say \"hi\" / now")"), std::string::npos) << bodies[0];

    // After two rounds: system, user, then per round the assistant message
    // at the history's length and one tool message for the accepted call.
    const OwnedJsonDoc doc = OwnedJsonDoc::FromUtf8(bodies[2]);
    // Six messages: system, user, then one assistant message and one tool message for each of the
    // two tool rounds.
    EXPECT_EQ(json::W_JSON_ArrayGetLength(doc.get(), u"messages"), 6);
    const std::pair<const char*, const char*> want[] = {
        {"[0].role", "system"},
        {"[1].role", "user"},
        {"[2].role", "assistant"},
        {"[2].tool_calls[0].id", "t1"},
        {"[2].tool_calls[0].type", "function"},
        {"[2].tool_calls[0].function.name", "read"},
        {"[2].tool_calls[0].function.arguments", "{\"p\":1}"},
        {"[3].role", "tool"},
        {"[3].tool_call_id", "t1"},
        {"[3].name", "read"},
        {"[3].content", kDispatcherFailure},
        {"[4].role", "assistant"},
        {"[4].content", "partial"},
        {"[5].role", "tool"},
    };
    for (const auto& [path, value] : want)
        EXPECT_EQ(Narrow(json::W_JSON_GetStringByPath(doc.get(), Wide(std::string("messages") + path))), value) << path;
    EXPECT_EQ(json::W_JSON_FindNode(doc.get(), u"messages[2].content"), 0);  // no content that round
    EXPECT_EQ(json::W_JSON_ArrayGetLength(doc.get(), u"messages[2].tool_calls"), 1);  // the nameless call is dropped
}

// Each case answers every round with tool calls and no content. A limit of 0 gives 6 rounds, 50 is
// clamped to 20, and 2 is kept. Each run ends with "" and 707, and the text carries the number of
// rounds sent.
TEST_F(LmsToolLoop, RoundLimitAndItsClamp) {
    struct Case {
        int rounds;
        int sent;
    };
    for (const Case& c : {Case{0, 6}, Case{50, 20}, Case{2, 2}}) {
        SCOPED_TRACE(c.rounds);
        server_.SetChatReply(200, ToolReply(""));
        const std::size_t before = ChatBodies().size();
        EXPECT_EQ(LMS_ChatWithToolLoop("", u"[]", 0, 0, c.rounds), u"");
        EXPECT_EQ(ChatBodies().size() - before, static_cast<std::size_t>(c.sent));
        EXPECT_EQ(Code(), 707);
        EXPECT_EQ(Text(), "Tool-call loop reached max rounds (" + std::to_string(c.sent) + ").");
    }
    // A round that carried content makes that content the answer.
    server_.QueueReplies("/v1/chat/completions", {{200, ToolReply("interim")}});
    // The limit of 3 is reached after the queued "interim" round, yet the code stays 0 because an
    // earlier round carried content.
    EXPECT_EQ(LMS_ChatWithToolLoop("", u"", 0, 0, 3), u"interim");
    EXPECT_EQ(Code(), 0);
    EXPECT_EQ(Text(), "");
}

TEST_F(LmsToolLoop, RepliesThatEndTheLoop) {
    struct Case {
        const char* name;
        int status;
        std::string reply;
        std::string answer;
        int code;
    };
    // Empty content with no calls ends quietly. The legacy "text" field is read when there is no
    // message. A body that is not JSON gives 706 and an HTTP failure gives 703.
    const Case cases[] = {
        {"empty content, no calls", 200, R"({"choices":[{"message":{"content":""}}]})", "", 0},
        {"text fallback", 200, R"({"choices":[{"text":"legacy"}]})", "legacy", 0},
        {"not JSON", 200, "garbage", "", 706},
        {"HTTP failure", 503, "{}", "", 703},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetChatReply(c.status, c.reply);
        EXPECT_EQ(Narrow(LMS_ChatWithToolLoop("", u"[]", 0, 0, 4)), c.answer);
        EXPECT_EQ(Code(), c.code);
    }
    // Only the last case, the HTTP failure, sets this text; note the two spaces before the status.
    EXPECT_EQ(Text().rfind("HTTP Error  0: ", 0), 0u) << Text();
}

class LmsVision : public LmsToolLoop {
protected:
    // Writes at most 16 'x' bytes, then extends larger files with truncate, so limit-sized images
    // take almost no disk.
    std::string File(const std::string& name, std::int64_t size) {
        const std::string path = dir_.path() + "/" + name;
        EXPECT_TRUE(platform::WriteFileAtomic(path, std::string(static_cast<std::size_t>(std::min<std::int64_t>(size, 16)), 'x')));
        if (size > 16) {
            EXPECT_EQ(::truncate(path.c_str(), size), 0);  // sparse
        }
        return path;
    }
    // Reads the image URL from the second content part of the last request's first message.
    std::string LastUrl() const {
        const std::string body = server_.Requests().back().body;
        return json::JSON_GetValueFromTextA(body, "messages[0].content[1].image_url.url");
    }
    testing::TempDir dir_;
};

TEST_F(LmsVision, Base64Messages) {
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"a cat"}}]})");
    // An empty prompt becomes a fixed default text, and a blank MIME type becomes image/png. The
    // next call shows the MIME type is trimmed and lowercased.
    EXPECT_EQ(LMS_VisionChatBase64("", u"", "QUJD", " ", 0, 0), u"a cat");
    const std::string body = server_.Requests().back().body;
    EXPECT_NE(body.find(R"("messages":[{"content":[{"text":"Analyze the provided image.","type":"text"},)"
                        R"({"image_url":{"url":"data:image/png;base64,QUJD"},"type":"image_url"}],"role":"user"}])"),
              std::string::npos)
        << body;
    EXPECT_EQ(LMS_VisionChatBase64("", u"what?", "QUJD", " Image/JPEG ", 0, 0), u"a cat");
    EXPECT_EQ(LastUrl(), "data:image/jpeg;base64,QUJD");

    // Blank base64 is refused with 706 before anything is sent.
    EXPECT_EQ(LMS_VisionChatBase64("", u"x", "  ", "image/png", 0, 0), u"");
    EXPECT_EQ(Code(), 706);
    EXPECT_EQ(Text(), "Vision call failed: imageBase64 is empty.");
}

TEST_F(LmsVision, FilesAreCheckedAndSent) {
    server_.SetChatReply(200, R"({"choices":[{"message":{"content":"seen"}}]})");
    // The extension decides the MIME type without regard to case. Three 'x' bytes encode to
    // "eHh4".
    EXPECT_EQ(LMS_VisionChatFile("", u"look", File("a.png", 3), 0, 0), u"seen");
    EXPECT_EQ(LastUrl(), "data:image/png;base64,eHh4");
    EXPECT_EQ(LMS_VisionChatFile("", u"look", File("shot.PNG", 3), 0, 0), u"seen");
    EXPECT_EQ(LastUrl(), "data:image/png;base64,eHh4");
    EXPECT_EQ(LMS_VisionChatFile("", u"look", File("p.JpEg", 3), 0, 0), u"seen");
    EXPECT_EQ(LastUrl(), "data:image/jpeg;base64,eHh4");
    const std::string limit = File("limit.png", kLmsMaxImageBytes);
    EXPECT_EQ(LMS_GetFileSize(limit), kLmsMaxImageBytes);
    EXPECT_EQ(LMS_VisionChatFile("", u"look", limit, 0, 0), u"seen");
    const std::string body = server_.Requests().back().body;
    const std::size_t url = body.find("data:image/png;base64,");
    ASSERT_NE(url, std::string::npos);
    // A file of exactly kLmsMaxImageBytes is accepted, and its base64 is four characters per three
    // bytes. The expected text for the oversized file, 12582913 bytes, is that limit plus one.
    EXPECT_EQ(body.find('"', url) - url, std::string("data:image/png;base64,").size() + kLmsMaxImageBytes / 3 * 4);

    const std::size_t sent = server_.Requests().size();
    const std::string gif = File("anim.gif", 3);
    const std::string big = File("big.png", kLmsMaxImageBytes + 1);
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"  ", "Vision call failed: imageFilePath is empty."},
        {dir_.path() + "/missing.png", "Vision call failed: image file not found: " + dir_.path() + "/missing.png"},
        {gif, "Vision call failed: image format '.gif' is not directly supported. Auto-conversion to PNG failed for: " +
                  gif},
        {File("empty.png", 0), "Vision call failed: could not read image file size: " + dir_.path() + "/empty.png"},
        {big, "Vision call refused: file is too large (12582913 bytes). "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LMS_VisionChatFile("", u"look", c.path, 0, 0), u"");
        EXPECT_EQ(Code(), 706);
        EXPECT_EQ(Text().substr(0, c.text.size()), c.text);
    }
    // None of the refused files sent a request.
    EXPECT_EQ(server_.Requests().size(), sent);
    // An empty path and a missing file both report size 0, which is why an empty file is rejected
    // as a failed size read.
    EXPECT_EQ(LMS_GetFileSize(""), 0);
    EXPECT_EQ(LMS_GetFileSize(dir_.path() + "/missing.png"), 0);
}

// TMPDIR is redirected to a private directory. Two scratch files from the same prefix get distinct
// names with mode 0600, and a vision call on a GIF leaves only the source file behind. The earlier
// TMPDIR value is restored at the end, or the variable is unset if there was none.
TEST(LmsScratchFiles, TheConversionTargetIsPrivateUniqueAndRemoved) {
    testing::TempDir dir;
    const std::string tmpdir = dir.path();
    // Each conversion attempt makes its target exclusively and leaves nothing.
    const std::optional<std::string> saved = platform::GetEnvVar("TMPDIR");
    platform::SetEnvVar("TMPDIR", tmpdir);
    const std::string a = platform::CreateExclusiveTempFile("lms-vision-", ".png");
    const std::string b = platform::CreateExclusiveTempFile("lms-vision-", ".png");
    EXPECT_NE(a, b);
    platform::FileInfo info;
    ASSERT_TRUE(platform::GetFileInfo(a, info));
    EXPECT_EQ(info.mode & 0777, 0600u);
    platform::RemoveFile(a);
    platform::RemoveFile(b);
    const std::string gif = tmpdir + "/x.gif";
    ASSERT_TRUE(platform::WriteFileAtomic(gif, "GIF89a"));
    LMS_VisionChatFile("", u"", gif, 0, 0);
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(tmpdir, entries, true));
    EXPECT_EQ(entries.size(), 1u);  // only the source
    if (saved)
        platform::SetEnvVar("TMPDIR", *saved);
    else
        platform::UnsetEnvVar("TMPDIR");
}

}  // namespace
}  // namespace mardotel::model_clients
