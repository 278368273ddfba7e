// The dictation library end to end: the silent audio device, the scripted
// Record Audio dialog and the loopback speech-to-text double. What a user
// relies on: the transcript, no recording left behind in any outcome, the
// key kept out of every message, and where the temporary file goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "model_clients/detail/service_host.h"
#include "model_clients/results.h"
#include "model_clients/dictation/trs_dictation.h"
#include "model_clients/dictation/trs_recorder.h"
#include "model_clients/dictation/trs_settings.h"
#include "platform/audio_arecord.h"
#include "platform/audio_fake.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/mci.h"
#include "platform/process.h"
#include "scripted_dialog_host.h"
#include "support/current_folder_scope.h"
#include "support/file_modes.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using platform::DialogMessage;
using testing::DialogStep;

// A distinctive key, so the tests can search messages and the log for it.
constexpr const char* kKey = "sk-trs-0123456789abcdef";

// Restores an environment variable when the test ends.
class EnvScope {
public:
    // Captures the variable's value at construction. The destructor puts that value back, or
    // unsets the variable if it had none.
    explicit EnvScope(std::string name) : name_(std::move(name)), old_(platform::GetEnvVar(name_)) {}
    ~EnvScope() {
        if (old_)
            platform::SetEnvVar(name_, *old_);
        else
            platform::UnsetEnvVar(name_);
    }
    void Set(const std::string& value) { platform::SetEnvVar(name_, value); }
    void Unset() { platform::UnsetEnvVar(name_); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Only the entry names are kept; the tests mostly check that a folder ended up empty.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(folder, entries, true);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

class TrsDictation : public ::testing::Test {
protected:
    void SetUp() override {
        // Recordings are expected under TEMP, which is why tempFolder_ is the folder checked for
        // leftovers.
        temp_.Set(tempFolder_.path());
        // TMPDIR points at scratch_, which TearDown requires to be empty again.
        tmpdir_.Set(scratch_.path());
        // Unset so that only the stored key can supply a key, unless a test sets this variable
        // itself.
        openAiKey_.Unset();
        ResetTrsSettings();
        SetTrsApiKey(kKey);
        controls_->clock = [this] { return clock_; };
        // Every device created shares controls_, so a test can change the fake's behaviour before
        // recording starts.
        platform::SetAudioDeviceFactory([c = controls_] { return std::make_unique<platform::FakeAudioDevice>(c); });
        platform::SetDialogHost(&host_);
        detail::OverrideServiceBaseUrlForTests(server_.Url());
        // Default script: after 2000 ms, a timer message for control 8806, then a command for
        // 8804, the Stop button in the dialog template. This gives a 2 s recording.
        host_.Script({{2000, DialogMessage::Timer, 8806, {}}, {0, DialogMessage::Command, 8804, {}}});
    }
    void TearDown() override {
        // Closes the alias in case a test left a recording open.
        platform::SendMciCommand("close recsound");
        platform::SetAudioDeviceFactory({});
        detail::OverrideServiceBaseUrlForTests("");
        ResetTrsSettings();
        // No segment folder outlives the recording.
        EXPECT_TRUE(Names(scratch_.path()).empty());
    }

    // The Authorization header and the model of the last upload.
    std::pair<std::string, std::string> LastUpload() {
        // An empty pair means no request reached the double.
        const auto requests = server_.Requests();
        if (requests.empty()) return {};
        std::vector<testing::FormPart> parts;
        std::string boundary, error;
        testing::ParseMultipart(requests.back(), parts, boundary, error);
        std::string model;
        for (const auto& p : parts) {
            if (p.name == "model") model = p.value;
        }
        return {requests.back().Header("Authorization"), model};
    }

    testing::TempDir tempFolder_;
    testing::TempDir scratch_;
    EnvScope temp_{"TEMP"};
    EnvScope tmpdir_{"TMPDIR"};
    EnvScope openAiKey_{"OPENAI_API_KEY"};
    // clock_ is declared before host_ and controls_, so it exists before they bind to it.
    std::uint64_t clock_ = 10000;
    std::shared_ptr<platform::FakeAudioControls> controls_ = std::make_shared<platform::FakeAudioControls>();
    testing::ScriptedDialogHost host_{clock_};
    // Notes the mode of every recording in TEMP while the upload runs.
    std::vector<unsigned> modesDuringUpload_;
    // Runs on every request: it records the mode of each file in TEMP at upload time, then sends
    // the double's standard reply.
    testing::OpenAiDouble server_{[this](const testing::HttpRequestRecord& request) {
        for (const auto& name : Names(tempFolder_.path()))
            modesDuringUpload_.push_back(testing::ModeBits(tempFolder_ / name));
        return testing::OpenAiDouble::Standard(request);
    }};
};

TEST_F(TrsDictation, DictationTranscribesAndLeavesNoFile) {
    // The stale transcript and the earlier error must both be replaced on success.
    std::string transcript = "stale", message;
    SetTrsLastError("earlier failure");
    ASSERT_EQ(DictateTrsAudio(nullptr, transcript, message), 1) << message;
    // 2 s at 16000 Hz behind the 44-byte header.
    EXPECT_EQ(transcript.rfind("heard trs_dictate_", 0), 0u) << transcript;
    EXPECT_NE(transcript.find(".wav (64044 bytes)"), std::string::npos) << transcript;
    EXPECT_EQ(message, "Transcription completed.");
    EXPECT_EQ(GetTrsLastError(), "");
    // Exactly one file existed during the upload, and it was readable and writable only by its
    // owner.
    EXPECT_EQ(modesDuringUpload_, std::vector<unsigned>{0600});
    EXPECT_TRUE(Names(tempFolder_.path()).empty());
    // The stored key is sent as a Bearer header together with the default model.
    EXPECT_EQ(LastUpload(), std::make_pair(std::string("Bearer ") + kKey, std::string(kTrsDefaultModel)));
}

TEST_F(TrsDictation, FailedTranscriptionKeepsTheKeyOutAndLeavesNoFile) {
    // The /unauthorized path makes the double answer with a failure.
    detail::OverrideServiceBaseUrlForTests(server_.Url("/unauthorized"));
    std::string transcript, message;
    EXPECT_EQ(DictateTrsAudio(nullptr, transcript, message), 0);
    EXPECT_EQ(transcript, "");
    // The message carries the client's tag but never the key, and the client's log never contains
    // the key either.
    EXPECT_NE(message.find("[AIU:"), std::string::npos) << message;
    EXPECT_EQ(message.find(kKey), std::string::npos) << message;
    EXPECT_EQ(GetTrsLastError(), message);
    EXPECT_EQ(AIU_GetLog().find(kKey), std::string::npos);
    // The upload did happen, but the file is still removed after the failure.
    EXPECT_EQ(modesDuringUpload_.size(), 1u);
    EXPECT_TRUE(Names(tempFolder_.path()).empty());
}

TEST_F(TrsDictation, EmptyReplyFallsBackToTheClientsLine) {
    detail::OverrideServiceBaseUrlForTests(server_.Url("/empty"));
    std::string transcript, message;
    EXPECT_EQ(DictateTrsAudio(nullptr, transcript, message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(GetTrsLastError(), message);
    EXPECT_TRUE(Names(tempFolder_.path()).empty());
}

TEST_F(TrsDictation, CancelCloseBoxAndNoHostLeaveNothing) {
    // Both steps wait 500 ms. 8805 is the Cancel button, and a Close message is the close box.
    const DialogStep cancel{500, DialogMessage::Command, 8805, {}};
    const DialogStep closeBox{500, DialogMessage::Close, 0, {}};
    for (const DialogStep& end : {cancel, closeBox}) {
        host_.Script({end});
        std::string transcript, message;
        EXPECT_EQ(DictateTrsAudio(nullptr, transcript, message), 0);
        EXPECT_EQ(message, "Recording canceled.");
        EXPECT_EQ(GetTrsLastError(), "Recording canceled.");
        EXPECT_TRUE(Names(tempFolder_.path()).empty());
    }
    // With no dialog host (no GUI in the process) a recording ends as cancelled.
    platform::SetDialogHost(nullptr);
    std::string wavPath, message;
    EXPECT_EQ(RecordTrsAudioToFile(nullptr, wavPath, message), 0);
    EXPECT_EQ(message, "Recording canceled.");
    EXPECT_TRUE(Names(tempFolder_.path()).empty());
    // No run in this test, cancelled or hostless, sent anything to the service.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(TrsDictation, RecorderFailuresNameTheStepAndLeaveNothing) {
    struct Case {
        const char* name;
        std::function<void(platform::FakeAudioControls&)> script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no device", [](auto& c) { c.unavailable = true; },
         "Could not access microphone. The audio input device could not be opened."},
        {"no format", [](auto& c) { c.refusedRates = {16000, 44100}; },
         "Could not configure microphone. The device does not record in this format."},
        {"no start",
         [](auto& c) {
             // Both forms of the record command are refused, so recording cannot start.
             c.refusals = {{"record recsound to 120000", -1}, {"record recsound", -1}};
         },
         "Could not start recording. The device refused the command."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *controls_ = platform::FakeAudioControls{};
        controls_->clock = [this] { return clock_; };
        c.script(*controls_);
        std::string wavPath, message;
        EXPECT_EQ(RecordTrsAudioToFile(nullptr, wavPath, message), 0);
        EXPECT_EQ(message, c.message);
        // Whatever wavPath holds after a failure, no file exists at it.
        EXPECT_FALSE(platform::PathExists(wavPath));
        EXPECT_TRUE(Names(tempFolder_.path()).empty());
        EXPECT_FALSE(controls_->open);  // the alias was closed again
    }
}

TEST_F(TrsDictation, InputAndFormatFallBack) {
    // Refusing the open and input commands and the 16000 Hz rate must still end in a saved
    // recording.
    controls_->refusals = {{"open new type waveaudio alias recsound", -1}, {"set recsound any input", -1}};
    controls_->refusedRates = {16000};
    std::string wavPath, message;
    ASSERT_EQ(RecordTrsAudioToFile(nullptr, wavPath, message), 1) << message;
    EXPECT_EQ(message, "Recording saved: " + wavPath);
    const std::string wav = testing::ReadRaw(wavPath);
    // 176400 data bytes is 2 s × 44100 Hz × 2 bytes per sample, which shows the recorder fell back
    // to 44100 Hz.
    ASSERT_EQ(wav.size(), 44u + 2 * 88200);  // 2 s at 44100 Hz
    EXPECT_EQ(testing::ModeBits(wavPath), 0600u);
}

TEST_F(TrsDictation, SaveNeverWritesThroughALinkPlantedAtTheName) {
    testing::TempDir elsewhere;
    const std::string target = elsewhere / "victim";
    testing::WriteRaw(target, "keep");
    // While the dialog is up, the reserved file is swapped for a link.
    host_.Script({{1000, DialogMessage::Timer, 0,
                   [&] {
                       for (const auto& name : Names(tempFolder_.path())) {
                           const std::string path = tempFolder_ / name;
                           ::unlink(path.c_str());
                           ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
                       }
                   }},
                  {0, DialogMessage::Command, 8804, {}}});
    std::string wavPath, message;
    EXPECT_EQ(RecordTrsAudioToFile(nullptr, wavPath, message), 0);
    // Saving refuses to write through the link: the target keeps its text, and the planted link is
    // removed as well.
    EXPECT_EQ(message, "Could not save recording. The recording could not be written to the file.");
    EXPECT_EQ(testing::ReadRaw(target), "keep");
    EXPECT_TRUE(Names(tempFolder_.path()).empty());
}

TEST_F(TrsDictation, KeyComesFromTheStoreOrTheEnvironment) {
    const std::string wav = tempFolder_ / "given.wav";
    // A header-sized file of zeros, enough for the double's "heard" reply.
    testing::WriteRaw(wav, std::string(44, '\0'));
    struct Case {
        std::string stored, environment;
        int result;
        std::string authorization, message;
    };
    const std::vector<Case> cases = {
        {"  sk-stored-key-0001 ", "sk-env-key-0002", 1, "Bearer sk-stored-key-0001", "Transcription completed."},
        {"", "  sk-env-key-0002  ", 1, "Bearer sk-env-key-0002", "Transcription completed."},
        {"", "", 0, "", "OpenAI API key missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        SetTrsApiKey(c.stored);
        openAiKey_.Set(c.environment);
        const std::size_t before = server_.Requests().size();
        std::string transcript, message;
        EXPECT_EQ(TranscribeTrsAudioFile(wav, transcript, message), c.result);
        EXPECT_EQ(message, c.message);
        // HasTrsApiKey reports whether any key source held one.
        EXPECT_EQ(HasTrsApiKey(), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(transcript, "heard given.wav (44 bytes)");
            EXPECT_EQ(LastUpload().first, c.authorization);
        } else {
            EXPECT_EQ(server_.Requests().size(), before);
            EXPECT_EQ(GetTrsLastError(), c.message);
        }
    }
    std::string transcript, message;
    // A missing file fails before any key or upload step and names the path in the message.
    EXPECT_EQ(TranscribeTrsAudioFile(tempFolder_ / "missing.wav", transcript, message), 0);
    EXPECT_EQ(message, "Audio file not found: " + tempFolder_ / "missing.wav");
}

TEST_F(TrsDictation, ModelSettingReachesTheUpload) {
    // The model and key settings are stored trimmed. An empty model reads back as the default, and
    // a reset clears the stored key.
    SetTrsModel("  whisper-1 ");
    EXPECT_EQ(GetTrsModel(), "whisper-1");
    EXPECT_EQ(GetTrsModelSetting(), "whisper-1");
    std::string transcript, message;
    ASSERT_EQ(DictateTrsAudio(nullptr, transcript, message), 1) << message;
    EXPECT_EQ(LastUpload().second, "whisper-1");
    SetTrsModel("");
    EXPECT_EQ(GetTrsModel(), kTrsDefaultModel);
    SetTrsApiKey(" k ");
    EXPECT_EQ(GetTrsStoredApiKey(), "k");
    ResetTrsSettings();
    EXPECT_EQ(GetTrsStoredApiKey(), "");
    EXPECT_EQ(GetTrsVersion(), "TRS 0.1.0");
}

// Temporary WAV names: the folder, and a name nobody held before.
class TrsTempWavPath : public ::testing::Test {
protected:
    testing::TempDir dir_;
    EnvScope temp_{"TEMP"};
    EnvScope tmpdir_{"TMPDIR"};
};

// Expects the folder prefix, then "trs_dictate_", a 17-character stamp and ".wav", for 12 + 17 + 4
// = 33 characters in all.
bool NamedLikeARecording(const std::string& path, const std::string& folder) {
    const std::string name = path.substr(folder.size());
    // "trs_dictate_MM-DD-YYYY_HHMMSS.wav"
    if (name.size() != 33 || name.rfind("trs_dictate_", 0) != 0 || name.substr(29) != ".wav") return false;
    const std::string stamp = name.substr(12, 17);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const char c = stamp[i];
        // In the stamp MM-DD-YYYY_HHMMSS, indexes 2 and 5 must be '-', index 10 must be '_', and
        // every other index a digit. For example, "03-14-2024_091500" passes.
        const bool separator = i == 2 || i == 5 ? c == '-' : i == 10 ? c == '_' : (c >= '0' && c <= '9');
        if (!separator) return false;
    }
    return true;
}

TEST_F(TrsTempWavPath, FolderFromTempTmpdirOrTheCurrentFolder) {
    const std::string current = dir_ / "current";
    testing::CurrentFolderScope inCurrent(current);
    struct Case {
        std::string temp, tmpdir, folder;
    };
    // The cases cover TEMP as given, TEMP with surrounding blanks and a trailing slash, blank TEMP
    // falling to TMPDIR, and both empty giving the current folder. In every case the folder ends
    // in exactly one slash.
    const std::vector<Case> cases = {
        {dir_.path(), "", dir_.path() + "/"},
        {" " + dir_.path() + "/ ", "", dir_.path() + "/"},
        {"  ", dir_ / "current", current + "/"},
        {"", "", platform::CurrentDirectory() + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp + "|" + c.tmpdir);
        temp_.Set(c.temp);
        tmpdir_.Set(c.tmpdir);
        const std::string path = MakeTrsTempWavPath();
        EXPECT_EQ(path.substr(0, c.folder.size()), c.folder);
        EXPECT_TRUE(NamedLikeARecording(path, c.folder)) << path;
        // The name is reserved by creating an empty file readable and writable only by its owner.
        EXPECT_EQ(testing::ModeBits(path), 0600u);
        EXPECT_EQ(testing::ReadRaw(path), "");
        ::unlink(path.c_str());
    }
}

TEST_F(TrsTempWavPath, TakenNamesGetASuffixAndLinksAreNeverFollowed) {
    temp_.Set(dir_.path());
    const std::string target = dir_ / "victim";
    // The stamp moves with the clock: retry until two names fall in one second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string first = MakeTrsTempWavPath();
        const std::string stem = first.substr(0, first.size() - 4);
        testing::WriteRaw(target, "keep");
        ASSERT_EQ(::symlink(target.c_str(), (stem + "_2.wav").c_str()), 0);
        const std::string next = MakeTrsTempWavPath();
        // A second boundary between the two calls changes the stem, so the attempt is thrown away
        // and retried up to five times.
        if (next.rfind(stem, 0) != 0) continue;  // a new second began
        EXPECT_EQ(next, stem + "_3.wav");
        EXPECT_EQ(testing::ModeBits(next), 0600u);
        EXPECT_EQ(testing::ReadRaw(target), "keep");
        return;
    }
    FAIL() << "no two names within one second";
}

TEST(TrsArecord, MissingDeviceGivesTheOpenFailure) {
    // Skipped where no arecord executable is found on the path.
    if (platform::FindExecutableOnPath("arecord").empty())
        GTEST_SKIP() << "arecord is missing (Debian package alsa-utils)";
    testing::TempDir temp;
    EnvScope tempVar("TEMP");
    tempVar.Set(temp.path());
    platform::SetAudioDeviceFactory(
        [] { return std::make_unique<platform::ArecordAudioDevice>("hw:CARD=NoSuchCard"); });
    std::string wavPath, message;
    EXPECT_EQ(RecordTrsAudioToFile(nullptr, wavPath, message), 0);
    // Resets the factory right after the call so later tests get the default device.
    platform::SetAudioDeviceFactory({});
    EXPECT_EQ(message, "Could not access microphone. The audio input device could not be opened.");
    EXPECT_TRUE(Names(temp.path()).empty());
}

}  // namespace
}  // namespace mardotel::model_clients
