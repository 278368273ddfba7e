// The stage text editor under the scripted host: what each ending answers and
// writes, the preview, the refusals that keep a file safe (a failed write, a
// file changed outside the editor), and dictation into the text at the caret.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/shell/worker_slot.h"
#include "gui/windows/dictation.h"
#include "gui/windows/stage_editor.h"
#include "windows_fixture.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {
namespace {

using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Look;
using testing::Type;

// Each test scripts the dialog the host shows under kTitle, runs ShowStageEditor on a fresh
// two-line CRLF file, and then checks the return value, the bytes on disk and what the host
// recorded for that run. Run and StatusLines read the host's last run for kTitle, so they only
// mean something after Edit. StatusLines keeps every text sent to the status control in order, so
// back() is the final status. Some tests also script the record dialog, the message-box answers,
// the environment or a background worker before calling Edit.
constexpr const char* kTitle = "Cycle Work Order";

// Fixture that gives each test its own temporary folder, with order.md inside it as the edited
// file.
class StageEditorWindow : public testing::WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        path = files.path() + "/order.md";
        // The trailing CRLF matters: the editor shows the text without it, and tests that expect
        // no save compare the file against this exact string.
        testing::WriteRaw(path, "# Order\r\nfirst line\r\n");
    }
    // The steps must be registered before the show call, because the host plays them while
    // ShowStageEditor runs; the result is the dialog's answer.
    int Edit(std::vector<DialogStep> steps) {
        host.ScriptFor(kTitle, std::move(steps));
        return ShowStageEditor(kTitle, "What the file is for.", path, "Action Cycle / Work Order");
    }
    // Dereferences the last run without a check, so at least one Edit must come first.
    const testing::DialogRun& Run() const { return *host.LastRun(kTitle); }
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        for (const auto& [id, text] : Run().textLog)
            if (id == kEditorStatusId) lines.push_back(text);
        return lines;
    }
    testing::TempDir files;
    std::string path;
};

TEST_F(StageEditorWindow, OpensWithTheFileAndItsTexts) {
    EXPECT_EQ(Edit({}), 0);
    const testing::DialogRun& run = Run();
    EXPECT_EQ(run.shown.width, 980);
    EXPECT_EQ(run.shown.height, 660);
    EXPECT_EQ(run.texts.at(kEditorTitleId), kTitle);
    EXPECT_EQ(run.texts.at(kEditorStageId), "Stage: Action Cycle / Work Order");
    EXPECT_EQ(run.texts.at(kEditorPathId), path);
    // The file's trailing CRLF is gone in the text the editor shows.
    EXPECT_EQ(run.texts.at(kEditorTextId), "# Order\r\nfirst line");
    EXPECT_EQ(run.texts.at(kEditorStatusId), "Ready.");
    EXPECT_EQ(run.texts.at(kEditorPreviewId), "(No transcript yet)");
    EXPECT_TRUE(run.items.at(kEditorTranscribeId).enabled);
    // Bands at 12, 78, 156 and 604 with 12 pixels between them.
    EXPECT_EQ(run.items.at(kEditorSecondBandId).item.top, 78);
    EXPECT_EQ(run.items.at(kEditorTextId).item.top, 156);
    EXPECT_EQ(run.items.at(kEditorTextId).item.width, 928);
    // The bottom band is 44 pixels high and sits 12 pixels above the 660-pixel window edge, so its
    // top is 660 - 12 - 44 = 604.
    EXPECT_EQ(run.items.at(kEditorBottomBandId).item.top + 44 + 12, 660);
    EXPECT_EQ(run.items.at(kEditorSaveId).backColor, kButtonFace);
}

// Only Save + Close returns 1; the other endings return 0 even after an explicit save, and unsaved
// typing is dropped on Close without touching the file.
TEST_F(StageEditorWindow, OnlySaveAndCloseAnswersOne) {
    struct Case {
        const char* name;
        std::vector<DialogStep> steps;
        int result;
        std::string file;
        std::string status;
    };
    const std::string original = "# Order\r\nfirst line\r\n";
    std::vector<Case> cases;
    cases.push_back({"save then close", {Type(kEditorTextId, "saved"), Click(kEditorSaveId), Click(kEditorCloseId)},
                     0, "saved", "Saved to " + path});
    cases.push_back({"save + close", {Type(kEditorTextId, "kept"), Click(kEditorSaveCloseId)}, 1, "kept", "Ready."});
    cases.push_back({"clear then close box", {Click(kEditorClearId), CloseBox()}, 0, original, "Text cleared."});
    cases.push_back({"typing then close", {Type(kEditorTextId, "lost"), Click(kEditorCloseId)}, 0, original, "Ready."});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round so that one case's save cannot leak into the next.
        testing::WriteRaw(path, original);
        EXPECT_EQ(Edit(std::move(c.steps)), c.result);
        EXPECT_EQ(testing::ReadRaw(path), c.file);
        EXPECT_EQ(StatusLines().back(), c.status);
    }
}

