// The Goal Definition, Goal Elaboration and Logs / Status windows drawn by
// the Qt host on the offscreen platform over the dashboard at 20,20: where
// each goes, every control's rectangle, the bands and faces in the palette's
// colours, "Open Approved" drawn whole above the description it overlaps,
// and the Trust / Artifacts box that scrolls. One PNG each (with its -layout
// twin) in screenshots/offscreen/.
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../../shell/offscreen_host.h"
#include "../windows_fixture.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/goal_windows.h"
#include "gui/windows/logs_status_window.h"
#include "goal_layouts.h"
#include "offscreen_steps.h"
#include "window_shots.h"
#include "workspace/app_folders.h"
#include "workspace/cycle_record.h"

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;
using testing::WindowStep;

// Fails, tagged with `name`, when the window holds a different number of controls than `layout`
// lists, then checks each listed control's geometry exactly; a listed id with no control stops the
// test.
void ExpectLayout(QWidget& window, const std::vector<testing::ShotControl>& layout, const std::string& name) {
    EXPECT_EQ(testing::ControlsOf(window).size(), layout.size()) << name;
    for (const testing::ShotControl& p : layout) {
        QWidget* control = testing::ControlOf(window, p.id);
        ASSERT_NE(control, nullptr) << name << " " << p.id;
        EXPECT_EQ(control->geometry(), p.rect) << name << " " << p.id;
    }
}

// Right of any text, half-way down.
void ExpectFill(const QImage& shot, QWidget& window, int id, platform::Rgb colour) {
    // Samples 4 pixels left of the right edge at half height; for the Goal Definition Close button
    // at 782,332 sized 88 by 24 that is x 869 - 4 = 865 and y 332 + 12 = 344.
    const QRect r = testing::ControlOf(window, id)->geometry();
    EXPECT_EQ(PixelMismatch(shot, r.right() - 4, r.top() + r.height() / 2, colour), "") << "control " << id;
}

void CheckShown(QWidget& window, const QImage& shot, const std::string& name, const QRect& placed,
                const std::vector<std::pair<QPoint, platform::Rgb>>& pixels) {
    // The screenshot and its layout twin are written before any check, so they exist even when a
    // check below fails.
    testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    EXPECT_EQ(window.geometry(), placed) << name;
    // PixelMismatch returns an empty string when the sampled pixel has the expected colour; the
    // message names the window and point.
    for (const auto& [point, colour] : pixels)
        EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << name << " " << point.x() << "," << point.y();
}

// Block, empty line and closing text are five lines in a box of three: the
// status scrolls, read-only, in the bottom band's colours.
void ExpectScrollingStatus(QWidget& window, int id) {
    // The status control must be a QPlainTextEdit; otherwise the cast yields null and the helper
    // stops here.
    auto* status = qobject_cast<QPlainTextEdit*>(testing::ControlOf(window, id));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isReadOnly());
    // A scroll bar maximum above 0 means the text is taller than the box.
    EXPECT_GT(status->verticalScrollBar()->maximum(), 0);
    // Masking with 0xFFFFFF drops the alpha byte of the QRgb, so the value compares with the
    // palette constant.
    EXPECT_EQ(status->palette().color(QPalette::Base).rgb() & 0xFFFFFF, kGreenBack);
    EXPECT_EQ(status->palette().color(QPalette::Text).rgb() & 0xFFFFFF, kGreenText);
}

class GoalAndLogsShots : public testing::WindowsTest {
protected:
    // Building the shared host once for the suite lets every test reuse the same offscreen
    // platform.
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        WindowsTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        // Dialogs opened during the test go through the shared offscreen host.
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
    }
    // Opens `show` over the dashboard, plays `steps`, closes the dashboard.
    void OverDashboard(int (*show)(), std::deque<WindowStep> steps) {
        // The dashboard's step posts the call, so that step returns before `show` runs; the
        // dashboard is closed only once `show` has returned.
        steps.push_front({"Mardotel Dashboard", [show](QWidget&, const QImage&) {
                              QTimer::singleShot(0, [show] {
                                  show();
                                  if (QWidget* d = testing::ShownWindow("Mardotel Dashboard")) testing::CloseWindow(*d);
                              });
                          }});
        // The dashboard itself is the outer window, and it must end with 0 once every step has
        // been played.
        testing::PlayWindowSteps(std::move(steps), [] { EXPECT_EQ(ShowDashboard(), 0); });
    }
};

