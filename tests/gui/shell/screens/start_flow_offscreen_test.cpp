// The start flow drawn by the Qt host on the offscreen platform: a real
// press on the selection dialog starts the task inside the label-button's
// rectangle (its far corner included) and not one pixel beyond; the task
// dialog and Quick Start open from it in turn; Quick Start shows only the
// current step's controls; every fixed text fits its control. One PNG per
// window in screenshots/offscreen/.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../offscreen_host.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/quick_start.h"
#include "gui/shell/task_dialogs.h"
#include "gui/shell/task_selection.h"
#include "offscreen_steps.h"
#include "support/lifecycle_fixture.h"
#include "window_shots.h"
#include "workspace/app_settings.h"

namespace mardotel::gui {
namespace {

using testing::WindowStep;

class StartFlowOffscreen : public testing::LifecycleTest {
protected:
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
        workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
    }
    void TearDown() override {
        LaunchRequest() = ProjectLaunchRequest{};
        ResetQuickStartState();
        LifecycleTest::TearDown();
    }
};

void Press(QWidget& window, QPoint at) {
    window.activateWindow();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
}
void Release(QWidget& window, QPoint at) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at); }

void SetText(QWidget& window, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(testing::ControlOf(window, id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

// The far corner of "Start Task" (134, 442) lies outside the label itself,
// on the band below it: the press still counts. One pixel to the right it
// does not, and the dialog stays until its close box.
TEST_F(StartFlowOffscreen, APressStartsInsideTheRectangleOnly) {
    struct Row {
        QPoint at;
        int result;
    };
    for (const Row& row : {Row{{134, 442}, 1}, Row{{135, 420}, 0}}) {
        int result = -1;
        std::string key;
        testing::PlayWindowSteps({{kTaskSelectionTitle,
                                   [&row](QWidget& w, const QImage&) {
                                       Press(w, row.at);
                                       // A few ticks of the poll with the button held.
                                       QTest::qWait(200);
                                       Release(w, row.at);
                                       if (row.result == 0) testing::CloseWindow(w);
                                   }}},
                                 [&] { result = ShowTaskSelectionDialog(key); });
        EXPECT_EQ(result, row.result) << row.at.x() << "," << row.at.y();
        EXPECT_EQ(key, row.result == 1 ? "WRITE_BOOK" : "");
    }
}

// Selection, the book dialog and Quick Start, each opened from the one
// before it; Quick Start on step 3, then Back to 2 and 1.
TEST_F(StartFlowOffscreen, TheFlowWindowsAndTheirSteps) {
    const auto stepControls = [](QWidget& w) {
        std::vector<int> shown;
        for (int id : {kQsProviderListId, kQsFolderEditId, kQsNewFolderId, kQsGoalEditId, kQsTranscribeId,
                       kQsAdoptCheckId})
            if (testing::ControlOf(w, id)->isVisible()) shown.push_back(id);
        return shown;
    };
    int result = -1;
    testing::PlayWindowSteps(
        {{kTaskSelectionTitle,
          [](QWidget& w, const QImage& shot) {
              testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen", "task-selection");
              EXPECT_EQ(w.geometry(), QRect(20, 20, 720, 500));
              EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{});
              EXPECT_EQ(testing::PixelMismatch(shot, 300, 480, kButtonFace), "");
              Press(w, {30, 430});
              Release(w, {30, 430});
          }},
         {"New Book Project",
          [](QWidget& w, const QImage& shot) {
              testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen", "task-book");
              EXPECT_EQ(w.geometry(), QRect(640, 370, 640, 340));
              SetText(w, TaskFieldId(kRoleTitle), "Tide");
              SetText(w, TaskFieldId(kRoleAuthor), "Ann");
              testing::ClickControl(w, kTaskDialogActionId);
          }},
         {kQuickStartTitle,
          [&](QWidget& w, const QImage& shot) {
              testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen", "quick-start-3");
              EXPECT_EQ(w.geometry(), QRect(40, 40, 720, 520));
              EXPECT_EQ(testing::TextsThatDoNotFit(w, {kQsFooterTitleId, kQsFooterHintId, kQsGoalStatusId}),
                        std::vector<std::string>{});
              EXPECT_EQ(stepControls(w), (std::vector<int>{kQsGoalEditId, kQsTranscribeId, kQsAdoptCheckId}));
              QTest::mouseClick(testing::ControlOf(w, kQsBackId), Qt::LeftButton);
              EXPECT_EQ(stepControls(w), (std::vector<int>{kQsFolderEditId, kQsNewFolderId}));
              EXPECT_EQ(testing::TextsThatDoNotFit(w, {kQsFooterTitleId, kQsFooterHintId, kQsFolderStatusId}),
                        std::vector<std::string>{});
              QTest::mouseClick(testing::ControlOf(w, kQsBackId), Qt::LeftButton);
              EXPECT_EQ(stepControls(w), (std::vector<int>{kQsProviderListId}));
              EXPECT_FALSE(testing::ControlOf(w, kQsBackId)->isEnabled());
              EXPECT_EQ(testing::TextsThatDoNotFit(w, {kQsFooterTitleId, kQsFooterHintId, kQsProviderStatusId}),
                        std::vector<std::string>{});
              testing::ClickControl(w, kQsCancelId);
          }}},
        [&] { result = RunTaskSelectionWizard(); });
    EXPECT_EQ(result, 1);
}

// The nine task dialogs: placed in the middle of the screen, every caption
// and button text inside its control.
TEST_F(StartFlowOffscreen, EveryTaskDialogFits) {
    const std::vector<std::pair<std::string, std::string>> dialogs = {
        {"WRITE_BOOK", "New Book Project"},
        {"EXISTING_CODE", "Adopt Existing Code Project"},
        {"NEW_CODE_PLAN", "New Code from Existing Plan"},
        {"PLAN_THEN_CODE", "Create Plan, Then Code"},
        {"PROMPT_DISCOVERY", "Develop from Prompt"},
        {"FILE_SET", "Work on a Set of Files"},
        {"BUG_FIX", "Fix a Bug"},
        {"ADD_TESTS", "Add Tests"},
        {"WRITE_DOCS", "Write Documentation"},
    };
    for (const auto& [key, title] : dialogs) {
        testing::PlayWindowSteps({{title,
                                   [&key](QWidget& w, const QImage& shot) {
                                       testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0),
                                                                   "offscreen", "task-" + key);
                                       EXPECT_EQ(w.geometry().left(), 640) << key;
                                       EXPECT_EQ(testing::TextsThatDoNotFit(w), std::vector<std::string>{}) << key;
                                       testing::ClickControl(w, kTaskDialogCancelId);
                                   }}},
                                 [&key] { EXPECT_EQ(OpenTaskDialog(key), 0); });
    }
}

}  // namespace
}  // namespace mardotel::gui
