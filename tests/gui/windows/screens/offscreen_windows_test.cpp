// The Action Cycle window, the stage editor and Record Audio drawn by the Qt
// host on the offscreen platform over the dashboard at 20,20: where each one
// goes, its bands and faces in the palette's colours, the status box that
// scrolls, and a transcript inserted at the caret after CR LF and "é". The
// goal windows and Logs / Status the same way: every control's rectangle,
// "Open Approved" drawn whole above the description it overlaps, the boxes
// that scroll. One PNG each (with its -layout twin) in screenshots/offscreen/.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../../shell/offscreen_host.h"
#include "goal_layouts.h"
#include "offscreen_steps.h"
#include "window_shots.h"
#include "../windows_fixture.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/window_slots.h"
#include "gui/windows/action_cycle_window.h"
#include "gui/windows/dictation.h"
#include "gui/windows/goal_windows.h"
#include "gui/windows/logs_status_window.h"
#include "gui/windows/stage_editor.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;

using testing::WindowStep;

// Thin wrappers over the shared testing helpers, so each step reads as the action it performs on
// the shown window.
void Click(QWidget& window, int id) { testing::ClickControl(window, id); }
void Close(QWidget& window) { testing::CloseWindow(window); }

// PixelMismatch returns an empty string when the pixel has the expected colour, and otherwise a
// text that gtest prints. Every check here is an EXPECT, so a wrong placement still lets the pixel
// checks run and report.
void CheckShown(QWidget& window, const QImage& shot, const std::string& name, const QRect& placed,
                const std::vector<std::pair<QPoint, platform::Rgb>>& pixels) {
    // The layout twin is written from the same control list at offset 0,0, so its rectangles share
    // the shot's coordinates.
    testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    // For a top-level widget, geometry() is the client area in screen coordinates, so `placed`
    // excludes the frame.
    EXPECT_EQ(window.geometry(), placed) << name;
    for (const auto& [point, colour] : pixels)
        EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << name << " " << point.x() << "," << point.y();
}

// Samples 4 pixels in from the right edge, half-way down. For the status box at 24,372 sized
// 900x130, right() is 923, so the point is 919,437.
void ExpectFill(const QImage& shot, QWidget& window, int id, platform::Rgb colour) {
    // A missing id would give a null pointer here, so only ids that the window is known to have
    // are passed.
    const QRect r = testing::ControlOf(window, id)->geometry();
    // Right of any text, half-way down.
    EXPECT_EQ(PixelMismatch(shot, r.right() - 4, r.top() + r.height() / 2, colour), "") << "control " << id;
}

// The size check catches extra or missing controls even when every listed control sits where the
// table says.
void ExpectLayout(QWidget& window, const std::vector<testing::ShotControl>& layout, const std::string& name) {
    EXPECT_EQ(testing::ControlsOf(window).size(), layout.size()) << name;
    for (const testing::ShotControl& p : layout) {
        QWidget* control = testing::ControlOf(window, p.id);
        // ASSERT returns from this helper only, and does so before the null control would be
        // dereferenced.
        ASSERT_NE(control, nullptr) << name << " " << p.id;
        EXPECT_EQ(control->geometry(), p.rect) << name << " " << p.id;
    }
}

// Block, empty line and closing text are five lines in a box of three: the
// status scrolls, read-only, in the bottom band's colours.
void ExpectScrollingStatus(QWidget& window, int id) {
    // qobject_cast yields null when the control is not a QPlainTextEdit, and the ASSERT below then
    // ends the helper.
    auto* status = qobject_cast<QPlainTextEdit*>(testing::ControlOf(window, id));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isReadOnly());
    // A maximum above zero means the text is taller than the viewport.
    EXPECT_GT(status->verticalScrollBar()->maximum(), 0);
    // Masking with 0xFFFFFF drops the alpha byte of the QRgb, so only the colour channels are
    // compared with the band constant.
    EXPECT_EQ(status->palette().color(QPalette::Base).rgb() & 0xFFFFFF, kGreenBack);
    EXPECT_EQ(status->palette().color(QPalette::Text).rgb() & 0xFFFFFF, kGreenText);
}