TEST_F(GoalAndLogsShots, GoalDefinition) {
    CreateLoaded("Shot Project");
    OverDashboard(ShowGoalDefinitionDialog,
                  {{kGoalDefinitionTitle, [](QWidget& w, const QImage& shot) {
                        // The window sits at 110,198 sized 900 by 380; the six points sample the
                        // top, middle and bottom bands near their left and right ends.
                        CheckShown(w, shot, "goal-definition", QRect(110, 198, 900, 380),
                                   {{{14, 14}, kBlueBack},
                                    {{885, 62}, kBlueBack},
                                    {{14, 78}, kAmberBack},
                                    {{885, 258}, kAmberBack},
                                    {{14, 274}, kGreenBack},
                                    {{885, 366}, kGreenBack}});
                        // Every control must match the shared table that the real-X-server shots
                        // also outline.
                        ExpectLayout(w, testing::GoalDefinitionLayout(), "goal-definition");
                        ExpectFill(shot, w, kGoalDefEditRawId, kButtonFace);
                        ExpectFill(shot, w, kGoalDefCloseId, kButtonFace);
                        // The Run AI description is sampled right of its text, where only the
                        // amber band should show.
                        ExpectFill(shot, w, kGoalDefRunAiTextId, kAmberBack);
                        // "Open Approved" lies over the end of the Approve
                        // description and 4 pixels into the next line: drawn
                        // above both, whole, and it takes the clicks there.
                        for (const QPoint& p : {QPoint(700, 232), QPoint(856, 222), QPoint(776, 246)}) {
                            EXPECT_EQ(w.childAt(p), testing::ControlOf(w, kGoalDefOpenApprovedId)) << p.x() << "," << p.y();
                            EXPECT_EQ(PixelMismatch(shot, p.x(), p.y(), kButtonFace), "") << p.x() << "," << p.y();
                        }
                        // The description's text left of the button still shows.
                        EXPECT_EQ(w.childAt(QPoint(600, 232)), testing::ControlOf(w, kGoalDefApproveTextId));
                        // The last description is 14 pixels high by the layout; every other fixed text fits.
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kGoalDefHintId, kGoalDefStatusId,
                                                                 kGoalDefOpenApprovedTextId}),
                                  std::vector<std::string>{});
                        // The Definition status must scroll, be read-only and use the bottom
                        // band's colours.
                        ExpectScrollingStatus(w, kGoalDefStatusId);
                        testing::CloseWindow(w);
                    }}});
}

TEST_F(GoalAndLogsShots, GoalElaboration) {
    CreateLoaded("Shot Project");
    OverDashboard(ShowGoalElaborationDialog,
                  {{kGoalElaborationTitle, [](QWidget& w, const QImage& shot) {
                        // Elaboration is 8 pixels shorter than Definition, 372 against 380, and is
                        // placed 4 pixels lower, so both are centred on the same line.
                        CheckShown(w, shot, "goal-elaboration", QRect(110, 202, 900, 372),
                                   {{{14, 14}, kBlueBack},
                                    {{885, 62}, kBlueBack},
                                    {{14, 78}, kAmberBack},
                                    {{885, 254}, kAmberBack},
                                    {{14, 270}, kGreenBack},
                                    {{885, 358}, kGreenBack}});
                        ExpectLayout(w, testing::GoalElaborationLayout(), "goal-elaboration");
                        ExpectFill(shot, w, kGoalElabApproveId, kButtonFace);
                        ExpectFill(shot, w, kGoalElabOpenApprovedTextId, kAmberBack);
                        // Here the Approve Dossier description's text ends
                        // before the button its rectangle reaches under, and
                        // the line below starts under the button's bottom.
                        const QRect button = testing::ControlOf(w, kGoalElabOpenApprovedId)->geometry();
                        auto* approve = qobject_cast<QLabel*>(testing::ControlOf(w, kGoalElabApproveTextId));
                        ASSERT_NE(approve, nullptr);
                        // The label starts at x 178, so 178 plus the text's advance is where its
                        // ink ends; it must stop before the button's left edge, 694 in the layout.
                        EXPECT_LT(178 + approve->fontMetrics().horizontalAdvance(approve->text()), button.left());
                        // The next description starts at y 210, below the button's rows 176..205,
                        // so the two do not meet.
                        EXPECT_FALSE(testing::ControlOf(w, kGoalElabOpenApprovedTextId)->geometry().intersects(button));
                        // 700,190 lies inside the button and the Approve description's rectangle,
                        // and the button must take it.
                        EXPECT_EQ(w.childAt(QPoint(700, 190)), testing::ControlOf(w, kGoalElabOpenApprovedId));
                        ExpectScrollingStatus(w, kGoalElabStatusId);
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kGoalElabHintId, kGoalElabStatusId,
                                                                 kGoalElabOpenApprovedTextId}),
                                  std::vector<std::string>{});
                        testing::CloseWindow(w);
                    }}});
}

