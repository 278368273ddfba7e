// The Responses, embeddings and images analysers on tables of replies: what
// lands in the thread's results, which failures they name, and the
// clipboard limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "error_line.h"
#include "http/text_ops.h"
#include "model_clients/reply_analysis.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/fresh_thread.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;

struct ReplyCase {
    std::string reply;
    std::int32_t code;
    std::string lineTail;  // for a failure; a prefix match when it ends in ". "
    std::u16string content;
    std::u16string finishReason;
    std::int32_t words;
    std::int32_t promptTokens, completionTokens, totalTokens;
};

void Check(const char* context, const std::vector<ReplyCase>& cases, const std::function<void(const std::u16string&)>& analyse) {
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case starts from AIU_Initialize, so the results checked below come only from this
        // reply and not from the case before it.
        AIU_Initialize();
        AIU_SetAPI_Key("");
        analyse(http::HTP_Utf8ToWide(c.reply));
        EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
        if (c.code != 0) {
            // The expected line is built from the analyser's name, the code and the tail. For
            // example, context "AnalyzeOpenAIResponsesResponse" with code 107 gives
            // "[AIU:AnalyzeOpenAIResponsesResponse] Error (107): No 'choices' array found or
            // empty.".
            const std::string expected =
                std::string("[AIU:") + context + "] Error (" + std::to_string(c.code) + "): " + c.lineTail;
            // A tail ending in ". " has more detail after it in the real line, such as the
            // parser's own message, so it only has to appear somewhere in the line. Any other tail
            // must end the line.
            if (EndsWith(c.lineTail, ". "))
                EXPECT_NE(Line().find(expected), std::string::npos) << Line();
            else
                EXPECT_TRUE(EndsWith(Line(), expected)) << Line();
        }
        EXPECT_EQ(AIU_GetLastContent(), c.content);
        // The Ansi getter is expected to return the UTF-8 form of the same wide content, so both
        // views of one result are checked together.
        EXPECT_EQ(AIU_GetLastContentAnsi(), http::HTP_WideToUtf8(c.content));
        EXPECT_EQ(AIU_GetLastFinishReason(), c.finishReason);
        EXPECT_EQ(AIU_GetLastContentWordCount(), c.words);
        EXPECT_EQ(AIU_GetPromptTokens(), c.promptTokens);
        EXPECT_EQ(AIU_GetCompletionTokens(), c.completionTokens);
        EXPECT_EQ(AIU_GetTotalTokens(), c.totalTokens);
        // None of these analysers is expected to raise the tool-call flag, whatever the reply
        // holds.
        EXPECT_EQ(AIU_GetToolCallRequested(), 0);
    }
}

// The Responses analyser reads text and finish_reason from choices[0] and coerces the usage
// values. A completion count of 4.6 becomes 5, and the string "8" becomes 8. A missing
// finish_reason reads as "unknown". An "error" object wins over any choices and gives code 108
// with quoted content. After a failure all three counts stay at -1. A null prompt_tokens also
// gives -1, while absent completion and total counts give 0. The word count follows separators:
// "one two  three" counts 4.
TEST(ReplyAnalysis, ResponsesReplies) {
    const std::vector<ReplyCase> cases = {
        {R"({"choices":[{"text":"one two  three","finish_reason":"length"}],)"
         R"("usage":{"prompt_tokens":3,"completion_tokens":4.6,"total_tokens":"8"}})",
         0, "", u"one two  three", u"length", 4, 3, 5, 8},
        {R"({"choices":[{"text":"caf\u00e9 \"q\""}],"usage":{"prompt_tokens":null}})", 0, "", u"caf\u00e9 \"q\"",
         u"unknown", 2, -1, 0, 0},
        {R"({"choices":[{"text":null,"finish_reason":"stop"}]})", 0, "", u"", u"stop", 0, 0, 0, 0},
        {R"({"choices":[{"text":""}]})", 0, "", u"", u"unknown", 0, 0, 0, 0},
        {R"({"choices":[{"message":{"content":"chat style"}}]})", 107, "No 'text' field found in choices[0].", u"",
         u"", 0, -1, -1, -1},
        {R"({"choices":[{"text":42}]})", 107, "'text' field has unexpected type ( 4).", u"", u"", 0, -1, -1, -1},
        {R"({"choices":[]})", 107, "No 'choices' array found or empty.", u"", u"", 0, -1, -1, -1},
        {R"({"id":"x"})", 107, "No 'choices' array found or empty.", u"", u"", 0, -1, -1, -1},
        {R"({"error":{"message":"quota exceeded"},"choices":[{"text":"x"}]})", 108,
         "API error response: quota exceeded", u"\"Error: quota exceeded\"", u"", 0, -1, -1, -1},
        {"   ", 100, "Input JSON string is empty.", u"", u"", 0, -1, -1, -1},
        {" [1]", 106, "Input does not appear to be JSON object.", u"", u"", 0, -1, -1, -1},
        {"{\"choices\":", 106, "Failed to parse JSON. ", u"", u"", 0, -1, -1, -1},
    };
    // The results live with the thread, so a new thread keeps state left by other tests from
    // showing up here.
    OnFreshThread([&] {
        Check("AnalyzeOpenAIResponsesResponse", cases,
              [](const std::u16string& reply) { AnalyzeOpenAIResponsesResponse(reply, 0); });
    });
}