// Every test in the suite draws through one shared offscreen Qt host and resets the window slots
// after it runs.
class OffscreenWindows : public testing::WindowsTest {
protected:
    // Runs once before the suite's first test, so the host is already in place when each SetUp
    // reads its ready flag.
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        WindowsTest::SetUp();
        // Without a ready host nothing can be drawn, so the test stops here and prints the host's
        // own message.
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
        // The dashboard opens the Action Cycle window through this slot. TearDown replaces all the
        // slots with a default WindowSlots, so this lambda does not reach the next test.
        Windows().actionCycle = [] { ShowActionCycleDialog(); };
    }
    void TearDown() override {
        Windows() = WindowSlots{};
        WindowsTest::TearDown();
    }
    // Steps are moved into the player, which takes the open callback that starts the first window.
    void Play(std::deque<WindowStep> steps, const std::function<void()>& open) {
        testing::PlayWindowSteps(std::move(steps), open);
    }
    // Opens `show` over the dashboard, plays `steps`, closes the dashboard.
    void OverDashboard(int (*show)(), std::deque<WindowStep> steps) {
        // The first step runs on the dashboard. A zero-delay timer defers show() until the step
        // has returned to the event loop. Once show() returns, the dashboard is closed so that
        // ShowDashboard can return and the test can end. ShownWindow may give null, so the close
        // is guarded.
        steps.push_front({"Mardotel Dashboard", [show](QWidget&, const QImage&) {
                              QTimer::singleShot(0, [show] {
                                  show();
                                  if (QWidget* d = testing::ShownWindow("Mardotel Dashboard")) testing::CloseWindow(*d);
                              });
                          }});
        // The dashboard opens first, and the caller's steps follow the one pushed to the front.
        testing::PlayWindowSteps(std::move(steps), [] { EXPECT_EQ(ShowDashboard(), 0); });
    }
};