// With the cycle id made first, the Logs / Status window opens with a current cycle to report on.
TEST_F(GoalAndLogsShots, LogsStatus) {
    CreateLoaded("Shot Project");
    workspace::EnsureCurrentCycleId();
    OverDashboard(ShowLogsStatusDialog,
                  {{kLogsStatusTitle, [](QWidget& w, const QImage& shot) {
                        // Four bands are sampled here, a taupe one between amber and green, near
                        // both ends of each.
                        CheckShown(w, shot, "logs-status", QRect(130, 118, 860, 540),
                                   {{{14, 14}, kBlueBack},
                                    {{845, 68}, kBlueBack},
                                    {{14, 88}, kAmberBack},
                                    {{845, 406}, kAmberBack},
                                    {{14, 426}, kTaupeBack},
                                    {{845, 466}, kTaupeBack},
                                    {{14, 486}, kGreenBack},
                                    {{845, 526}, kGreenBack}});
                        const int buttons[] = {kLogsAppLogId, kLogsBuildId,     kLogsProjectLogsId, kLogsLatestRunId,
                                               kLogsCyclesId, kLogsExecutionId, kLogsEvidenceId,    kLogsCloseId};
                        // Starting at -1 lets the first button sit at any left edge; each
                        // following button must start right of the previous one's right edge,
                        // which keeps the row left to right with no overlap.
                        int left = -1;
                        for (int id : buttons) {
                            const QRect r = testing::ControlOf(w, id)->geometry();
                            EXPECT_GT(r.left(), left) << id;
                            // Every button must lie wholly inside the taupe band's rectangle,
                            // 12,424 sized 836 by 44.
                            EXPECT_TRUE(QRect(12, 424, 836, 44).contains(r)) << id;
                            left = r.right();
                        }
                        ExpectFill(shot, w, kLogsCloseId, kButtonFace);
                        ExpectFill(shot, w, kLogsGoalGateAreaId, kAmberBack);
                        // The six area ids are taken as consecutive from kLogsProjectAreaId; each
                        // area must lie in the amber band and start level with its caption.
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
                        // The text must contain an "Evidence: " line.
                        EXPECT_NE(trust->toPlainText().indexOf("Evidence: "), -1);
                        EXPECT_EQ(trust->palette().color(QPalette::Base).rgb() & 0xFFFFFF, kAmberBack);
                        EXPECT_EQ(trust->palette().color(QPalette::Text).rgb() & 0xFFFFFF, kAmberText);
                        // The listed areas and the status are left out of the fit check; every
                        // other fixed text must fit.
                        EXPECT_EQ(testing::TextsThatDoNotFit(w, {kLogsProjectAreaId, kLogsLatestRunAreaId,
                                                                 kLogsGoalGateAreaId, kLogsElaborationGateAreaId,
                                                                 kLogsCycleVerdictAreaId, kLogsStatusId}),
                                  std::vector<std::string>{});
                        // Closing the window ends its step, and the dashboard is then closed by
                        // the step added in OverDashboard.
                        testing::CloseWindow(w);
                    }}});
}

}  // namespace
}  // namespace mardotel::gui