// On success the content is the embedding array written back compactly, with the string "0.25"
// kept quoted, and the finish reason is "OK". Only total_tokens comes from usage. Prompt and
// completion stay at -1 even on success, and an error object sets the finish reason to "ERROR".
TEST(ReplyAnalysis, EmbeddingsReplies) {
    const std::vector<ReplyCase> cases = {
        {R"({"data":[{"embedding":[0.5, -1, 2.5e-05, "0.25"]}],"usage":{"total_tokens":4}})", 0, "",
         u"[0.5,-1,2.5e-05,\"0.25\"]", u"OK", 0, -1, -1, 4},
        {R"({"data":[{"embedding":[]}]})", 0, "", u"[]", u"OK", 0, -1, -1, 0},
        {R"({"data":[{"embedding":[1,"abc"]}]})", 107, "Non-numeric value 'abc' in embedding idx  1.", u"", u"", 0, -1, -1, -1},
        {R"({"data":[{"embedding":[null]}]})", 107, "Failed getting embedding value at index  0. ", u"", u"", 0, -1, -1, -1},
        {R"({"object":"list"})", 107, "Error checking 'data' array. ", u"", u"", 0, -1, -1, -1},
        {R"({"data":[]})", 107, "No 'data' array found in response or it is empty.", u"", u"", 0, -1, -1, -1},
        {R"({"data":[{"index":0}]})", 107, "No embedding array found at 'data[0].embedding'. ", u"", u"", 0, -1, -1, -1},
        {R"({"data":[{"embedding":{"a":1}}]})", 107, "Field 'data[0].embedding' is not a JSON array.", u"", u"", 0, -1, -1, -1},
        {R"({"error":{"message":"bad model"}})", 108, "API error response: bad model", u"\"Error: bad model\"",
         u"ERROR", 0, -1, -1, -1},
    };
    OnFreshThread([&] {
        Check("AnalyzeOpenAIEmbeddingsResponse", cases, [](const std::u16string& reply) {
            AnalyzeOpenAIEmbeddingsResponse(reply);
            // Prompt and completion counts are not the embeddings' to reset.
        });
        // A successful reply here fills the stored vector that the next lines read back.
        AnalyzeOpenAIEmbeddingsResponse(u"{\"data\":[{\"embedding\":[0.5,-1,2.5e-05]}]}");
        std::vector<long double> vector;
        // The getter returns the element count and copies the values as long doubles: three values
        // give 3.
        EXPECT_EQ(AIU_GetEmbeddingVector(vector), 3);
        EXPECT_EQ(vector, (std::vector<long double>{0.5L, -1.0L, 2.5e-05L}));
        // A failure empties the vector of the success before it.
        AnalyzeOpenAIEmbeddingsResponse(u"{\"data\":[{\"embedding\":[\"x\"]}]}");
        // A non-numeric element makes the analysis fail, and the vector from the earlier success
        // comes back empty, with a count of 0.
        EXPECT_EQ(AIU_GetEmbeddingVector(vector), 0);
    });
}

