// Dictation on the silent audio device and the loopback speech-to-text
// double: the Record Audio window on the test's clock, how a recording ends
// in each device outcome (and that no file is left behind), where the file
// goes, and what each transcription outcome says, never with the key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gui/windows/dictation.h"
#include "windows_fixture.h"
#include "workspace/app_settings.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Tick;

class Dictation : public testing::WindowsTest {
protected:
    // Collects every text written to the elapsed label in the order it was set, taken from the
    // last Record Audio run, so that window must already have run once.
    std::vector<std::string> ElapsedTexts() const {
        std::vector<std::string> texts;
        for (const auto& [id, text] : host.LastRun(kRecordAudioTitle)->textLog)
            if (id == kRecordElapsedId) texts.push_back(text);
        return texts;
    }
    // Queues the steps for the Record Audio window only, then records with a null parent and
    // returns the result: 1 when saved, 0 otherwise, as the tests below expect.
    int Record(std::vector<DialogStep> steps, std::string& path, std::string& message) {
        host.ScriptFor(kRecordAudioTitle, std::move(steps));
        return RecordDictation(nullptr, path, message);
    }
};

// Minutes are shown modulo 100 and never roll over into hours: 100 minutes shows as "00:00", and
// 0xFFFFFFFF ms is 4294967 s, which is 71582 min 47 s, so "82:47".
TEST_F(Dictation, ElapsedShowsTheLastTwoDigitsOfTheMinutes) {
    const struct {
        std::uint32_t ms;
        const char* text;
    } cases[] = {{0, "00:00"}, {999, "00:00"}, {59999, "00:59"}, {60000, "01:00"},
                 {(62 * 60 + 5) * 1000, "62:05"}, {100 * 60 * 1000, "00:00"}, {0xFFFFFFFFu, "82:47"}};
    // Streaming the millisecond value labels whichever case failed.
    for (const auto& c : cases) EXPECT_EQ(FormatElapsedMinSec(c.ms), c.text) << c.ms;
}

// Paused ticks must not add to the elapsed time. Counted time is 30000 + 250 + 10000 = 40250 ms,
// which shows as "00:40"; the 10000 ms tick that arrived while paused is dropped.
TEST_F(Dictation, RecordAudioCountsTheTicksLessThePauses) {
    std::string path, message;
    ASSERT_EQ(Record({Tick(kRecordAudioTimerId, 30000), Click(kRecordPauseId), Tick(kRecordAudioTimerId, 10000),
                      Click(kRecordPauseId), Tick(kRecordAudioTimerId, 250), Tick(kRecordAudioTimerId, 10000),
                      Click(kRecordStopId)},
                     path, message),
              1)
        << message;
    // The first text is the label's start value; the later ones come as ticks and pauses update
    // it.
    EXPECT_EQ(ElapsedTexts(),
              (std::vector<std::string>{"Elapsed: 00:00", "Elapsed: 00:30", "Elapsed: 00:30", "Elapsed: 00:30",
                                        "Elapsed: 00:40"}));
    const testing::DialogRun& run = *host.LastRun(kRecordAudioTitle);
    // The window and band sizes are fixed numbers, so a layout change shows up here.
    EXPECT_EQ(run.shown.width, 420);
    EXPECT_EQ(run.shown.height, 154);
    EXPECT_EQ(run.items.at(kRecordTopBandId).item.height, 40);
    EXPECT_EQ(run.items.at(kRecordMiddleBandId).item.height, 26);
    EXPECT_EQ(run.items.at(kRecordBottomBandId).item.height, 50);
    EXPECT_EQ(run.items.at(kRecordStopId).textColor, platform::MakeRgb(120, 42, 34));
    EXPECT_EQ(run.items.at(kRecordStopId).backColor, platform::MakeRgb(255, 226, 210));
    EXPECT_EQ(run.items.at(kRecordPauseId).item.width, 104);
    // Exactly one timer kill is logged, and it is for the recording timer.
    EXPECT_EQ(run.timersKilled, std::vector<int>{kRecordAudioTimerId});
    // The pause showed, then went back.
    std::vector<std::string> statuses;
    for (const auto& [id, text] : run.textLog)
        if (id == kRecordStatusId) statuses.push_back(text);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Status: Recording", "Status: Paused", "Status: Recording"}));
    // The message carries the saved path, and the file stays on disk for the caller to use.
    EXPECT_EQ(message, "Recording saved: " + path);
    EXPECT_TRUE(platform::PathExists(path));
}

