// The client's settings record: defaults, what each setter accepts and what
// it falls back to, the service switches, and the per-thread error log.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http/text_ops.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/fresh_thread.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;

// One table row: a label printed on failure, an action that calls setters, a getter that renders
// the stored value as text so that every row compares strings, and the text expected back.
struct SetterCase {
    const char* what;
    std::function<void()> set;
    std::function<std::string()> get;
    std::string expected;
};

// Each row runs after AIU_Initialize, so no row sees what an earlier row stored. A row that sets
// no image model sees whatever Initialize leaves, which the "AUTO" row expects to keep "auto". The
// max-token rows show the limit: 512001 clamps to 512000, and so does
// static_cast<std::uint32_t>(-1), which is 4294967295. The stop rows show the four-entry cap
// counting pieces before blanks are dropped: "a, ,b,c,d" takes a, blank, b and c, drops the blank,
// and gives "a,b,c".
TEST(AiuSettings, SettersStoreOrFallBackAsTheyShould) {
    const std::vector<SetterCase> cases = {
        {"max tokens 0 stays unset", [] { AIU_SetMaxToken(0); }, [] { return std::to_string(AIU_GetMaxToken()); }, "0"},
        {"max tokens in range", [] { AIU_SetMaxToken(2048); }, [] { return std::to_string(AIU_GetMaxToken()); },
         "2048"},
        {"max tokens above the limit", [] { AIU_SetMaxToken(512001); },
         [] { return std::to_string(AIU_GetMaxToken()); }, "512000"},
        {"max tokens -1 as its bit pattern", [] { AIU_SetMaxToken(static_cast<std::uint32_t>(-1)); },
         [] { return std::to_string(AIU_GetMaxToken()); }, "512000"},
        {"stream -1", [] { AIU_SetStream(-1); }, [] { return std::to_string(AIU_GetStream()); }, "0"},
        {"stream 2", [] { AIU_SetStream(2); }, [] { return std::to_string(AIU_GetStream()); }, "1"},
        {"clipboard -1", [] { AIU_SetCopyToClipboard(-1); }, [] { return std::to_string(AIU_GetCopyToClipboard()); },
         "0"},
        {"clipboard 2", [] { AIU_SetCopyToClipboard(2); }, [] { return std::to_string(AIU_GetCopyToClipboard()); },
         "1"},
        {"seed -1", [] { AIU_SetSeed(-1); }, [] { return std::to_string(AIU_GetSeed()); }, "0"},
        {"seed -2", [] { AIU_SetSeed(-2); }, [] { return std::to_string(AIU_GetSeed()); }, "-2"},
        {"chat endpoint empty", [] { AIU_SetChatEndpoint("  "); }, AIU_GetChatEndpoint,
         "https://api.openai.com/v1/chat/completions"},
        {"chat endpoint RESET", [] { AIU_SetChatEndpoint(" RESET "); }, AIU_GetChatEndpoint,
         "https://api.openai.com/v1/chat/completions"},
        {"chat endpoint trimmed", [] { AIU_SetChatEndpoint(" http://h/v1/chat/completions "); }, AIU_GetChatEndpoint,
         "http://h/v1/chat/completions"},
        {"responses endpoint reset is a word", [] { AIU_SetResponsesEndpoint("reset"); }, AIU_GetResponsesEndpoint,
         "reset"},
        {"responses endpoint empty", [] { AIU_SetResponsesEndpoint(""); }, AIU_GetResponsesEndpoint,
         "https://api.openai.com/v1/responses"},
        {"transcribe endpoint empty", [] { AIU_SetTranscribeEndpoint(""); }, AIU_GetTranscribeEndpoint,
         "https://api.openai.com/v1/audio/transcriptions"},
        {"image edits endpoint empty allowed", [] { AIU_SetImageEditsEndpoint(" "); }, AIU_GetImageEditsEndpoint, ""},
        {"model empty", [] { AIU_SetModel(" "); }, AIU_GetModel, "gpt-4.1-nano"},
        {"model trimmed", [] { AIU_SetModel(" Local Model "); }, AIU_GetModel, "Local Model"},
        {"vision model empty", [] { AIU_SetVisionModel(""); }, AIU_GetVisionModel, "gpt-4o"},
        {"temperature 2", [] { AIU_SetTemperature("2"); }, AIU_GetTemperature, "2"},
        {"temperature 2.5", [] { AIU_SetTemperature("2.5"); }, AIU_GetTemperature, ""},
        {"temperature letters", [] { AIU_SetTemperature("warm"); }, AIU_GetTemperature, ""},
        {"temperature empty", [] { AIU_SetTemperature(""); }, AIU_GetTemperature, ""},
        {"temperature keeps its trailing zero", [] { AIU_SetTemperature(" 0.70 "); }, AIU_GetTemperature, "0.70"},
        {"temperature negative", [] { AIU_SetTemperature("-0.1"); }, AIU_GetTemperature, ""},
        {"top_p 1", [] { AIU_SetTopP("1"); }, AIU_GetTopP, "1"},
        {"top_p 1.01", [] { AIU_SetTopP("1.01"); }, AIU_GetTopP, ""},
        {"presence penalty -2", [] { AIU_SetPresencePenalty("-2"); }, AIU_GetPresencePenalty, "-2"},
        {"presence penalty sign blank", [] { AIU_SetPresencePenalty("- 1.5"); }, AIU_GetPresencePenalty, "-1.5"},
        {"frequency penalty -2.1", [] { AIU_SetFrequencyPenalty("-2.1"); }, AIU_GetFrequencyPenalty, ""},
        {"frequency penalty two dots", [] { AIU_SetFrequencyPenalty("1.2.3"); }, AIU_GetFrequencyPenalty, ""},
        {"stop five entries", [] { AIU_SetStop("a,b,c,d,e"); }, AIU_GetStop, "a,b,c,d"},
        {"stop with a blank entry", [] { AIU_SetStop("a, ,b,c,d"); }, AIU_GetStop, "a,b,c"},
        {"stop trimmed pieces", [] { AIU_SetStop(" x , y "); }, AIU_GetStop, "x,y"},
        {"stop blank", [] { AIU_SetStop("   "); }, AIU_GetStop, ""},
        {"tool choice name", [] { AIU_SetToolChoice(" Name:Get_Weather "); }, AIU_GetToolChoice, "name:get_weather"},
        {"tool choice REQUIRED", [] { AIU_SetToolChoice("REQUIRED"); }, AIU_GetToolChoice, "required"},
        {"tool choice unknown", [] { AIU_SetToolChoice("always"); }, AIU_GetToolChoice, "auto"},
        {"response format json", [] { AIU_SetResponseFormat("JSON_Object"); }, AIU_GetResponseFormat, "json_object"},
        {"response format unknown", [] { AIU_SetResponseFormat("xml"); }, AIU_GetResponseFormat, "text"},
        {"store TRUE", [] { AIU_SetStore(" TRUE "); }, AIU_GetStore, "true"},
        {"store yes", [] { AIU_SetStore("yes"); }, AIU_GetStore, "false"},
        {"transcribe model listed", [] { AIU_SetTranscribeModel("Whisper-1"); }, AIU_GetTranscribeModel, "whisper-1"},
        {"transcribe model unlisted", [] { AIU_SetTranscribeModel(" My-Model "); }, AIU_GetTranscribeModel,
         "My-Model"},
        {"transcribe model empty", [] { AIU_SetTranscribeModel(""); }, AIU_GetTranscribeModel, "gpt-4o-transcribe"},
        {"tts model hd", [] { AIU_SetTTSModel("TTS-1-HD"); }, AIU_GetTTSModel, "tts-1-hd"},
        {"tts model unknown", [] { AIU_SetTTSModel("tts-2"); }, AIU_GetTTSModel, "tts-1"},
        {"voice listed", [] { AIU_SetVoice("Nova"); }, AIU_GetVoice, "nova"},
        {"voice unknown", [] { AIU_SetVoice("bob"); }, AIU_GetVoice, "alloy"},
        {"image model listed", [] { AIU_SetImageModel("DALL-E-3"); }, AIU_GetImageModel, "dall-e-3"},
        {"image model unlisted", [] { AIU_SetImageModel("Flux"); }, AIU_GetImageModel, "Flux"},
        {"image quality", [] { AIU_SetImageQuality("HD"); }, AIU_GetImageQuality, "hd"},
        {"image quality unknown", [] { AIU_SetImageQuality("ultra"); }, AIU_GetImageQuality, "high"},
        {"image background", [] { AIU_SetImageBackground("Transparent"); }, AIU_GetImageBackground, "transparent"},
        {"image output jpg", [] { AIU_SetImageOutputFormat("JPG"); }, AIU_GetImageOutputFormat, "jpeg"},
        {"image output gif", [] { AIU_SetImageOutputFormat("gif"); }, AIU_GetImageOutputFormat, "png"},
        {"image compression rounded", [] { AIU_SetImageOutputCompression("49.6"); }, AIU_GetImageOutputCompression,
         "50"},
        {"image compression out of range", [] { AIU_SetImageOutputCompression("101"); },
         AIU_GetImageOutputCompression, ""},
        {"image response format", [] { AIU_SetImageResponseFormat("B64_JSON"); }, AIU_GetImageResponseFormat,
         "b64_json"},
        {"image size 2000 for dall-e-3",
         [] {
             // The model goes first because the expected size depends on it. "2000" maps to
             // 1792x1024 here, and "auto" becomes 1024x1024 under dall-e-2 but stays "auto" under
             // the initialized model.
             AIU_SetImageModel("dall-e-3");
             AIU_SetImageSize("2000");
         },
         AIU_GetImageSize, "1792x1024"},
        {"image size 800x1200 for gpt-image-1",
         [] {
             // The portrait request 800x1200 maps to 1024x1536 under this model, while 1600x900
             // maps to 1536x1024 and 512x512 to 1024x1024.
             AIU_SetImageModel("gpt-image-1");
             AIU_SetImageSize("800x1200");
         },
         AIU_GetImageSize, "1024x1536"},
        {"image size 512x512", [] { AIU_SetImageSize("512x512"); }, AIU_GetImageSize, "1024x1024"},
        {"image size auto for dall-e-2",
         [] {
             AIU_SetImageModel("dall-e-2");
             AIU_SetImageSize("auto");
         },
         AIU_GetImageSize, "1024x1024"},
        {"image size auto for gpt-image", [] { AIU_SetImageSize("AUTO"); }, AIU_GetImageSize, "auto"},
        {"image size landscape", [] { AIU_SetImageSize("1600x900"); }, AIU_GetImageSize, "1536x1024"},
        {"image size garbage", [] { AIU_SetImageSize("big"); }, AIU_GetImageSize, "1024x1024"},
    };
    // Settings and the error log belong to the calling thread, as the last test in this file
    // shows. A fresh thread keeps these rows from inheriting state from other tests run on the
    // test thread.
    OnFreshThread([&] {
        for (const auto& c : cases) {
            AIU_Initialize();
            c.set();
            EXPECT_EQ(c.get(), c.expected) << c.what;
        }
    });
}

