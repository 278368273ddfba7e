// The command-string facade on the silent back-end: the command table with
// its refusals, segments across pause and resume, the cap, the WAV file and
// the private segment folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_fake.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/mci.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

// For 16-bit mono, bytespersec must equal samplespersec × 2: 16000 × 2 = 32000 here and 44100 × 2
// = 88200 below; a mismatch is a bad parameter, as the error table shows.
constexpr const char* kFormat16k =
    "set recsound time format ms bitspersample 16 channels 1 samplespersec 16000 bytespersec 32000 alignment 2 "
    "format tag pcm";
constexpr const char* kFormat44k =
    "set recsound time format ms bitspersample 16 channels 1 samplespersec 44100 bytespersec 88200 alignment 2 "
    "format tag pcm";

// The numeric fields of the 44-byte PCM header; the 32-bit fields come first so that the brace
// order in ReadHeader matches.
struct WavHeader {
    std::uint32_t riffSize, fmtSize, rate, byteRate, dataSize;
    std::uint16_t format, channels, blockAlign, bits;
};

// Reads `n` bytes starting at `at` as a little-endian number, building from the highest byte down:
// bytes 10 00 00 00 give 16.
std::uint32_t Le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Checks the fixed chunk tags, then reads each field at its header offset: RIFF size at 4, fmt
// size 16, format tag 20, channels 22, rate 24, byte rate 28, block align 32, bits 34, data size
// 40.
WavHeader ReadHeader(const std::string& wav) {
    EXPECT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    return {Le(wav, 4, 4), Le(wav, 16, 4), Le(wav, 24, 4), Le(wav, 28, 4), Le(wav, 40, 4),
            static_cast<std::uint16_t>(Le(wav, 20, 2)), static_cast<std::uint16_t>(Le(wav, 22, 2)),
            static_cast<std::uint16_t>(Le(wav, 32, 2)), static_cast<std::uint16_t>(Le(wav, 34, 2))};
}

// The facade is driven only through SendMciCommand. SetUp points TMPDIR at scratch_ so segment
// folders land where SegmentFolders looks, and makes the fake clock return now_, so advancing now_
// stands for recorded time. It also installs a factory whose fake devices share controls_.
// TearDown closes recsound so the next test starts with nothing open, clears the factory and puts
// TMPDIR back.
class MciFacade : public ::testing::Test {
protected:
    void SetUp() override {
        oldTmp_ = GetEnvVar("TMPDIR");
        SetEnvVar("TMPDIR", scratch_.path());
        controls_->clock = [this] { return now_; };
        // The factory captures its own copy of the shared pointer, so the controls stay alive
        // while the factory holds it.
        SetAudioDeviceFactory([c = controls_] { return std::make_unique<FakeAudioDevice>(c); });
    }
    void TearDown() override {
        SendMciCommand("close recsound");
        SetAudioDeviceFactory({});
        if (oldTmp_)
            SetEnvVar("TMPDIR", *oldTmp_);
        else
            UnsetEnvVar("TMPDIR");
    }

    // Opens, chooses input and format, then records, asserting each step; by default the recording
    // has a 120000 ms limit.
    void OpenAndStart(const char* format = kFormat16k, const std::string& record = "record recsound to 120000") {
        ASSERT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciOk);
        ASSERT_EQ(SendMciCommand("set recsound any input"), kMciOk);
        ASSERT_EQ(SendMciCommand(format), kMciOk);
        ASSERT_EQ(SendMciCommand(record), kMciOk);
    }

    std::string Save() {
        // The path is quoted because it holds blanks.
        EXPECT_EQ(SendMciCommand("save recsound \"" + wav_ + "\""), kMciOk);
        return testing::ReadRaw(wav_);
    }

    std::vector<std::string> SegmentFolders() {
        std::vector<DirEntry> entries;
        // Hidden names are included so that only the prefix decides; rfind at position 0 tests
        // that the name starts with the prefix.
        ListDirectory(scratch_.path(), entries, true);
        std::vector<std::string> folders;
        for (const auto& e : entries) {
            if (e.name.rfind("mardotel-recsound-", 0) == 0) folders.push_back(scratch_ / e.name);
        }
        return folders;
    }

    testing::TempDir scratch_;
    testing::TempDir out_;
    std::string wav_ = out_ / "take  one.wav";  // blanks in a path are kept
    std::optional<std::string> oldTmp_;
    std::shared_ptr<FakeAudioControls> controls_ = std::make_shared<FakeAudioControls>();
    std::uint64_t now_ = 1000;
};