TEST_F(Dictation, EachRecordingOutcome) {
    struct Case {
        const char* name;
        std::function<void(platform::FakeAudioControls&)> device;
        std::vector<DialogStep> steps;
        int result;
        std::string messageStart;
    };
    // Shared script for the ending cases: one second passes, then Stop.
    const std::vector<DialogStep> stop{Tick(kRecordAudioTimerId, 1000), Click(kRecordStopId)};
    // Refusing a sample rate or the first open command still ends in a saved file. Having no
    // device, or refusing both the bounded and the plain record command, fails with its own
    // message prefix. Refusing only the bounded command still saves.
    const std::vector<Case> cases = {
        {"16000 refused", [](auto& c) { c.refusedRates = {16000}; }, stop, 1, "Recording saved: "},
        {"both formats refused", [](auto& c) { c.refusedRates = {16000, 44100}; }, stop, 1, "Recording saved: "},
        {"first open refused",
         [](auto& c) { c.refusals = {{"open new type waveaudio alias recsound", -1}}; }, stop, 1,
         "Recording saved: "},
        {"no device", [](auto& c) { c.unavailable = true; }, stop, 0, "Could not access microphone. "},
        {"record refused",
         [](auto& c) { c.refusals = {{"record recsound to 120000", -1}, {"record recsound", -1}}; }, stop, 0,
         "Could not start recording. "},
        {"bounded record refused", [](auto& c) { c.refusals = {{"record recsound to 120000", -1}}; }, stop, 1,
         "Recording saved: "},
        {"cancel", {}, {Click(kRecordCancelId)}, 0, "Recording canceled."},
        {"close box", {}, {CloseBox()}, 0, "Recording canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *controls = platform::FakeAudioControls{};
        // The fake reads the fixture's clock, so recorded time follows the scripted ticks.
        controls->clock = [this] { return clock; };
        // The cancel and close-box cases leave the device untouched, since their function is
        // empty.
        if (c.device) c.device(*controls);
        // A window that never opens leaves no script behind for the next case.
        host.Script(c.steps);
        std::string path, message;
        EXPECT_EQ(RecordDictation(nullptr, path, message), c.result);
        // rfind with position 0 is a prefix test: it only matches at the start of the message.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        // The device is closed in every outcome, including failures before the window opened.
        EXPECT_FALSE(controls->open);
        // A file exists only for a saved recording. It is removed here so the temp-name check that
        // follows holds for the next case.
        EXPECT_EQ(platform::PathExists(path), c.result == 1);
        if (c.result == 1) platform::RemoveFile(path);
        EXPECT_TRUE(TempNames().empty());
    }
}

// The folder is deleted while the window is up, before Stop is clicked. The save then fails with
// 0, and no path is left pointing at a file.
TEST_F(Dictation, ASaveIntoAFolderGoneMeanwhileFailsAndLeavesNothing) {
    const std::string folder = temp.path() + "/going";
    std::filesystem::create_directories(folder);
    // TMPDIR is pointed at the doomed folder so the recording is placed inside it.
    platform::SetEnvVar("TMPDIR", folder);
    std::string path, message;
    EXPECT_EQ(Record({testing::Look([&](platform::DialogWindow&) { std::filesystem::remove_all(folder); }),
                      Click(kRecordStopId)},
                     path, message),
              0);
    EXPECT_EQ(message.rfind("Could not save recording. ", 0), 0u) << message;
    EXPECT_FALSE(platform::PathExists(path));
}

// The system's temporary folder: TMPDIR when it names a folder, else /tmp,
// which a Linux session always has (a Windows-only TEMP is not read).
TEST_F(Dictation, RecordingFilesAreNewOwnerOnlyFilesInTheTemporaryFolder) {
    // TEMP names another folder, yet the names below land in the fixture's temp folder, and that
    // other folder stays empty.
    testing::TempDir elsewhere;
    platform::SetEnvVar("TEMP", elsewhere.path());
    const std::string first = MakeDictationFilePath();
    const std::string second = MakeDictationFilePath();
    // The path is the temp folder plus the "mardotel_dictate_" prefix.
    EXPECT_EQ(first.rfind(temp.path() + "/mardotel_dictate_", 0), 0u) << first;
    // Two calls never return the same name.
    EXPECT_NE(first, second);
    // Within one second the stamp repeats and the second file takes "_2".
    if (second.find("_2.wav") != std::string::npos) {
        // Dropping the last four characters strips ".wav" from the first name before "_2.wav" is
        // appended.
        EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_2.wav");
    }
    struct stat info {};
    // stat succeeds, so making the path also creates the file; its mode bits are owner read and
    // write only.
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A trailing slash on TMPDIR still yields a single separator before the name.
    platform::SetEnvVar("TMPDIR", temp.path() + "/");
    const std::string third = MakeDictationFilePath();
    EXPECT_EQ(third.rfind(temp.path() + "/mardotel_dictate_", 0), 0u) << third;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // An unset TMPDIR and a TMPDIR naming a missing folder both fall back to /tmp.
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "TMPDIR names no folder" : "no TMPDIR");
        if (set)
            platform::SetEnvVar("TMPDIR", temp.path() + "/missing");
        else
            platform::UnsetEnvVar("TMPDIR");
        const std::string path = MakeDictationFilePath();
        EXPECT_EQ(path.rfind("/tmp/mardotel_dictate_", 0), 0u) << path;
        EXPECT_TRUE(platform::PathExists(path));
        // The file is removed so nothing made by the test stays in /tmp.
        platform::RemoveFile(path);
    }
}