// A 200-character input becomes 137 characters plus "...", which is 140 in all; whitespace-only
// input counts as empty.
TEST_F(StageEditorWindow, PreviewIsOneLineCutAt140) {
    const std::string s140(140, 'a');
    const std::string s200(200, 'b');
    EXPECT_EQ(TranscriptPreviewText(""), "(No transcript yet)");
    EXPECT_EQ(TranscriptPreviewText("  \r\n "), "(No transcript yet)");
    EXPECT_EQ(TranscriptPreviewText(s140), s140);
    EXPECT_EQ(TranscriptPreviewText(s200), std::string(137, 'b') + "...");
    EXPECT_EQ(TranscriptPreviewText("two\r\nlines"), workspace::RemoveLineBreaks("two\r\nlines"));
    EXPECT_EQ(TranscriptPreviewText("two\r\nlines").find('\n'), std::string::npos);
}

TEST_F(StageEditorWindow, AFailedWriteSaysSoAndKeepsTheWindowOpen) {
    // Making plain a file means the parent of the new path is not a folder, so the write must
    // fail.
    testing::WriteRaw(files.path() + "/plain", "a file, not a folder");
    path = files.path() + "/plain/order.md";
    bool stillOpen = false;
    // The Look step only runs if the dialog is still open after the failed Save + Close; the final
    // Close then gives the 0.
    EXPECT_EQ(Edit({Type(kEditorTextId, "text"), Click(kEditorSaveCloseId), Look([&](platform::DialogWindow&) {
                        stillOpen = true;
                    }),
                    Click(kEditorCloseId)}),
              0);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(StatusLines().back(), "Could not save " + path + ".");
}

// "Open in Notepad" saves, then says it opened only when an editor started.
TEST_F(StageEditorWindow, OpenInNotepadSaysWhenNoEditorCanStart) {
    // Restores PATH when the test ends, since the test replaces it outright.
    testing::EnvironmentScope scope({"PATH"});
    const std::string bin = files.path() + "/bin";
    testing::WriteRaw(bin + "/editor", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin + "/editor", std::filesystem::perms::owner_all);
    // PATH holds only bin, which has no xdg-open, so the fallback lookup fails once
    // MARDOTEL_EDITOR is unset.
    platform::SetEnvVar("PATH", bin);
    platform::SetEnvVar("MARDOTEL_EDITOR", bin + "/editor");
    Edit({Type(kEditorTextId, "kept"), Click(kEditorNotepadId)});
    EXPECT_EQ(StatusLines().back(), "Opened in Notepad.");
    platform::UnsetEnvVar("MARDOTEL_EDITOR");
    Edit({Type(kEditorTextId, "kept too"), Click(kEditorNotepadId)});
    EXPECT_EQ(StatusLines().back(), "Could not open " + path + ": no xdg-open found; set MARDOTEL_EDITOR.");
    // The save happens before the open attempt, so the text is kept even though no editor started.
    EXPECT_EQ(testing::ReadRaw(path), "kept too");
}

TEST_F(StageEditorWindow, AFileChangedOutsideIsWrittenOverOnlyWhenTheUserAgrees) {
    DialogStep outside = Click(kEditorSaveId);
    // before runs just ahead of the click, so the file changes between loading and saving.
    outside.before = [this] { testing::WriteRaw(path, "changed elsewhere"); };
    // The first box gets No, which refuses the overwrite on Save; the second gets Yes, which lets
    // Save + Close write "mine".
    host.boxAnswers = {platform::kMessageNo, platform::kMessageYes};
    EXPECT_EQ(Edit({Type(kEditorTextId, "mine"), outside, Look([this](platform::DialogWindow&) {
                        EXPECT_EQ(testing::ReadRaw(path), "changed elsewhere");
                    }),
                    Click(kEditorSaveCloseId)}),
              1);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(StatusLines().back(), kEditorOutsideChangeMessage);
    EXPECT_EQ(testing::ReadRaw(path), "mine");
    // What the editor wrote itself is no outside change.
    host.boxes.clear();
    // The second save must not treat the editor's own first write as an outside change.
    EXPECT_EQ(Edit({Type(kEditorTextId, "one"), Click(kEditorSaveId), Type(kEditorTextId, "two"),
                    Click(kEditorSaveCloseId)}),
              1);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(testing::ReadRaw(path), "two");
}