TEST_F(MciFacade, RecordsPausesAndSavesAWav) {
    OpenAndStart();
    // Only unpaused time counts: 1000 ms before the pause plus 500 after the resume make 1500 ms,
    // which is 48000 bytes at 32 bytes per ms. Record and resume each start a segment, hence two.
    now_ += 1000;
    ASSERT_EQ(SendMciCommand("pause recsound"), kMciOk);
    now_ += 5000;  // paused: nothing captured
    ASSERT_EQ(SendMciCommand("resume recsound"), kMciOk);
    now_ += 500;
    ASSERT_EQ(SendMciCommand("stop recsound"), kMciOk);
    const std::string wav = Save();
    const WavHeader h = ReadHeader(wav);
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.rate, 16000u);
    EXPECT_EQ(h.byteRate, 32000u);
    EXPECT_EQ(h.blockAlign, 2);
    EXPECT_EQ(h.bits, 16);
    EXPECT_EQ(h.fmtSize, 16u);
    EXPECT_EQ(h.dataSize, 1500u * 32);  // 1.5 s recorded
    EXPECT_EQ(h.riffSize, 36 + h.dataSize);
    EXPECT_EQ(wav.size(), 44 + h.dataSize);
    EXPECT_EQ(controls_->segmentsStarted, 2);
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(testing::ModeBits(wav_), 0600u);
}

TEST_F(MciFacade, RefusedCommandsFallBack) {
    // The first open form is refused, so the shorter form is tried; the 16000 rate is refused, so
    // 44100 is used.
    controls_->refusals.push_back({"open new type waveaudio alias recsound", 1});
    controls_->refusedRates = {16000};
    EXPECT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciRefused);
    ASSERT_EQ(SendMciCommand("open waveaudio alias recsound"), kMciOk);
    EXPECT_EQ(SendMciCommand(kFormat16k), kMciFormatRefused);
    ASSERT_EQ(SendMciCommand(kFormat44k), kMciOk);
    ASSERT_EQ(SendMciCommand("record recsound to 120000"), kMciOk);
    now_ += 200;
    const WavHeader h = ReadHeader(Save());
    EXPECT_EQ(h.rate, 44100u);
    EXPECT_EQ(h.byteRate, 88200u);
    // 200 ms at 88200 bytes per second is 17640 bytes.
    EXPECT_EQ(h.dataSize, 200u * 88200 / 1000);

    // A refused resume leaves the recording paused.
    controls_->refusals.push_back({"resume recsound", -1});
    // Records again after the save and then pauses, so that the refused resume can be checked.
    ASSERT_EQ(SendMciCommand("record recsound"), kMciOk);
    ASSERT_EQ(SendMciCommand("pause recsound"), kMciOk);
    EXPECT_EQ(SendMciCommand("resume recsound"), kMciRefused);
    // A second pause is refused as not recording, which shows that the failed resume left the
    // recording paused.
    EXPECT_EQ(SendMciCommand("pause recsound"), kMciNotRecording);
}

TEST_F(MciFacade, SingleFormatCommandsSetTheRate) {
    ASSERT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciOk);
    for (const char* c : {"set recsound format tag pcm", "set recsound format channels 1",
                          "set recsound format samplespersec 22050", "set recsound format bitspersample 16"}) {
        EXPECT_EQ(SendMciCommand(c), kMciOk) << c;
    }
    ASSERT_EQ(SendMciCommand("record recsound to 1000"), kMciOk);
    now_ += 100;
    const WavHeader h = ReadHeader(Save());
    EXPECT_EQ(h.rate, 22050u);
    // 100 ms at 22050 samples per second is 2205 samples of 2 bytes each.
    EXPECT_EQ(h.dataSize, 2205u * 2);
}

TEST_F(MciFacade, CaptureStopsAtTheCap) {
    OpenAndStart();
    // 130000 ms is past the 120000 ms limit.
    now_ += 130000;
    ASSERT_EQ(SendMciCommand("pause recsound"), kMciOk);
    ASSERT_EQ(SendMciCommand("resume recsound"), kMciOk);  // nothing left under the cap
    now_ += 1000;
    ASSERT_EQ(SendMciCommand("stop recsound"), kMciOk);
    // Data stops at 120000 ms × 32 bytes, and the resume, with nothing left, starts no second
    // segment.
    EXPECT_EQ(ReadHeader(Save()).dataSize, 120000u * 32);
    EXPECT_EQ(controls_->segmentsStarted, 1);
}

