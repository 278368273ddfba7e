// The shell's windows drawn by the Qt host on the offscreen platform (one
// 1920 x 1080 screen, no frames), grabbed from what was painted: one PNG per
// window and its -layout twin in screenshots/offscreen/, the bands and button
// faces in the palette's exact colours, disabled buttons grey, and every
// fixed text inside its rectangle. Also: while an opener runs, the window
// repaints and no timer reaches its procedure.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/gui_host.h"
#include "../offscreen_host.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/snapshot_dialog.h"
#include "gui/shell/worker_slot.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "offscreen_steps.h"
#include "window_shots.h"
#include "workspace/app_settings.h"

// Qt keeps its application, fonts and plugins for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:mardotel_qt\n";
}

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;

using testing::Painted;
using testing::ShownWindow;
using testing::WindowStep;

void Click(QWidget& window, int id) { testing::ClickControl(window, id); }
void Close(QWidget& window) { testing::CloseWindow(window); }

class OffscreenShots : public testing::LifecycleTest {
protected:
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
        workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
    }

    // Plays `steps` as their windows show while `open` runs; every step must
    // have been played by its end.
    void Play(std::deque<WindowStep> steps, const std::function<void()>& open) {
        testing::PlayWindowSteps(std::move(steps), open);
    }
};

// Points inside a control away from its text: a band's or a face's colour.
void ExpectFill(const QImage& shot, QWidget& window, int id, platform::Rgb colour) {
    const QWidget* control = testing::ControlOf(window, id);
    ASSERT_NE(control, nullptr) << id;
    const QRect r = control->geometry();
    for (const QPoint& p : {QPoint(r.left() + 2, r.top() + 2), QPoint(r.right() - 2, r.bottom() - 2)})
        EXPECT_EQ(PixelMismatch(shot, p.x(), p.y(), colour), "") << "control " << id;
}

void ExpectGreyFace(const QImage& shot, QWidget& window, int id) {
    const QRect r = testing::ControlOf(window, id)->geometry();
    const QRgb pixel = shot.pixel(r.left() + 4, r.top() + r.height() / 2);
    EXPECT_FALSE(testing::ControlOf(window, id)->isEnabled()) << id;
    EXPECT_LE(std::abs(qRed(pixel) - qGreen(pixel)) + std::abs(qGreen(pixel) - qBlue(pixel)), 6)
        << "control " << id << " is " << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel);
}

// Saves the shot with its twin; the window where it was placed, the given
// client pixels in their colours, and every fixed text inside its control.
void CheckShown(QWidget& window, const QImage& shot, const std::string& name, const QRect& placed,
                const std::vector<std::pair<QPoint, platform::Rgb>>& pixels) {
    testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    EXPECT_EQ(window.geometry(), placed);
    for (const auto& [point, colour] : pixels)
        EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << name;
    EXPECT_EQ(testing::TextsThatDoNotFit(window), std::vector<std::string>{}) << name;
}

const QRect kPickerPlaced(280, 216, 560, 344);
const std::vector<std::pair<QPoint, platform::Rgb>> kPickerBands = {
    {{14, 14}, kBlueBack}, {{14, 86}, kAmberBack}, {{14, 280}, kGreenBack}};

void CheckDashboard(QWidget& window, const QImage& shot, const std::string& name) {
    EXPECT_EQ(shot.size(), QSize(1080, 736));
    // Bands, corner to corner: header blue, stages amber, snapshot green.
    CheckShown(window, shot, name, QRect(20, 20, 1080, 736),
               {{{14, 14}, kBlueBack},
                {{1065, 61}, kBlueBack},
                {{14, 78}, kAmberBack},
                {{1065, 509}, kAmberBack},
                {{14, 526}, kGreenBack},
                {{1065, 721}, kGreenBack}});
    // Where the host put the controls: the stage column and the board lists.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(testing::ControlOf(window, kDashWorkspaceRootId + i)->geometry(), QRect(24, 104 + 46 * i, 148, 30));
    const int listTops[] = {288 + 8, 334 + 8, 380 + 8, 426 + 8};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(testing::ControlOf(window, kDashDefaultBoardId + i)->geometry(), QRect(748, listTops[i], 290, 24));
    // Flat faces: the workflow buttons that are on, Save / Load.
    for (int id : {kDashWorkspaceRootId, kDashNewProjectId, kDashLoadProjectId, kDashSaveLoadId})
        ExpectFill(shot, window, id, kButtonFace);
    // This build has none of the later windows: their buttons are grey.
    for (int id : {kDashSettingsId, kDashQuickStartId, kDashBatchLabId, kDashLogsStatusId})
        ExpectGreyFace(shot, window, id);
}