TEST_F(OffscreenWindows, ActionCycleEditorAndRecordAudio) {
    // An approved goal is not required, because the window is opened directly from the first step.
    CreateLoaded("Shot Project");
    workspace::EnsureCurrentCycleId();
    const std::string order = workspace::GetWorkOrderMdPath();
    // The work order starts as "café", CR LF, then "next line". The é is the two UTF-8 bytes C3
    // A9, so a later insert has to count it as one character.
    testing::WriteRaw(order, "caf\xc3\xa9\r\nnext line");
    // The dashboard's button waits for an approved goal; the window opens over it all the same.
    Play({{"Mardotel Dashboard", [](QWidget&, const QImage&) { QTimer::singleShot(0, [] { ShowActionCycleDialog(); }); }},
          {kActionCycleTitle,
           [](QWidget& w, const QImage& shot) {
               // These positions fit centring over a 1080x736 dashboard at 20,20. For example, x =
               // 20 + (1080 − 960) / 2 = 80 and y = 20 + (736 − 560) / 2 = 108. Each band is
               // sampled near its top-left and bottom-right corners.
               CheckShown(w, shot, "action-cycle", QRect(80, 108, 960, 560),
                          {{{14, 14}, kBlueBack},
                           {{945, 62}, kBlueBack},
                           {{14, 78}, kAmberBack},
                           {{945, 320}, kAmberBack},
                           {{14, 336}, kGreenBack},
                           {{945, 546}, kGreenBack}});
               ExpectFill(shot, w, kCycleProjectValueId, platform::MakeRgb(255, 251, 234));
               ExpectFill(shot, w, kCycleNextValueId, platform::MakeRgb(236, 248, 241));
               ExpectFill(shot, w, kCycleOpenWorkOrderId, kButtonFace);
               // The readiness value is left out of the fit check. Every other fixed text in the
               // window must fit its rectangle.
               EXPECT_EQ(testing::TextsThatDoNotFit(w, {kCycleReadinessValueId}), std::vector<std::string>{});
               // About twenty lines in a box of ten: it scrolls and takes no typing.
               auto* status = qobject_cast<QPlainTextEdit*>(testing::ControlOf(w, kCycleStatusId));
               ASSERT_NE(status, nullptr);
               // Ten lines' worth of height for about twenty lines of content, which is why the
               // scroll maximum below is positive.
               EXPECT_EQ(status->geometry(), QRect(24, 372, 900, 130));
               EXPECT_TRUE(status->isReadOnly());
               EXPECT_GT(status->verticalScrollBar()->maximum(), 0);
               // Clicking this opens the stage editor, whose title the next step waits for.
               Click(w, kCycleOpenWorkOrderId);
           }},
          {"Cycle Work Order",
           [](QWidget& w, const QImage& shot) {
               // Each rectangle again fits the same centring: 20 + (1080 − 980) / 2 = 70 and 20 +
               // (736 − 660) / 2 = 58.
               CheckShown(w, shot, "stage-editor", QRect(70, 58, 980, 660),
                          {{{14, 14}, kBlueBack},
                           {{966, 64}, kBlueBack},
                           {{14, 80}, kAmberBack},
                           {{966, 142}, kAmberBack},
                           {{14, 606}, kGreenBack},
                           {{966, 646}, kGreenBack}});
               ExpectFill(shot, w, kEditorSaveId, kButtonFace);
               // The caret after "café" and its line break.
               auto* edit = qobject_cast<QPlainTextEdit*>(testing::ControlOf(w, kEditorTextId));
               ASSERT_NE(edit, nullptr);
               QTextCursor cursor = edit->textCursor();
               // "café" fills positions 0 to 4 and the line break one more, so position 5 is the
               // start of "next line". The transcript is inserted there.
               cursor.setPosition(5);
               edit->setTextCursor(cursor);
               // Transcribe opens Record Audio over the editor, and recording inserts at the caret
               // set above.
               Click(w, kEditorTranscribeId);
           }},
          {kRecordAudioTitle,
           [](QWidget& w, const QImage& shot) {
               // A small window centred the same way: 20 + (1080 − 420) / 2 = 350.
               CheckShown(w, shot, "record-audio", QRect(350, 311, 420, 154),
                          {{{2, 2}, kBlueBack}, {{2, 42}, kAmberBack}, {{2, 68}, kGreenBack}});
               ExpectFill(shot, w, kRecordStopId, platform::MakeRgb(255, 226, 210));
               ExpectFill(shot, w, kRecordPauseId, kButtonFace);
               // Stop ends the recording. The transcript reaches the editor only later, so this
               // step cannot check it.
               Click(w, kRecordStopId);
               // The windows below stay shown, so the rest waits on what
               // changes: the transcript comes once the request returned,
               // then each window goes before the one below it closes.
               QWidget* dashboard = testing::ShownWindow("Mardotel Dashboard");
               // The poll timer is parented to the dashboard, so it is deleted with the dashboard.
               // It ticks every 20 ms until stage 2 stops it.
               auto* poll = new QTimer(dashboard);
               // `stage` moves through three states. At 0, it waits for the transcript, saves a
               // shot and saves and closes the editor. At 1, once the editor is gone, it closes
               // the cycle window. At 2, once that window is gone, it stops and closes the
               // dashboard. A tick whose condition does not hold does nothing, so windows close
               // top-down.
               QObject::connect(poll, &QTimer::timeout, dashboard, [dashboard, poll, stage = 0]() mutable {
                   QWidget* editor = testing::ShownWindow("Cycle Work Order");
                   QWidget* cycleWindow = testing::ShownWindow(kActionCycleTitle);
                   if (stage == 0 && editor != nullptr) {
                       auto* edit = qobject_cast<QPlainTextEdit*>(testing::ControlOf(*editor, kEditorTextId));
                       // The editor stays open without the transcript, so each tick returns here
                       // until "heard" appears.
                       if (edit->toPlainText().indexOf("heard") < 0) return;
                       // The shot is repainted now, because the step's own image was taken before
                       // the transcript arrived.
                       testing::SaveShotWithLayout(testing::Painted(*editor), testing::ControlsOf(*editor),
                                                   QPoint(0, 0), "offscreen", "stage-editor-transcript");
                       Click(*editor, kEditorSaveCloseId);
                       stage = 1;
                   } else if (stage == 1 && editor == nullptr && cycleWindow != nullptr) {
                       Click(*cycleWindow, kCycleCloseId);
                       stage = 2;
                   } else if (stage == 2 && cycleWindow == nullptr) {
                       // Stopping first means no tick runs against a dashboard that is being
                       // closed.
                       poll->stop();
                       Close(*dashboard);
                   }
               });
               poll->start(20);
           }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
    // Read after ShowDashboard has returned, so the editor's Save & Close has written the file.
    const std::string text = workspace::ReadTextFile(order);
    // rfind with position 0 tests for a prefix. The transcript follows the CR LF, so the caret at
    // position 5 mapped to byte 7 in the file.
    EXPECT_EQ(text.rfind("caf\xc3\xa9\r\nheard mardotel_dictate_", 0), 0u) << text;
    // "next line" is 9 characters, so this checks that the original second line still ends the
    // file after the insert.
    EXPECT_EQ(text.substr(text.size() - 9), "next line");
}


TEST_F(OffscreenWindows, GoalDefinition) {
    CreateLoaded("Shot Project");
    // OverDashboard supplies the dashboard step, so only the dialog's own step is listed here.
    OverDashboard(ShowGoalDefinitionDialog,
                  {{kGoalDefinitionTitle, [](QWidget& w, const QImage& shot) {
                        CheckShown(w, shot, "goal-definition", QRect(110, 198, 900, 380),
                                   {{{14, 14}, kBlueBack},
                                    {{885, 62}, kBlueBack},
                                    {{14, 78}, kAmberBack},
                                    {{885, 258}, kAmberBack},
                                    {{14, 274}, kGreenBack},
                                    {{885, 366}, kGreenBack}});
                        // The table gives every control's exact rectangle, and the count check in
                        // ExpectLayout also rules out extra controls.
                        ExpectLayout(w, testing::GoalDefinitionLayout(), "goal-definition");
                        ExpectFill(shot, w, kGoalDefEditRawId, kButtonFace);
                        ExpectFill(shot, w, kGoalDefCloseId, kButtonFace);
                        // This text control has no face of its own, so the amber band shows
                        // through it.
                        ExpectFill(shot, w, kGoalDefRunAiTextId, kAmberBack);
                        // "Open Approved" lies over the end of the Approve
                        // description and 4 pixels into the next line: drawn
                        // above both, whole, and it takes the clicks there.
                        for (const QPoint& p : {QPoint(700, 232), QPoint(856, 222), QPoint(776, 246)}) {
                            // childAt returns the topmost child under the point, so a match proves
                            // the button is stacked above both descriptions.
                            EXPECT_EQ(w.childAt(p), testing::ControlOf(w, kGoalDefOpenApprovedId)) << p.x() << "," << p.y();
                            // The button face colour at the same points shows that it is drawn
                            // whole, not clipped by the label painted over it.
                            EXPECT_EQ(PixelMismatch(shot, p.x(), p.y(), kButtonFace), "") << p.x() << "," << p.y();
                        }
                        // The description's text left of the button still shows.
                        EXPECT_EQ(w.childAt(QPoint(600, 232)), testing::ControlOf(w, kGoalDefApproveTextId));
                        // The last description is 14 pixels high by the layout; every other fixed text fits.
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kGoalDefHintId, kGoalDefStatusId,
                                                                 kGoalDefOpenApprovedTextId}),
                                  std::vector<std::string>{});
                        // The status box must scroll, be read-only and use the bottom band's
                        // colours.
                        ExpectScrollingStatus(w, kGoalDefStatusId);
                        // Closing this window lets show() return, and OverDashboard's timer lambda
                        // then closes the dashboard.
                        testing::CloseWindow(w);
                    }}});
}

