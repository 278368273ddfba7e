// Speech-to-text uploads against the double, which parses the multipart
// body: part order, boundary, headers, the prompt cut, retries and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/text_ops.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "model_clients/speech_to_text.h"
#include "support/fresh_thread.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::FormPart;
using testing::OnFreshThread;
using testing::OpenAiDouble;

// The key is checked later never to appear in an error line or the log after a refusal.
constexpr const char* kKey = "sk-stt-0123456789abcdef";

// Converts the thread's wide last-error line to UTF-8 so that plain string searches work on it.
std::string Line() { return http::HTP_WideToUtf8(AIU_GetLastError()); }

class SpeechToText : public ::testing::Test {
protected:
    // Rewritten before every test, the upload reads a known file of 16 + 100 = 116 bytes.
    void SetUp() override { testing::WriteRaw(audio_, wav_); }

    // Resets settings before setting the key and endpoint. The prefix picks the double's behavior:
    // "/unauthorized/v1" and "/empty/v1" give the refusal and the empty reply the tests below
    // expect.
    void Configure(const std::string& prefix = "/v1") {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetTranscribeEndpoint(server_.Url(prefix + "/audio/transcriptions"));
    }

    // Uses EXPECT rather than ASSERT, so a parse failure returns an empty list; the callers'
    // ASSERT on the part count then stops the test.
    std::vector<FormPart> PartsOf(std::size_t request) {
        std::vector<FormPart> parts;
        std::string boundary, error;
        EXPECT_TRUE(testing::ParseMultipart(server_.Requests().at(request), parts, boundary, error)) << error;
        return parts;
    }

    OpenAiDouble server_;
    testing::TempDir dir_;
    // The file name holds a space, and it must reach the file part's filename unchanged.
    std::string audio_ = dir_ / "take 1.wav";
    std::string wav_ = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(100, '\x7f');
};

TEST_F(SpeechToText, UploadsThePartsInOrderWithItsHeaders) {
    OnFreshThread([&] {
        Configure();
        AIU_SetTranscribeModel("Whisper-1");
        // The language " de " is sent trimmed, and the blank prompt is left out, leaving four
        // parts. The reply names the file and its 116 bytes.
        EXPECT_EQ(AIU_SpeechToText(audio_, " de ", u"   "), u"heard take 1.wav (116 bytes)");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);
        const auto request = server_.Requests().at(0);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/audio/transcriptions");
        EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
        EXPECT_EQ(request.Header("Connection"), "close");
        EXPECT_NE(request.Header("Expect"), "100-continue");
        const std::string type = request.Header("Content-Type");
        // The boundary is the 22-character "----WebKitFormBoundary" prefix followed by 16 letters
        // or digits, taken from after '=' in the Content-Type.
        const std::string boundary = type.substr(type.find('=') + 1);
        ASSERT_EQ(boundary.size(), 22u + 16u);
        EXPECT_EQ(boundary.substr(0, 22), "----WebKitFormBoundary");
        for (char c : boundary.substr(22)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundary;

        const auto parts = PartsOf(0);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0].name, "model");
        EXPECT_EQ(parts[0].value, "whisper-1");
        EXPECT_EQ(parts[1].name, "response_format");
        EXPECT_EQ(parts[1].value, "text");
        EXPECT_EQ(parts[2].name, "language");
        EXPECT_EQ(parts[2].value, "de");
        EXPECT_EQ(parts[3].name, "file");
        EXPECT_EQ(parts[3].fileName, "take 1.wav");
        EXPECT_EQ(parts[3].contentType, "audio/wav");
        EXPECT_EQ(parts[3].value, wav_);
    });
}

TEST_F(SpeechToText, BlankLanguageAndPromptAreLeftOutAndALongPromptIsCut) {
    OnFreshThread([&] {
        Configure();
        AIU_SpeechToText(audio_, "  ", u"");
        auto parts = PartsOf(0);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].value, "gpt-4o-transcribe");
        EXPECT_EQ(parts[2].name, "file");

        // 1023 bytes and a two-byte character: the cut may not split it.
        const std::u16string prompt = std::u16string(1023, u'p') + u"\u00e9 more";
        AIU_SpeechToText(audio_, "", prompt);
        parts = PartsOf(1);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[2].name, "prompt");
        EXPECT_EQ(parts[2].value, std::string(1023, 'p'));

        // A short prompt is sent whole, converted from UTF-16 to UTF-8.
        AIU_SpeechToText(audio_, "", u"Names: J\u00fcrgen, \u00c5sa");
        EXPECT_EQ(PartsOf(2)[2].value, "Names: J\xC3\xBCrgen, \xC3\x85sa");
    });
}

