// The arecord back-end on ALSA's "null" device, which is not paced: every
// capture there is bounded by its sample count, so these cases check the
// arguments, the segments and the WAV, never timing. Skipped when arecord is
// not installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio_arecord.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

class ArecordBackEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindExecutableOnPath("arecord").empty()) GTEST_SKIP() << "arecord is missing (Debian package alsa-utils)";
    }
    void TearDown() override {
        SendMciCommand("close recsound");
        SetAudioDeviceFactory({});
    }
    static void Use(const std::string& device) {
        SetAudioDeviceFactory([device] { return std::make_unique<ArecordAudioDevice>(device); });
    }

    testing::TempDir dir_;
};

// The null device has written a bounded segment long before the pause.
void LetTheCaptureFinish() { SleepMilliseconds(300); }

TEST_F(ArecordBackEnd, NullDeviceRecordsTheBoundedSamples) {
    Use("null");
    ASSERT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciOk);
    ASSERT_EQ(SendMciCommand("set recsound time format ms bitspersample 16 channels 1 samplespersec 16000 "
                             "bytespersec 32000 alignment 2 format tag pcm"),
              kMciOk);
    ASSERT_EQ(SendMciCommand("record recsound to 250"), kMciOk);
    LetTheCaptureFinish();
    ASSERT_EQ(SendMciCommand("pause recsound"), kMciOk);
    ASSERT_EQ(SendMciCommand("resume recsound"), kMciOk);  // the cap is reached: nothing more
    LetTheCaptureFinish();
    ASSERT_EQ(SendMciCommand("stop recsound"), kMciOk);
    const std::string path = dir_ / "null.wav";
    ASSERT_EQ(SendMciCommand("save recsound \"" + path + "\""), kMciOk);
    const std::string wav = testing::ReadRaw(path);
    ASSERT_EQ(wav.size(), 44u + 250 * 32);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(static_cast<unsigned char>(wav[24]) | static_cast<unsigned char>(wav[25]) << 8, 16000);
}

TEST_F(ArecordBackEnd, MissingDeviceCannotOpen) {
    Use("hw:CARD=NoSuchCard");
    EXPECT_EQ(SendMciCommand("open new type waveaudio alias recsound"), kMciCannotOpen);
    EXPECT_EQ(SendMciCommand("open waveaudio alias recsound"), kMciCannotOpen);
    EXPECT_EQ(SendMciCommand("record recsound"), kMciNotOpen);
}

}  // namespace
}  // namespace mardotel::platform