TEST_F(StageEditorWindow, WithoutAKeyTranscribeIsDisabledFromTheStart) {
    // Blanking the key disables Transcribe from the start; the scripted click is recorded as
    // dropped instead of acted on.
    workspace::FindProviderRecord(workspace::kProviderOpenAi)->ApiKey = "";
    EXPECT_EQ(Edit({Click(kEditorTranscribeId)}), 0);
    EXPECT_FALSE(Run().items.at(kEditorTranscribeId).enabled);
    EXPECT_EQ(Run().dropped, std::vector<int>{kEditorTranscribeId});
    EXPECT_EQ(StatusLines().back(), "Transcribe disabled until an OpenAI API key is available.");
}

TEST_F(StageEditorWindow, TheTranscriptGoesAfterTheSelectionAndTheRecordingIsDeleted) {
    // No trailing CRLF here, so "line two" ends the file after the insert.
    testing::WriteRaw(path, "caf\xc3\xa9\r\nline two");
    host.ScriptFor(kRecordAudioTitle, {testing::Tick(kRecordAudioTimerId, 3000), Click(kRecordStopId)});
    // Selection runs from byte 0 to byte 7, so the transcript goes in at the end of the selection
    // rather than replacing it.
    DialogStep select = Look([](platform::DialogWindow& window) { window.SetSelection(kEditorTextId, 0, 7); });
    EXPECT_EQ(Edit({select, Click(kEditorTranscribeId), Click(kEditorSaveCloseId)}), 1);
    const std::string text = testing::ReadRaw(path);
    // "café" is five bytes, CR LF two: the transcript starts at byte 7.
    EXPECT_EQ(text.rfind("caf\xc3\xa9\r\nheard mardotel_dictate_", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 8), "line two");
    EXPECT_EQ(StatusLines().back(), "Transcript inserted into editor.");
    // The preview shows the cut-down form of the transcript that was just inserted.
    EXPECT_EQ(Run().texts.at(kEditorPreviewId), TranscriptPreviewText(StageEditor().LastTranscript));
    // The recorded audio file must be gone once the transcript is in.
    EXPECT_TRUE(TempNames().empty());
    // The request went to the provider's own address with its key.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/audio/transcriptions");
    EXPECT_EQ(requests[0].Header("Authorization"), std::string("Bearer ") + testing::kTranscribeKey);
}

TEST_F(StageEditorWindow, ADictationFailureLeavesTheTextAsItWas) {
    host.ScriptFor(kRecordAudioTitle, {Click(kRecordCancelId)});
    // Save + Close still writes, and the written text lacks the original trailing CRLF because the
    // editor holds the text without it.
    EXPECT_EQ(Edit({Click(kEditorTranscribeId), Click(kEditorSaveCloseId)}), 1);
    EXPECT_EQ(StatusLines().back(), "Recording canceled.");
    EXPECT_EQ(testing::ReadRaw(path), "# Order\r\nfirst line");
}

TEST_F(StageEditorWindow, ButtonsButCloseWaitForARunningJob) {
    // Static so the capture-free worker lambda can read it.
    static std::atomic<bool> hold;
    hold = true;
    // Closes the worker's own window so that it does not block the test.
    host.ScriptFor("Busy", {CloseBox()});
    LaunchWorker(
        [](std::string&) {
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 1;
        },
        {}, "Busy", "a", "b");
    ASSERT_TRUE(IsWorkerBusy());
    // Save, Save + Close and Clear each meet a busy box; only Close goes through, which gives the
    // 0.
    EXPECT_EQ(Edit({Type(kEditorTextId, "x"), Click(kEditorSaveId), Click(kEditorSaveCloseId), Click(kEditorClearId),
                    Click(kEditorCloseId)}),
              0);
    // Must be released before waiting, or WaitForWorker would never return.
    hold = false;
    WaitForWorker();
    ASSERT_EQ(host.boxes.size(), 3u);
    for (const auto& box : host.boxes) EXPECT_EQ(box.text, kWorkerBusyMessage);
    // No click reached the file while the job ran, so it still has its trailing CRLF.
    EXPECT_EQ(testing::ReadRaw(path), "# Order\r\nfirst line\r\n");
}

}  // namespace
}  // namespace mardotel::gui