// After a second Initialize only the API key survives, trimmed of its blanks. Every other field
// returns to its default, and the service switches all read as on.
TEST(AiuSettings, InitializeKeepsOnlyTheKeyAndTurnsEverySwitchOn) {
    OnFreshThread([] {
        AIU_Initialize();
        AIU_SetAPI_Key("  sk-kept-across-resets  ");
        AIU_SetModel("custom");
        AIU_SetTemperature("1");
        AIU_SetStop("x");
        AIU_SetUser("u");
        AIU_SetTools("[]");
        AIU_SetSeed(7);
        AIU_SetStream(1);
        AIU_SetToolChoice("none");
        AIU_SetCopyToClipboard(1);
        AIU_SetImageEditsEndpoint("http://edits");
        AIU_SetSpareText("spare");
        // The switches as this file and the upload tests use them: the second argument covers chat
        // and responses, the third transcription, the fourth speech, and the first turns every
        // name off.
        AIU_SetServiceSwitches(1, 0, 1, 1);
        // Service names are matched after trimming and without regard to case, so " ChAt " counts
        // as chat. A name matching no switch, like "something-else", still reads as enabled while
        // the first switch is on.
        EXPECT_EQ(AIU_IsServiceEnabled(" ChAt "), 0);
        EXPECT_EQ(AIU_IsServiceEnabled("responses"), 0);
        EXPECT_NE(AIU_IsServiceEnabled("stt"), 0);
        EXPECT_NE(AIU_IsServiceEnabled("something-else"), 0);

        AIU_Initialize();
        EXPECT_EQ(AIU_GetAPI_Key(), "sk-kept-across-resets");
        EXPECT_EQ(AIU_GetModel(), "gpt-4.1-nano");
        EXPECT_EQ(AIU_GetTemperature(), "");
        EXPECT_EQ(AIU_GetStop(), "");
        EXPECT_EQ(AIU_GetUser(), "");
        EXPECT_EQ(AIU_GetTools(), "");
        EXPECT_EQ(AIU_GetSpareText(), "");
        EXPECT_EQ(AIU_GetImageEditsEndpoint(), "");
        EXPECT_EQ(AIU_GetSeed(), 0);
        EXPECT_EQ(AIU_GetStream(), 0);
        EXPECT_EQ(AIU_GetToolChoice(), "auto");
        EXPECT_EQ(AIU_GetCopyToClipboard(), 0);
        EXPECT_EQ(AIU_GetMaxToken(), 4096);
        EXPECT_NE(AIU_IsServiceEnabled("chat"), 0);
        // Initialize sets the prompt-token count to -1. A thread that never called it reads 0, as
        // the last test in this file checks.
        EXPECT_EQ(AIU_GetPromptTokens(), -1);

        AIU_SetServiceSwitches(0, 1, 1, 1);
        EXPECT_EQ(AIU_IsServiceEnabled("anything"), 0);
        // EnsureDefaults only refills missing values and leaves the switches untouched, so chat
        // stays off after it.
        AIU_EnsureDefaults();  // keeps the switches as they are
        EXPECT_EQ(AIU_IsServiceEnabled("chat"), 0);
        AIU_SetMaxToken(0);
        // A max-token value of 0 counts as missing, so EnsureDefaults puts back the default of
        // 4096.
        AIU_EnsureDefaults();
        EXPECT_EQ(AIU_GetMaxToken(), 4096);
        AIU_SetAPI_Key("");
    });
}

