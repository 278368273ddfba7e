// The Record Audio dialog procedure on a scripted host over the silent audio
// device: the elapsed time across pauses and the cap, the button and status
// texts, the results and the timer's life.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_clients/dictation/trs_record_dialog.h"
#include "platform/audio_fake.h"
#include "platform/environment.h"
#include "platform/mci.h"
#include "scripted_dialog_host.h"
#include "support/temp_dir.h"

namespace mardotel::model_clients {
namespace {

using platform::DialogMessage;
using testing::DialogStep;

// A timer message for the dialog's own timer, delivered after ms of clock time.
DialogStep Tick(std::uint64_t ms) { return {ms, DialogMessage::Timer, kTrsTimerId, {}}; }
// A button command, delivered immediately unless a delay is given.
DialogStep Click(int id, std::uint64_t ms = 0) { return {ms, DialogMessage::Command, id, {}}; }

TEST(TrsElapsed, MinutesKeepTheirLastTwoDigits) {
    // Minutes are taken modulo 100 and partial seconds are dropped. For example, 6000000 ms is 100
    // min, shown as 00:00. 0xFFFFFFFF ms is 4294967 s, which is 71582 min 47 s, shown as 82:47.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "00:00"},        {999, "00:00"},        {61000, "01:01"},      {3599999, "59:59"},
        {5999000, "99:59"}, {6000000, "00:00"},    {0xFFFFFFFFu, "82:47"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(FormatTrsElapsed(ms), text) << ms;
}

TEST(TrsRecordDialog, TemplateHoldsTheFiveItems) {
    const platform::DialogTemplate t = TrsRecordDialogTemplate();
    EXPECT_EQ(t.title, "Record Audio");
    EXPECT_EQ(t.width, 360);
    EXPECT_EQ(t.height, 126);
    EXPECT_TRUE(t.captionAndSystemMenu);
    struct Want {
        int id;
        platform::DialogItemKind kind;
        std::string text;
        int left, top, width, height;
    };
    // The three buttons are 90 wide and sit 110 apart. The two labels start empty and are filled
    // in during a run.
    const std::vector<Want> want = {
        {8801, platform::DialogItemKind::Label, "", 16, 14, 320, 14},
        {8802, platform::DialogItemKind::Label, "", 16, 36, 320, 14},
        {8803, platform::DialogItemKind::Button, "Pause", 16, 72, 90, 28},
        {8804, platform::DialogItemKind::Button, "Stop", 126, 72, 90, 28},
        {8805, platform::DialogItemKind::Button, "Cancel", 236, 72, 90, 28},
    };
    ASSERT_EQ(t.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& item = t.items[i];
        EXPECT_EQ(item.id, want[i].id);
        EXPECT_EQ(item.kind, want[i].kind);
        EXPECT_EQ(item.text, want[i].text);
        EXPECT_EQ(std::vector<int>({item.left, item.top, item.width, item.height}),
                  std::vector<int>({want[i].left, want[i].top, want[i].width, want[i].height}));
    }
}

TEST(TrsRecordDialog, WithoutAHostNothingShowsAndTheResultIsCancel) {
    platform::SetDialogHost(nullptr);
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 0);
}

class TrsRecordDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        oldTmp_ = platform::GetEnvVar("TMPDIR");
        // TMPDIR is pointed at the scratch folder so any recording files stay inside the test's
        // own folder; TearDown restores the old value.
        platform::SetEnvVar("TMPDIR", scratch_.path());
        controls_->clock = [this] { return clock_; };
        platform::SetAudioDeviceFactory([c = controls_] { return std::make_unique<platform::FakeAudioDevice>(c); });
        platform::SetDialogHost(&host_);
    }
    void TearDown() override {
        platform::SendMciCommand("close recsound");
        platform::SetAudioDeviceFactory({});
        if (oldTmp_)
            platform::SetEnvVar("TMPDIR", *oldTmp_);
        else
            platform::UnsetEnvVar("TMPDIR");
    }
    // Opens the alias and starts a capped recording directly, so the dialog's pause and resume act
    // on a live recording.
    void StartRecording() {
        ASSERT_EQ(platform::SendMciCommand("open new type waveaudio alias recsound"), 0u);
        ASSERT_EQ(platform::SendMciCommand("record recsound to 120000"), 0u);
    }
    // The elapsed texts shown, in order.
    std::vector<std::string> Elapsed() const {
        std::vector<std::string> shown;
        for (const auto& [id, text] : host_.textLog) {
            // Strips the "Elapsed: " prefix so only the mm:ss part is compared.
            if (id == kTrsElapsedId) shown.push_back(text.substr(std::string("Elapsed: ").size()));
        }
        return shown;
    }

    testing::TempDir scratch_;
    std::optional<std::string> oldTmp_;
    std::uint64_t clock_ = 50000;
    std::shared_ptr<platform::FakeAudioControls> controls_ = std::make_shared<platform::FakeAudioControls>();
    testing::ScriptedDialogHost host_{clock_};
};