TEST_F(OffscreenWindows, GoalElaboration) {
    CreateLoaded("Shot Project");
    OverDashboard(ShowGoalElaborationDialog,
                  {{kGoalElaborationTitle, [](QWidget& w, const QImage& shot) {
                        CheckShown(w, shot, "goal-elaboration", QRect(110, 202, 900, 372),
                                   {{{14, 14}, kBlueBack},
                                    {{885, 62}, kBlueBack},
                                    {{14, 78}, kAmberBack},
                                    {{885, 254}, kAmberBack},
                                    {{14, 270}, kGreenBack},
                                    {{885, 358}, kGreenBack}});
                        // The same exact-rectangle check as Goal Definition, against this window's
                        // table.
                        ExpectLayout(w, testing::GoalElaborationLayout(), "goal-elaboration");
                        ExpectFill(shot, w, kGoalElabApproveId, kButtonFace);
                        ExpectFill(shot, w, kGoalElabOpenApprovedTextId, kAmberBack);
                        // Here the Approve Dossier description's text ends
                        // before the button its rectangle reaches under, and
                        // the line below starts under the button's bottom.
                        const QRect button = testing::ControlOf(w, kGoalElabOpenApprovedId)->geometry();
                        // The text's width is measured with the label's own font metrics, so the
                        // result follows the font the offscreen host uses.
                        auto* approve = qobject_cast<QLabel*>(testing::ControlOf(w, kGoalElabApproveTextId));
                        ASSERT_NE(approve, nullptr);
                        // The text's end, measured from its fixed start, must lie left of the
                        // button, so no character is hidden under it.
                        EXPECT_LT(178 + approve->fontMetrics().horizontalAdvance(approve->text()), button.left());
                        // The line below must not share any pixel with the button.
                        EXPECT_FALSE(testing::ControlOf(w, kGoalElabOpenApprovedTextId)->geometry().intersects(button));
                        // A point inside the button still reaches the button and not the
                        // description under it.
                        EXPECT_EQ(w.childAt(QPoint(700, 190)), testing::ControlOf(w, kGoalElabOpenApprovedId));
                        ExpectScrollingStatus(w, kGoalElabStatusId);
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kGoalElabHintId, kGoalElabStatusId,
                                                                 kGoalElabOpenApprovedTextId}),
                                  std::vector<std::string>{});
                        testing::CloseWindow(w);
                    }}});
}