// Each call both sets the last error and appends a line to the thread's log. The last error and
// the log are cleared separately.
TEST(AiuErrors, ErrorLineLogLimitsAndClearing) {
    OnFreshThread([] {
        AIU_Initialize();
        AIU_SetError("AIU_CallOpenAIChat", "API key not set.", 101);
        EXPECT_EQ(AIU_GetLastErrorCode(), 101);
        const std::string line = http::HTP_WideToUtf8(AIU_GetLastError());
        // "[MM-DD-YYYY hh:mm:ss] [AIU:ctx] Error (101): msg"
        ASSERT_EQ(line.size(), 22u + std::string("[AIU:AIU_CallOpenAIChat] Error (101): API key not set.").size());
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line[3], '-');
        EXPECT_EQ(line[20], ']');
        EXPECT_EQ(line.substr(21), " [AIU:AIU_CallOpenAIChat] Error (101): API key not set.");
        // Code 0 drops the message and writes ": OK." with no code in place of the error text.
        AIU_SetError("Ctx", "ignored", 0);
        EXPECT_EQ(http::HTP_WideToUtf8(AIU_GetLastError()).substr(21), " [AIU:Ctx]: OK.");

        // Of the values tried, 0 and 255 clear only the last error and keep the log, and only 1
        // also empties the log.
        AIU_ClearError(0);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        EXPECT_TRUE(AIU_GetLastError().empty());
        EXPECT_FALSE(AIU_GetLog().empty());
        AIU_ClearError(255);
        EXPECT_FALSE(AIU_GetLog().empty());
        AIU_ClearError(1);
        EXPECT_TRUE(AIU_GetLog().empty());

        // Log lines are joined by CRLF with none after the last, so the count is the number of
        // separators plus one, or 0 for an empty log.
        auto lines = [] {
            const std::string log = AIU_GetLog();
            std::size_t n = log.empty() ? 0 : 1;
            for (std::size_t p = log.find("\r\n"); p != std::string::npos; p = log.find("\r\n", p + 2)) ++n;
            return n;
        };
        for (int i = 1; i <= 51; ++i) AIU_SetError("C", "line " + std::to_string(i), 100);
        EXPECT_EQ(lines(), 51u);
        AIU_SetError("C", "line 52", 100);
        EXPECT_EQ(lines(), 50u);
        EXPECT_NE(AIU_GetLog().find("Error (100): line 3\r\n"), std::string::npos);
        EXPECT_EQ(AIU_GetLog().find("Error (100): line 2\r\n"), std::string::npos);
        // The newest line ends the log with no CRLF after it.
        EXPECT_EQ(AIU_GetLog().substr(AIU_GetLog().size() - 7), "line 52");

        // Long lines: past 16384 characters only the last 8192 stay.
        AIU_ClearError(1);
        // Each line is 21 + 8 + 14 + 3001 = 3044 characters. Five lines with their separators come
        // to 15228, under 16384; the sixth brings the log to 18274, which is over 16384, so it is
        // cut to its last 8192 characters, ending in '5'.
        const std::string big(3000, 'x');
        for (int i = 0; i < 6; ++i) AIU_SetError("C", big + std::to_string(i), 100);
        EXPECT_EQ(AIU_GetLog().size(), 8192u);
        EXPECT_EQ(AIU_GetLog().back(), '5');
    });
}

TEST(AiuErrors, ResultsAndErrorsStayOnTheirThread) {
    OnFreshThread([] {
        AIU_Initialize();
        AIU_SetError("C", "mine", 104);
        // The inner thread sees none of the outer thread's error state, and its prompt-token count
        // is 0 rather than Initialize's -1.
        OnFreshThread([] {
            EXPECT_EQ(AIU_GetLastErrorCode(), 0);
            EXPECT_TRUE(AIU_GetLog().empty());
            EXPECT_EQ(AIU_GetPromptTokens(), 0);  // a new thread starts zeroed
        });
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        // With no embedding result on this thread, the call returns 1 and replaces the caller's
        // vector with a single 0.
        std::vector<long double> v{1, 2};
        EXPECT_EQ(AIU_GetEmbeddingVector(v), 1);
        EXPECT_EQ(v, std::vector<long double>{0});
    });
}

}  // namespace
}  // namespace mardotel::model_clients