// Which field is read depends on the image response format. By default only "url" counts. After
// AIU_SetImageResponseFormat("b64_json") only "b64_json" counts, and each format rejects the
// other's field. The total count is 0 in every case, including failures.
TEST(ReplyAnalysis, ImagesRepliesByResponseFormat) {
    const std::vector<ReplyCase> urlCases = {
        {R"({"data":[{"url":"https://img/1.png","revised_prompt":"x"}]})", 0, "", u"https://img/1.png", u"OK", 0, -1, -1, 0},
        {R"({"data":[{"b64_json":"QUJD"}]})", 107, "No image URL found in response.", u"", u"", 0, -1, -1, 0},
        {R"({"data":[{"url":7}]})", 107, "Error getting image URL. ", u"", u"", 0, -1, -1, 0},
        {R"({"data":[]})", 107, "No 'data' array found or empty.", u"", u"", 0, -1, -1, 0},
        {R"({"error":{"message":"safety"}})", 108, "API error response: safety", u"\"Error: safety\"", u"ERROR", 0, -1, -1, 0},
    };
    const std::vector<ReplyCase> base64Cases = {
        {R"({"data":[{"b64_json":"QUJD"}]})", 0, "", u"QUJD", u"OK", 0, -1, -1, 0},
        {R"({"data":[{"url":"https://img/1.png"}]})", 107, "No base64 image data found in response.", u"", u"", 0, -1, -1, 0},
        {R"({"data":[{"b64_json":[1]}]})", 107, "Error getting base64 data. ", u"", u"", 0, -1, -1, 0},
    };
    OnFreshThread([&] {
        Check("AnalyzeOpenAIImagesResponse", urlCases, [](const std::u16string& reply) {
            AnalyzeOpenAIImagesResponse(reply);
        });
        Check("AnalyzeOpenAIImagesResponse", base64Cases, [](const std::u16string& reply) {
            // The format is set inside the lambda because Check calls AIU_Initialize just before
            // each analyse. A format set once outside would come before that reset.
            AIU_SetImageResponseFormat("b64_json");
            AnalyzeOpenAIImagesResponse(reply);
        });
    });
}

TEST(ReplyAnalysis, ContentPastTheClipboardLimitIsNotCopiedYetSucceeds) {
    OnFreshThread([&] {
        AIU_Initialize();
        // 524289 is one more than 524288, so the content is a single character past the clipboard
        // limit.
        const std::string big(524289, 'w');
        const std::u16string reply = http::HTP_Utf8ToWide("{\"choices\":[{\"text\":\"" + big + "\"}]}");
        // Mode 1 asks for a copy. The oversized content is still stored in full and the last error
        // code stays 0, and the limit shows only as a 199 line in the log.
        AnalyzeOpenAIResponsesResponse(reply, 1);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_EQ(AIU_GetLastContent().size(), big.size());
        const std::string log = AIU_GetLog();
        EXPECT_NE(log.find("[AIU:AnalyzeOpenAIResponsesResponse] Error (199): Content too large for clipboard."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("\r\n"), std::string::npos);  // one line

        // Copying off (mode 0), or the setting off for the other analysers: no line.
        AIU_Initialize();
        // Mode 0 skips copying. Images copy only when the copy setting is on, which it is not
        // after AIU_Initialize, so neither call logs anything.
        AnalyzeOpenAIResponsesResponse(reply, 0);
        AnalyzeOpenAIImagesResponse(http::HTP_Utf8ToWide("{\"data\":[{\"url\":\"" + big + "\"}]}"));
        EXPECT_EQ(AIU_GetLog(), "");

        // Turning the setting on makes the embeddings and images analysers try to copy, so each
        // one logs its own 199 wording.
        AIU_SetCopyToClipboard(1);
        AnalyzeOpenAIEmbeddingsResponse(
            http::HTP_Utf8ToWide("{\"data\":[{\"embedding\":[" + std::string(524290, '1') + "]}]}"));
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_NE(AIU_GetLog().find("Error (199): Embedding JSON too large for clipboard."), std::string::npos);
        AnalyzeOpenAIImagesResponse(http::HTP_Utf8ToWide("{\"data\":[{\"url\":\"" + big + "\"}]}"));
        EXPECT_NE(AIU_GetLog().find("Error (199): Image URL/Base64 too large for clipboard."), std::string::npos);
        // The setting is turned off again so no later analysis on this thread copies.
        AIU_SetCopyToClipboard(0);
    });
}

}  // namespace
}  // namespace mardotel::model_clients