TEST_F(TrsRecordDialogRun, PausedTimeIsNotCounted) {
    StartRecording();
    host_.Script({Tick(250), Tick(9750), Click(kTrsPauseId), Tick(5000), Tick(5000), Click(kTrsPauseId),
                  Tick(5000), Tick(5000), Click(kTrsStopId)});
    EXPECT_EQ(RunTrsRecordDialog(reinterpret_cast<platform::WindowHandle>(0x1234)), 1);
    EXPECT_EQ(host_.parent, reinterpret_cast<platform::WindowHandle>(0x1234));
    // A 10 s pause in 30 s shows 20 s at the end.
    EXPECT_EQ(Elapsed(), (std::vector<std::string>{"00:00", "00:00", "00:10", "00:10", "00:10", "00:15", "00:20"}));
    EXPECT_EQ(host_.texts[kTrsPauseId], "Pause");
    EXPECT_EQ(host_.texts[kTrsStatusId], "Status: Recording");
    // One timer is started for the run and killed once, when the dialog ends.
    EXPECT_EQ(host_.timersStarted, std::vector<int>{kTrsTimerId});
    EXPECT_EQ(host_.timersKilled, std::vector<int>{kTrsTimerId});
    // Resuming starts a second segment after the one recorded before the pause.
    EXPECT_EQ(controls_->segmentsStarted, 2);
}

TEST_F(TrsRecordDialogRun, PauseAndResumeChangeTheTexts) {
    StartRecording();
    std::vector<std::pair<std::string, std::string>> seen;  // button, status after each click
    auto note = [&] { seen.emplace_back(host_.texts[kTrsPauseId], host_.texts[kTrsStatusId]); };
    controls_->refusals.push_back({"resume recsound", 1});  // the first resume falls back to record
    // No timer 9999 runs, so these messages are dropped. Their before action only captures the
    // button and status texts after each click.
    host_.Script({Click(kTrsPauseId, 100), {0, DialogMessage::Timer, 9999, note}, Click(kTrsPauseId, 100),
                  {0, DialogMessage::Timer, 9999, note}, Click(kTrsCancelId)});
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Resume", "Status: Paused"},
                                                                       {"Pause", "Status: Recording"}}));
}

TEST_F(TrsRecordDialogRun, RefusedPauseChangesNothing) {
    // Nothing is open under the alias: pause fails and the dialog stays.
    host_.Script({Click(kTrsPauseId, 1000), Tick(1000)});
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 0);  // the close box ends it
    EXPECT_EQ(host_.texts[kTrsPauseId], "Pause");
    EXPECT_EQ(host_.texts[kTrsStatusId], "Status: Recording");
    // Both 1000 ms steps count, because the refused pause never stopped the clock: 2 s in all.
    EXPECT_EQ(Elapsed().back(), "00:02");
    EXPECT_EQ(host_.timersKilled, std::vector<int>{kTrsTimerId});
}

TEST_F(TrsRecordDialogRun, DisplayCountsPastTheCap) {
    StartRecording();
    // 130000 ms is past the 120000 cap given to the record command, yet the display keeps counting
    // to 02:10.
    host_.Script({Tick(130000), Click(kTrsStopId)});
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 1);
    EXPECT_EQ(Elapsed().back(), "02:10");
}

TEST_F(TrsRecordDialogRun, TicksBelowTheStartShowZero) {
    // The start tick is 4294967040. After 800 ms the truncated tick is 544, below the start, and
    // shows 00:00.
    clock_ = 0xFFFFFF00u;  // the tick count wraps 256 ms after the start
    host_.Script({Tick(200), Tick(600), Click(kTrsCancelId)});
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 0);
    EXPECT_EQ(Elapsed(), (std::vector<std::string>{"00:00", "00:00", "00:00"}));
}

TEST_F(TrsRecordDialogRun, ResultsByTheWayTheDialogEnds) {
    const std::vector<std::pair<DialogStep, std::int32_t>> cases = {
        {Click(kTrsStopId), 1},
        {Click(kTrsCancelId), 0},
        {{0, DialogMessage::Close, 0, {}}, 0},
    };
    for (const auto& [step, result] : cases) {
        host_.Script({Tick(250), step});
        EXPECT_EQ(RunTrsRecordDialog(nullptr), result);
        // The timer is gone however the dialog ended.
        EXPECT_TRUE(host_.timers.empty());
    }
    // A Stop in an earlier run does not carry over.
    host_.Script({Click(kTrsStopId)});
    ASSERT_EQ(RunTrsRecordDialog(nullptr), 1);
    // An empty script makes the host press the close box, so the earlier Stop must not turn this
    // into 1.
    host_.Script({});
    EXPECT_EQ(RunTrsRecordDialog(nullptr), 0);
}

}  // namespace
}  // namespace mardotel::model_clients