TEST_F(SpeechToText, RefusalsFailuresAndRetries) {
    OnFreshThread([&] {
        Configure();
        // With the third switch off, the call refuses with code 100 before any request. The first
        // switch off gives the same code below, and a blank key gives 101; none of the three
        // reaches the server.
        AIU_SetServiceSwitches(1, 1, 0, 1);
        EXPECT_EQ(AIU_SpeechToText(audio_, "", u""), u"");
        EXPECT_NE(Line().find("[AIU:AIU_SpeechToText] Error (100): OpenAI transcribe service is disabled by settings."),
                  std::string::npos);
        Configure();
        AIU_SetServiceSwitches(0, 1, 1, 1);
        AIU_SpeechToText(audio_, "", u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 100);
        Configure();
        AIU_SetAPI_Key(" ");
        AIU_SpeechToText(audio_, "", u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 101);
        EXPECT_TRUE(server_.Requests().empty());

        // A refusal: one attempt, the HTTP line quoted, the key masked.
        Configure("/unauthorized/v1");
        EXPECT_EQ(AIU_SpeechToText(audio_, "", u""), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("Error (104): HTTP request failed with status  401. HTP Error: "), std::string::npos)
            << Line();
        EXPECT_NE(Line().find("Incorrect API key"), std::string::npos);
        EXPECT_EQ(Line().find(kKey), std::string::npos);
        EXPECT_EQ(AIU_GetLog().find(kKey), std::string::npos);
        EXPECT_EQ(server_.Requests().size(), 1u);

        // 200 with nothing in it is an empty transcript, not a failure.
        Configure("/empty/v1");
        EXPECT_EQ(AIU_SpeechToText(audio_, "", u""), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 0);

        // A missing file: no status, so a second attempt, then 104 with the HTTP line.
        Configure();
        // A missing file gives no HTTP status, so the call tries again. The elapsed time of at
        // least 250 ms shows a pause between the attempts, and the final error cites status 0 and
        // the missing path.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(AIU_SpeechToText(dir_ / "missing.wav", "", u""), u"");
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("Error (104): HTTP request failed with status 0. "), std::string::npos);
        EXPECT_NE(Line().find("File not found: " + (dir_ / "missing.wav")), std::string::npos) << Line();
        AIU_SetAPI_Key("");
    });
}

// This server takes connections and closes them without answering, so its connection count shows
// how many attempts were made: two.
TEST_F(SpeechToText, ANoAnswerIsTriedTwice) {
    // Accepts and closes without answering: no status comes back.
    testing::LoopbackServer silent([](const testing::HttpRequestRecord&, testing::LoopbackConnection&) {},
                                   testing::LoopbackServer::Options{false, false, false});
    OnFreshThread([&] {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetTranscribeEndpoint(silent.Url("/v1/audio/transcriptions"));
        EXPECT_EQ(AIU_SpeechToText(audio_, "", u""), u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_NE(Line().find("HTTP request failed with status 0. "), std::string::npos);
        AIU_SetAPI_Key("");
    });
    EXPECT_EQ(silent.ConnectionCount(), 2);
}

// The fixed-model entries send their own model name, then restore the configured model, even when
// the request is refused.
TEST_F(SpeechToText, FixedModelEntriesRestoreTheConfiguredModel) {
    OnFreshThread([&] {
        Configure();
        AIU_SetTranscribeModel("my-model");
        AIU_SpeechToText_4oMini(audio_, "", u"");
        EXPECT_EQ(PartsOf(0)[0].value, "gpt-4o-mini-transcribe");
        EXPECT_EQ(AIU_GetTranscribeModel(), "my-model");
        AIU_SpeechToText_4o(audio_, "", u"");
        EXPECT_EQ(PartsOf(1)[0].value, "gpt-4o-transcribe");

        AIU_SetTranscribeEndpoint(server_.Url("/unauthorized/v1/audio/transcriptions"));
        AIU_SpeechToText_Diarize(audio_, "", u"");
        EXPECT_EQ(AIU_GetLastErrorCode(), 104);
        EXPECT_EQ(PartsOf(2)[0].value, "gpt-4o-transcribe-diarize");
        EXPECT_EQ(AIU_GetTranscribeModel(), "my-model");
        AIU_SetAPI_Key("");
    });
}

}  // namespace
}  // namespace mardotel::model_clients