TEST_F(OffscreenWindows, LogsStatus) {
    CreateLoaded("Shot Project");
    // A current cycle id gives the cycle rows something to show.
    workspace::EnsureCurrentCycleId();
    OverDashboard(ShowLogsStatusDialog,
                  {{kLogsStatusTitle, [](QWidget& w, const QImage& shot) {
                        // Four bands this time: the taupe row between amber and green holds the
                        // button strip checked below.
                        CheckShown(w, shot, "logs-status", QRect(130, 118, 860, 540),
                                   {{{14, 14}, kBlueBack},
                                    {{845, 68}, kBlueBack},
                                    {{14, 88}, kAmberBack},
                                    {{845, 406}, kAmberBack},
                                    {{14, 426}, kTaupeBack},
                                    {{845, 466}, kTaupeBack},
                                    {{14, 486}, kGreenBack},
                                    {{845, 526}, kGreenBack}});
                        // The buttons in their left-to-right order.
                        const int buttons[] = {kLogsAppLogId, kLogsBuildId,     kLogsProjectLogsId, kLogsLatestRunId,
                                               kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId,    kLogsCloseId};
                        // Starting at -1 lets the first button begin at x = 0. Each later button
                        // must begin right of the previous right() edge, so the buttons are in
                        // order and do not overlap.
                        int left = -1;
                        for (int id : buttons) {
                            const QRect r = testing::ControlOf(w, id)->geometry();
                            EXPECT_GT(r.left(), left) << id;
                            // All the buttons lie within the taupe band's strip.
                            EXPECT_TRUE(QRect(12, 424, 836, 44).contains(r)) << id;
                            left = r.right();
                        }
                        ExpectFill(shot, w, kLogsCloseId, kButtonFace);
                        ExpectFill(shot, w, kLogsGoalGateAreaId, kAmberBack);
                        // Area ids are consecutive from kLogsProjectAreaId, one per row. Each
                        // row's caption must start at the same top as its area.
                        for (int row = 0; row < 6; ++row) {
                            EXPECT_TRUE(QRect(12, 86, 836, 322).contains(
                                testing::ControlOf(w, kLogsProjectAreaId + row)->geometry()))
                                << row;
                            EXPECT_EQ(testing::ControlOf(w, LogsCaptionId(row))->geometry().top(),
                                      testing::ControlOf(w, kLogsProjectAreaId + row)->geometry().top());
                        }
                        // About thirty lines in a box of eight: it scrolls, read-only, on amber.
                        auto* trust = qobject_cast<QPlainTextEdit*>(testing::ControlOf(w, kLogsTrustAreaId));
                        ASSERT_NE(trust, nullptr);
                        EXPECT_TRUE(trust->isReadOnly());
                        EXPECT_GT(trust->verticalScrollBar()->maximum(), 0);
                        // The evidence line is present even though it may be scrolled out of view.
                        EXPECT_NE(trust->toPlainText().indexOf("Evidence: "), -1);
                        EXPECT_EQ(trust->palette().color(QPalette::Base).rgb() & 0xFFFFFF, kAmberBack);
                        EXPECT_EQ(trust->palette().color(QPalette::Text).rgb() & 0xFFFFFF, kAmberText);
                        // These run-time areas and the status are left out of the fit check. All
                        // other fixed captions must fit.
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kLogsProjectAreaId, kLogsLatestRunAreaId,
                                                                 kLogsGoalGateAreaId, kLogsElaborationGateAreaId,
                                                                 kLogsCycleVerdictAreaId, kLogsStatusId}),
                                  std::vector<std::string>{});
                        testing::CloseWindow(w);
                    }}});
}

}  // namespace
}  // namespace mardotel::gui