// The key must never appear in the message for any outcome.
TEST_F(Dictation, TranscriptionOutcomesNeverShowTheKey) {
    const std::string recording = temp.path() + "/take.wav";
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool file;
        int result;
        std::string message;  // empty: any text but "Transcription failed."
    };
    const std::vector<Case> cases = {
        {"transcribed", [] {}, true, 1, "Transcription completed."},
        {"no file", [] {}, false, 0, "No recording file is available."},
        // Without a key the route does not resolve: its reason, and no request.
        {"no key", [] { workspace::FindProviderRecord(workspace::kProviderOpenAi)->ApiKey = ""; }, true, 0,
         "API key is required for this endpoint-backed provider."},
        {"refused", [this] { UseTranscriptionAddress(server.Url("/unauthorized/v1")); }, true, 0, ""},
        {"empty reply", [this] { UseTranscriptionAddress(server.Url("/empty/v1")); }, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Key and address are reset on every pass, because earlier cases blank the key or move the
        // address.
        workspace::FindProviderRecord(workspace::kProviderOpenAi)->ApiKey = testing::kTranscribeKey;
        UseTranscriptionAddress(server.Url("/v1"));
        c.setup();
        // The 12 bytes written here are what the double's reply reports as "(12 bytes)".
        if (c.file) testing::WriteRaw(recording, "RIFF....WAVE");
        // The request count before the call, so only this case's requests are counted.
        const size_t before = server.Requests().size();
        std::string text, message;
        EXPECT_EQ(TranscribeRecording(recording, text, message), c.result);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_FALSE(message.empty());
        }
        EXPECT_EQ(message.find(testing::kTranscribeKey), std::string::npos) << message;
        if (c.result == 1) {
            // The speech double's transcript names the uploaded file and its size.
            EXPECT_EQ(text, "heard take.wav (12 bytes)");
        }
        // A request only with a file and a key; the recording is gone in every outcome.
        EXPECT_EQ(server.Requests().size() - before, (c.file && std::string(c.name) != "no key") ? 1u : 0u);
        // TranscribeRecording deletes the recording on success and on failure alike. Removing it
        // again here only cleans up the "no file" case.
        EXPECT_FALSE(platform::PathExists(recording));
        platform::RemoveFile(recording);
    }
}

TEST_F(Dictation, TranscriptionFollowsTheResolvedProvidersAddress) {
    // A gateway on the loopback: the key goes there, not to the public host.
    UseTranscriptionAddress(server.Url("/v1/"));
    const std::string recording = temp.path() + "/take.wav";
    testing::WriteRaw(recording, "RIFF");
    std::string text, message;
    ASSERT_EQ(TranscribeRecording(recording, text, message), 1) << message;
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/v1/audio/transcriptions");
}

}  // namespace
}  // namespace mardotel::gui