TEST_F(MciFacade, RecordWithoutLimitIsBoundedToo) {
    // A low rate keeps the bounded half hour small.
    OpenAndStart("set recsound format samplespersec 1000", "record recsound");
    // Going 60000 ms past the bound shows the excess is dropped: at 1000 samples per second of 2
    // bytes each, the data is kMciUnboundedRecordMs × 2 bytes.
    now_ += kMciUnboundedRecordMs + 60000;
    ASSERT_EQ(SendMciCommand("stop recsound"), kMciOk);
    EXPECT_EQ(ReadHeader(Save()).dataSize, kMciUnboundedRecordMs * 2);
}

TEST_F(MciFacade, SegmentFolderIsPrivateAndGoesAtClose) {
    OpenAndStart();
    now_ += 100;
    ASSERT_EQ(SendMciCommand("pause recsound"), kMciOk);
    // While a recording is open there is exactly one segment folder, and only its owner can use
    // it.
    const std::vector<std::string> folders = SegmentFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(testing::ModeBits(folders[0]), 0700u);
    ASSERT_EQ(SendMciCommand("close recsound"), kMciOk);
    EXPECT_TRUE(SegmentFolders().empty());

    // With no device, open fails and leaves no folder behind, and recsound stays not open.
    controls_->unavailable = true;
    EXPECT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciCannotOpen);
    EXPECT_TRUE(SegmentFolders().empty());
    EXPECT_EQ(SendMciCommand("record recsound"), kMciNotOpen);
}

TEST_F(MciFacade, SaveNeverWritesThroughALink) {
    OpenAndStart();
    now_ += 100;
    const std::string target = out_ / "target";
    testing::WriteRaw(target, "keep");
    // The output path is a link to an existing file; save must fail and leave the target
    // untouched.
    ASSERT_EQ(::symlink(target.c_str(), wav_.c_str()), 0);
    EXPECT_EQ(SendMciCommand("save recsound \"" + wav_ + "\""), kMciSaveFailed);
    EXPECT_EQ(testing::ReadRaw(target), "keep");
}

TEST_F(MciFacade, CommandsOutsideTheTableAreErrors) {
    struct Case {
        std::string command;
        std::uint32_t code;
    };
    // Before open, a known command on the alias reports not open, another alias is unknown, and a
    // device type other than waveaudio or an empty command is unrecognized.
    const std::vector<Case> beforeOpen = {
        {"stop recsound", kMciNotOpen},
        {"open new type waveaudio alias other", kMciUnknownAlias},
        {"open cdaudio alias recsound", kMciUnrecognizedCommand},
        {"", kMciUnrecognizedCommand},
    };
    for (const Case& c : beforeOpen) EXPECT_EQ(SendMciCommand(c.command), c.code) << c.command;
    // Command words and the alias match without regard to case.
    ASSERT_EQ(SendMciCommand("OPEN New Type WaveAudio Alias RecSound"), kMciOk);
    // After open, commands outside the table and formats other than 16-bit are unrecognized, and a
    // missing or other alias is unknown. A limit that is not a number, a byte rate that does not
    // match and a save with no file name are bad parameters. Pause and resume are refused in the
    // wrong state, and the long close succeeds because the cut falls before "extra".
    const std::vector<Case> afterOpen = {
        {"play recsound", kMciUnrecognizedCommand},
        {"close other", kMciUnknownAlias},
        {"stop", kMciUnknownAlias},
        {"record recsound to soon", kMciBadParameter},
        {"record recsound from 0", kMciUnrecognizedCommand},
        {"pause recsound", kMciNotRecording},
        {"resume recsound", kMciNotPaused},
        {"set recsound format bitspersample 8", kMciUnrecognizedCommand},
        {"set recsound time format ms bitspersample 16 channels 1 samplespersec 16000 bytespersec 16000 "
         "alignment 2 format tag pcm",
         kMciBadParameter},
        {"save recsound", kMciBadParameter},
        {"close recsound " + std::string(3000, ' ') + "extra", kMciOk},  // cut at 2047 bytes
    };
    // Only the first 80 bytes are printed on failure, keeping the long case's message short.
    for (const Case& c : afterOpen) EXPECT_EQ(SendMciCommand(c.command), c.code) << c.command.substr(0, 80);
}

TEST(MciErrorText, EveryCodeHasAText) {
    EXPECT_EQ(GetMciErrorText(kMciOk), "");
    // Walks every code from kMciUnrecognizedCommand to kMciBadParameter as one contiguous range;
    // each must have its own text, not the fallback given for 9999.
    for (std::uint32_t code = kMciUnrecognizedCommand; code <= kMciBadParameter; ++code) {
        EXPECT_FALSE(GetMciErrorText(code).empty()) << code;
        EXPECT_NE(GetMciErrorText(code), "Unknown MCI error") << code;
    }
    EXPECT_EQ(GetMciErrorText(9999), "Unknown MCI error");
}

}  // namespace
}  // namespace mardotel::platform