TEST_F(OffscreenShots, DashboardInputBoxAndPickerWithoutAProject) {
    Play({{"Mardotel Dashboard",
           [](QWidget& w, const QImage& shot) {
               CheckDashboard(w, shot, "dashboard");
               Click(w, kDashNewProjectId);
           }},
          {"New Project",
           [](QWidget& w, const QImage& shot) {
               CheckShown(w, shot, "input-box", QRect(300, 308, 520, 160),
                          {{{14, 14}, kBlueBack}, {{14, 78}, kAmberBack}, {{14, 126}, kGreenBack}});
               ExpectFill(shot, w, kInputOkId, kButtonFace);
               Click(w, kInputCancelId);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Click(w, kDashLoadProjectId); }},
          {"Load Mardotel Project",
           [](QWidget& w, const QImage& shot) {
               CheckShown(w, shot, "picker-empty", kPickerPlaced, kPickerBands);
               ExpectFill(shot, w, kPickerOpenRootId, kButtonFace);
               ExpectGreyFace(shot, w, kPickerLoadId);
               Close(w);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Close(w); }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
}

TEST_F(OffscreenShots, DashboardPickerAndSnapshotWithAProject) {
    CreateLoaded("Shot Project");
    Play({{"Mardotel Dashboard",
           [](QWidget& w, const QImage& shot) {
               CheckDashboard(w, shot, "dashboard-project");
               // With a project the board lists are on.
               EXPECT_TRUE(testing::ControlOf(w, kDashGoalBoardId)->isEnabled());
               Click(w, kDashLoadProjectId);
           }},
          {"Load Mardotel Project",
           [](QWidget& w, const QImage& shot) {
               // The status line shows the chosen project's path, and fits.
               CheckShown(w, shot, "picker", kPickerPlaced, kPickerBands);
               ExpectFill(shot, w, kPickerLoadId, kButtonFace);
               Click(w, kPickerCancelId);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Click(w, kDashSaveLoadId); }},
          {"Save / Load Project Snapshot",
           [](QWidget& w, const QImage& shot) {
               CheckShown(w, shot, "snapshot", QRect(730, 320, 460, 440),
                          {{{2, 2}, kWhite}, {{446, 38}, kBlueBack}, {{446, 430}, kWhite}});
               Close(w);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Close(w); }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
}

std::atomic<bool> g_releaseJob{false};

int HeldJob(std::string& message) {
    while (!g_releaseJob.load()) platform::SleepMilliseconds(5);
    message = "done";
    return 1;
}

TEST_F(OffscreenShots, WaitDialog) {
    g_releaseJob = false;
    Play({{"Adopting Project",
           [](QWidget& w, const QImage& shot) {
               CheckShown(w, shot, "wait-dialog", QRect(760, 470, 400, 140), {});
               g_releaseJob = true;
           }}},
         [] {
             const WorkerResult result = LaunchWorker(HeldJob, {}, "Adopting Project",
                                                      "Scanning files and analyzing with AI...",
                                                      "This may take a minute. Please wait.");
             EXPECT_EQ(result.code, 1);
             EXPECT_EQ(result.text, "done");
         });
    WaitForWorker();
}

// A user's click reaches the procedure once: a button tells of the click
// only (not of the focus it takes, or one press would act twice), an edit
// box of the focus it gains and, before the click that takes it away, of
// the focus it loses.
TEST_F(OffscreenShots, AClickNotifiesOnce) {
    platform::DialogTemplate dialog;
    dialog.title = "Clicks";
    dialog.width = 300;
    dialog.height = 100;
    // The edit box first: it holds the focus when the window opens, so the
    // click moves the focus to the button.
    dialog.items = {{12, platform::DialogItemKind::Edit, "", 120, 20, 160, 22},
                    {11, platform::DialogItemKind::Button, "Go", 20, 20, 88, 24}};
    std::vector<std::pair<int, std::intptr_t>> commands;
    Play({{"Clicks",
           [](QWidget& w, const QImage&) {
               // Focus moves only in the active window.
               w.activateWindow();
               EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
               QTest::mouseClick(testing::ControlOf(w, 11), Qt::LeftButton);
               QTest::mouseClick(testing::ControlOf(w, 12), Qt::LeftButton);
               Close(w);
           }}},
         [&] {
             platform::RunModalDialog(dialog, nullptr,
                                      [&](platform::DialogWindow&, platform::DialogMessage m, int id, std::intptr_t code) {
                                          if (m == platform::DialogMessage::Command) commands.push_back({id, code});
                                          return std::intptr_t{0};
                                      });
         });
    const std::vector<std::pair<int, std::intptr_t>> expected = {
        {12, platform::kNotifyKillFocus}, {11, platform::kNotifyClicked}, {12, platform::kNotifySetFocus}};
    EXPECT_EQ(commands, expected);
}

// The editor runs 400 ms. A colour set just before it starts is on the
// screen while it runs (the window repainted), and the window's own timer,
// 10 ms, reached the procedure not once meanwhile.
TEST_F(OffscreenShots, TheWindowRepaintsWhileTheEditorRuns) {
    const std::string bin = tmp / "bin";
    std::filesystem::create_directories(bin);
    testing::WriteRaw(bin + "/editor", "#!/bin/sh\nsleep 0.4\n");
    std::filesystem::permissions(bin + "/editor", std::filesystem::perms::owner_all);
    testing::EnvironmentScope scope({"MARDOTEL_EDITOR"});
    platform::SetEnvVar("MARDOTEL_EDITOR", bin + "/editor");

    platform::DialogTemplate dialog;
    dialog.title = "Editing";
    dialog.width = 300;
    dialog.height = 120;
    dialog.items = {{11, platform::DialogItemKind::Label, "", 20, 20, 260, 40}};
    bool waiting = false, grabbedWhileWaiting = false;
    int ticks = 0, ticksWhileWaiting = -1;
    std::string colourWhileWaiting = "not grabbed";
    QPointer<QWidget> shown;
    const std::string file = tmp / "notes.txt";
    platform::RunModalDialog(dialog, nullptr, [&](platform::DialogWindow& w, platform::DialogMessage m, int id,
                                                  std::intptr_t) {
        if (m == platform::DialogMessage::Init) {
            w.StartTimer(1, 50);
            w.StartTimer(2, 10);
        } else if (m == platform::DialogMessage::Timer && id == 2) {
            ++ticks;
        } else if (m == platform::DialogMessage::Timer && id == 1) {
            w.KillTimer(1);
            shown = static_cast<QWidget*>(w.Handle());
            w.SetItemColors(11, kWhite, kPrimaryBack);
            QTimer::singleShot(250, [&] {
                grabbedWhileWaiting = waiting;
                if (shown) colourWhileWaiting = PixelMismatch(Painted(*shown), 40, 40, kPrimaryBack);
            });
            const int before = ticks;
            waiting = true;
            std::string failure;
            OpenFileInNotepad(file, file, failure);
            waiting = false;
            ticksWhileWaiting = ticks - before;
            w.End(1);
        }
        return std::intptr_t{0};
    });
    EXPECT_TRUE(grabbedWhileWaiting);
    EXPECT_EQ(colourWhileWaiting, "");
    EXPECT_EQ(ticksWhileWaiting, 0);
    EXPECT_TRUE(testing::RawExists(file));
}

}  // namespace
}  // namespace mardotel::gui
