// Text to speech against the scripted double: the body and headers sent,
// the MP3 file replaced whole, and every failure leaving the old file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_line.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "model_clients/text_to_speech.h"
#include "platform/fs.h"
#include "scripted_double.h"
#include "support/fresh_thread.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using testing::OnFreshThread;
using testing::ReadRaw;

// The key must never appear in the error line, even when the server echoes it back.
constexpr const char* kKey = "sk-tts-0123456789abcdef";
// The 14 + 64 = 78 bytes the double answers with; on success the output file must equal them byte
// for byte.
const std::string kMp3 = std::string("ID3\x04\0\0\0\0\0\0\xff\xfb\x90\x64", 14) + std::string(64, '\x55');

class TextToSpeech : public ::testing::Test {
protected:
    void Configure() {
        AIU_Initialize();
        AIU_SetAPI_Key(kKey);
        AIU_SetSpeechEndpoint(server_.Url("/v1/audio/speech"));
    }

    testing::ScriptedDouble server_;
    testing::TempDir dir_;
    std::string out_ = dir_ / "speech.mp3";
    // Two hundred bytes written before each call; every failing case checks that the file still
    // holds them.
    std::string old_ = std::string(200, 'o');
};

TEST_F(TextToSpeech, PostsTheBodyAndReplacesTheFileWhole) {
    OnFreshThread([&] {
        Configure();
        AIU_SetVoice("Nova");
        AIU_SetTTSModel("tts-1-hd");
        testing::WriteRaw(out_, old_);
        server_.Answer(200, kMp3, "audio/mpeg");
        EXPECT_EQ(AIU_TextToSpeech(u"Hello \"world\" \u00e9", out_), out_);
        EXPECT_EQ(AIU_GetLastErrorCode(), 0) << Line();
        EXPECT_EQ(ReadRaw(out_), kMp3);
        const auto request = server_.Last();
        EXPECT_EQ(request.target, "/v1/audio/speech");
        EXPECT_EQ(request.body,
                  "{\"input\":\"Hello \\\"world\\\" \\u00E9\",\"model\":\"tts-1-hd\",\"response_format\":\"mp3\","
                  "\"voice\":\"nova\"}");
        // Only three headers are compared, in the order they were recorded.
        std::vector<std::string> headers;
        for (const auto& [name, value] : request.headers)
            if (name == "Content-Type" || name == "Accept" || name == "Authorization")
                headers.push_back(name + ": " + value);
        EXPECT_EQ(headers, (std::vector<std::string>{"Content-Type: application/json", "Accept: audio/mpeg",
                                                     std::string("Authorization: Bearer ") + kKey}));

        // Names outside the lists travel as the defaults.
        Configure();
        // An unlisted voice and model go out as alloy and tts-1.
        AIU_SetVoice("robot");
        AIU_SetTTSModel("tts-2");
        AIU_TextToSpeech(u"x", out_);
        EXPECT_EQ(server_.Last().body,
                  "{\"input\":\"x\",\"model\":\"tts-1\",\"response_format\":\"mp3\",\"voice\":\"alloy\"}");
        // The payload builder puts the voice and model strings in as given, with no list check.
        EXPECT_EQ(AIU_CreateTTSJSONPayload(u"", "v", "m"),
                  "{\"input\":\"\",\"model\":\"m\",\"response_format\":\"mp3\",\"voice\":\"v\"}");
    });
}

TEST_F(TextToSpeech, FailuresLeaveTheOldFile) {
    OnFreshThread([&] {
        struct Case {
            const char* name;
            std::function<void()> arrange;
            std::string path;
            std::int32_t code;
            std::string lineTail;  // a prefix when it ends in ". "
        };
        const std::vector<Case> cases = {
            {"speech switched off", [] { AIU_SetServiceSwitches(1, 1, 1, 0); }, out_, 100,
             "[AIU:AIU_TextToSpeech] Error (100): OpenAI TTS service is disabled by settings."},
            {"no key", [] { AIU_SetAPI_Key(" "); }, out_, 101, "Error (101): API key not set."},
            {"empty audio", [&] { server_.Answer(200, "", "audio/mpeg"); }, out_, 104,
             "Error (104): OpenAI TTS returned an empty audio response."},
            {"refused", [&] { server_.Answer(401, "{\"error\":\"bad key\"}"); }, out_, 104,
             "Error (104): HTTP request failed with status  401. "},
            {"no answer", [&] { server_.AnswerNothing(); }, out_, 104,
             "Error (104): HTTP request failed with status 0. "},
            {"write refused",
             [&] {
                 server_.Answer(200, kMp3, "audio/mpeg");
                 platform::InjectFileFault(platform::FileOp::Write, 1);
             },
             out_, 109, "Error (109): Failed to write audio file '" + out_ + "'."},
            {"empty path", [&] { server_.Answer(200, kMp3, "audio/mpeg"); }, "", 109,
             "Error (109): Failed to write audio file ''."},
        };
        // Each case rewrites the old file and resets settings before arranging its fault, so no
        // case inherits another's script or switches.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            testing::WriteRaw(out_, old_);
            Configure();
            c.arrange();
            EXPECT_EQ(AIU_TextToSpeech(u"say this", c.path), "");
            // Injected file faults are cleared right after the call, so they cannot carry into the
            // next case.
            platform::ClearFileFaults();
            EXPECT_EQ(AIU_GetLastErrorCode(), c.code);
            // A tail ending in ". " is only the start of a longer message and is searched for; any
            // other tail must end the line exactly.
            if (EndsWith(c.lineTail, ". "))
                EXPECT_NE(Line().find(c.lineTail), std::string::npos) << Line();
            else
                EXPECT_TRUE(EndsWith(Line(), c.lineTail)) << Line();
            // No failure touches the existing file, including the empty-path case, which writes
            // nowhere.
            EXPECT_EQ(ReadRaw(out_), old_);
        }
        // The refusal's detail is the HTTP client's line; the key never shows.
        Configure();
        // The refusal body carries the key. The line must quote the HTTP client's status text
        // without the key.
        server_.Answer(401, std::string("{\"error\":\"Incorrect API key provided: ") + kKey + "\"}");
        AIU_TextToSpeech(u"x", out_);
        EXPECT_NE(Line().find("HTTP request failed with status  401. "), std::string::npos);
        EXPECT_NE(Line().find("HTTP Status Error: 401"), std::string::npos) << Line();
        EXPECT_EQ(Line().find(kKey), std::string::npos);
    });
}

}  // namespace
}  // namespace mardotel::model_clients
