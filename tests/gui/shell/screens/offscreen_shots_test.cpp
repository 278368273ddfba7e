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
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/gui_host.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/snapshot_dialog.h"
#include "gui/shell/worker_slot.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "window_shots.h"
#include "workspace/app_settings.h"

// Qt keeps its application, fonts and plugins for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:mardotel_qt\n";
}

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;

// What the test does to a window once it shows, by title, in order.
struct WindowStep {
    std::string title;
    std::function<void(QWidget& window, const QImage& shot)> act;
};

QWidget* ShownWindow(const std::string& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().toStdString() == title) return widget;
    return nullptr;
}

// What the window's own backing store holds: what was painted.
QImage Painted(QWidget& window) {
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

void Click(QWidget& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(testing::ControlOf(window, id));
    ASSERT_NE(button, nullptr) << id;
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

void Close(QWidget& window) { QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection); }

class OffscreenShots : public testing::LifecycleTest {
protected:
    static void SetUpTestSuite() {
        static testing::TempDir dir;
        const std::string config = dir / "screens.json";
        testing::WriteRaw(config,
                          "{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"main\", \"x\": 0, \"y\": 0, "
                          "\"width\": 1920, \"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                          "\"dpr\": 1}]}");
        platform::SetEnvVar("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        const std::string runtime = dir / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        platform::SetEnvVar("XDG_RUNTIME_DIR", runtime);
        platform::SetProgramFolderForTesting(std::filesystem::path(MARDOTEL_PROGRAM_EXE).parent_path().string());
        std::string message;
        ready_ = OpenGuiHost(message) == GuiHostStatus::Ready;
        message_ = message;
        host_ = platform::CurrentDialogHost();
        platform::SetProgramFolderForTesting("");
    }
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_TRUE(ready_) << message_;
        platform::SetDialogHost(host_);
        workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
    }

    // Plays `steps` as their windows show, then gives whether all were played.
    void Play(std::deque<WindowStep> steps, const std::function<void()>& open) {
        steps_ = std::move(steps);
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (steps_.empty()) return;
            QWidget* window = ShownWindow(steps_.front().title);
            if (window == nullptr || !window->windowHandle()->isExposed()) return;
            WindowStep step = std::move(steps_.front());
            steps_.pop_front();
            step.act(*window, Painted(*window));
        });
        timer.start();
        open();
        timer.stop();
        EXPECT_TRUE(steps_.empty()) << "never shown: " << steps_.front().title;
    }

    static void Save(QWidget& window, const QImage& shot, const std::string& name) {
        testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    }

    static inline bool ready_ = false;
    static inline std::string message_;
    static inline platform::DialogHost* host_ = nullptr;
    std::deque<WindowStep> steps_;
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

void CheckDashboard(QWidget& window, const QImage& shot) {
    EXPECT_EQ(shot.size(), QSize(1080, 736));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(20, 20));
    // Bands: header blue, stages amber, snapshot green; the pane faces.
    EXPECT_EQ(PixelMismatch(shot, 14, 14, kBlueBack), "");
    EXPECT_EQ(PixelMismatch(shot, 1065, 61, kBlueBack), "");
    EXPECT_EQ(PixelMismatch(shot, 14, 78, kAmberBack), "");
    EXPECT_EQ(PixelMismatch(shot, 1065, 509, kAmberBack), "");
    EXPECT_EQ(PixelMismatch(shot, 14, 526, kGreenBack), "");
    EXPECT_EQ(PixelMismatch(shot, 1065, 721, kGreenBack), "");
    // Flat faces: the workflow buttons that are on, Save / Load.
    for (int id : {kDashWorkspaceRootId, kDashNewProjectId, kDashLoadProjectId, kDashSaveLoadId})
        ExpectFill(shot, window, id, kButtonFace);
    // This build has none of the later windows: their buttons are grey.
    for (int id : {kDashSettingsId, kDashQuickStartId, kDashBatchLabId, kDashLogsStatusId})
        ExpectGreyFace(shot, window, id);
    // The panes' texts change with the project; every caption is fixed.
    EXPECT_EQ(testing::TextsThatDoNotFit(window), std::vector<std::string>{});
}

TEST_F(OffscreenShots, DashboardInputBoxAndPickerWithoutAProject) {
    Play({{"Mardotel Dashboard",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "dashboard");
               CheckDashboard(w, shot);
               Click(w, kDashNewProjectId);
           }},
          {"New Project",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "input-box");
               EXPECT_EQ(w.geometry(), QRect(300, 308, 520, 160));
               EXPECT_EQ(PixelMismatch(shot, 14, 14, kBlueBack), "");
               EXPECT_EQ(PixelMismatch(shot, 14, 78, kAmberBack), "");
               EXPECT_EQ(PixelMismatch(shot, 14, 126, kGreenBack), "");
               ExpectFill(shot, w, kInputOkId, kButtonFace);
               EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
               Click(w, kInputCancelId);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Click(w, kDashLoadProjectId); }},
          {"Load Mardotel Project",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "picker-empty");
               EXPECT_EQ(w.geometry(), QRect(280, 216, 560, 344));
               EXPECT_EQ(PixelMismatch(shot, 14, 14, kBlueBack), "");
               EXPECT_EQ(PixelMismatch(shot, 14, 86, kAmberBack), "");
               EXPECT_EQ(PixelMismatch(shot, 14, 280, kGreenBack), "");
               ExpectFill(shot, w, kPickerOpenRootId, kButtonFace);
               ExpectGreyFace(shot, w, kPickerLoadId);
               EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
               Close(w);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Close(w); }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
}

TEST_F(OffscreenShots, DashboardPickerAndSnapshotWithAProject) {
    CreateLoaded("Shot Project");
    Play({{"Mardotel Dashboard",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "dashboard-project");
               CheckDashboard(w, shot);
               // With a project the board lists are on.
               EXPECT_TRUE(testing::ControlOf(w, kDashGoalBoardId)->isEnabled());
               Click(w, kDashLoadProjectId);
           }},
          {"Load Mardotel Project",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "picker");
               ExpectFill(shot, w, kPickerLoadId, kButtonFace);
               // The status line shows the chosen project's path.
               EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
               Click(w, kPickerCancelId);
           }},
          {"Mardotel Dashboard", [](QWidget& w, const QImage&) { Click(w, kDashSaveLoadId); }},
          {"Save / Load Project Snapshot",
           [](QWidget& w, const QImage& shot) {
               Save(w, shot, "snapshot");
               EXPECT_EQ(w.geometry(), QRect(730, 320, 460, 440));
               EXPECT_EQ(PixelMismatch(shot, 2, 2, kWhite), "");
               EXPECT_EQ(PixelMismatch(shot, 446, 38, kBlueBack), "");
               EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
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
               Save(w, shot, "wait-dialog");
               EXPECT_EQ(w.geometry(), QRect(760, 470, 400, 140));
               EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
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
            OpenFileInNotepad(file);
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
