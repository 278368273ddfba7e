// The Batch Lab window and its "Batch Extensions" dialog drawn by the Qt
// host on the offscreen platform: a list selection refreshes the details
// while typing and a combo choice do not; a model filter of 200 items runs
// on the worker thread against the loopback double while the wait dialog
// shows; and the shots (empty, with items and a FAILED item selected, the
// Extensions dialog), each checked for its client size, its panels'
// colours, every control inside its panel, no two inputs on top of each
// other and captions that fit. PNGs with their -layout twins in
// screenshots/offscreen/.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "../../shell/offscreen_host.h"
#include "../batch_lab_fixture.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/batch_extensions_dialog.h"
#include "gui/windows/batch_lab_window.h"
#include "offscreen_steps.h"
#include "window_shots.h"

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;
namespace bl = mardotel::batch_lab;

using Step = testing::FoundStep;

// The window and its wait dialogs share the title; the width tells them apart.
QWidget* Shown(const char* title, int width) {
    // The first visible top-level widget with both this title and this width is returned; the lab
    // window is 1240 wide and its wait dialog 400, and the two share a title.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle().toStdString() == title && widget->width() == width)
            return widget;
    return nullptr;
}
QWidget* LabWindow() { return Shown(kBatchLabTitle, 1240); }
QWidget* WaitDialog() { return Shown(kBatchLabTitle, 400); }
// The lab window counts only once no wait dialog is visible, so a step that waits on it runs after
// the wait dialog has closed.
QWidget* LabWindowAlone() { return WaitDialog() == nullptr ? LabWindow() : nullptr; }
QWidget* ExtensionsDialog() { return Shown(kBatchExtensionsTitle, 720); }

void Play(std::deque<Step> steps, const std::function<void()>& open) {
    testing::PlayFoundSteps(std::move(steps), open);
}

template <typename T>
T* Control(QWidget& window, int id) {
    // qobject_cast gives null both when the id is missing and when the control is not a T; either
    // case is recorded as a failure naming the id.
    auto* control = qobject_cast<T*>(testing::ControlOf(window, id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// The panels by their place in the client area (the band across the top).
struct Panel {
    int id;
    QRect rect;
    platform::Rgb back;
};

// Every control inside its panel (by the panel's id range), every visible
// input apart from the others, the client area as asked, the panels' own
// colour at a corner no control covers, and fixed captions that fit.
void CheckLayout(QWidget& window, const QImage& shot, const std::string& name, QSize client,
                 const std::vector<Panel>& panels, const std::function<int(int)>& panelOf,
                 const std::vector<int>& runTimeTexts) {
    // The shot and its layout twin are saved before any check, so a failing layout still leaves
    // both images behind.
    testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    EXPECT_EQ(shot.size(), client) << name;
    std::map<int, QRect> panelRects;
    for (const Panel& panel : panels) {
        panelRects[panel.id] = panel.rect;
        // The sample is taken 2 px in from the corner; an empty string from PixelMismatch means
        // the pixel matched.
        EXPECT_EQ(PixelMismatch(shot, panel.rect.left() + 2, panel.rect.top() + 2, panel.back), "")
            << name << " panel " << panel.id;
    }
    std::vector<testing::ShotControl> inputs;
    for (const testing::ShotControl& control : testing::ControlsOf(window)) {
        // A control that is itself a panel must sit exactly at its expected rect, and it is left
        // out of the containment and overlap checks.
        if (panelRects.count(control.id) != 0) {
            EXPECT_EQ(control.rect, panelRects[control.id]) << name << " panel " << control.id;
            continue;
        }
        // If panelOf returns 0 or an id that is not in the list, the ASSERT fails and this
        // function returns early, which skips the overlap and fit checks.
        const int panel = panelOf(control.id);
        ASSERT_EQ(panelRects.count(panel), 1u) << name << " control " << control.id;
        EXPECT_TRUE(panelRects[panel].contains(control.rect)) << name << " control " << control.id << " outside "
                                                              << panel;
        const QWidget* widget = testing::ControlOf(window, control.id);
        // Only visible controls that are not labels take part in the overlap check, so a caption
        // may overlap another control without failing.
        if (widget->isVisible() && qobject_cast<const QLabel*>(widget) == nullptr) inputs.push_back(control);
    }
    // Every pair is compared once; for example, 4 inputs give 6 comparisons.
    for (std::size_t a = 0; a < inputs.size(); ++a)
        for (std::size_t b = a + 1; b < inputs.size(); ++b)
            EXPECT_FALSE(inputs[a].rect.intersects(inputs[b].rect))
                << name << " " << inputs[a].id << " overlaps " << inputs[b].id;
    EXPECT_EQ(testing::TextsThatDoNotFit(window, runTimeTexts), std::vector<std::string>{}) << name;
}

// A control 100 px wide at x=20 has right()=119, so the fill is sampled at x=115, halfway down the
// control.
void ExpectFill(const QImage& shot, QWidget& window, int id, platform::Rgb colour) {
    const QRect r = testing::ControlOf(window, id)->geometry();
    EXPECT_EQ(PixelMismatch(shot, r.right() - 4, r.top() + r.height() / 2, colour), "") << "control " << id;
}

// This is built once and returned by reference. The left column ends at 12+588=600 and the right
// column starts at 612. Going down, 66+170+12=248, 248+214+12=474, and 474+238=712, the same
// bottom as the right column's 364+348.
const std::vector<Panel>& LabPanels() {
    static const std::vector<Panel> panels = {
        {kBatchBandId, QRect(0, 0, 1240, 54), platform::MakeRgb(209, 236, 236)},
        {kBatchSourcePanelId, QRect(12, 66, 588, 170), platform::MakeRgb(245, 238, 223)},
        {kBatchFilterPanelId, QRect(12, 248, 588, 214), platform::MakeRgb(247, 230, 191)},
        {kBatchRunPanelId, QRect(12, 474, 588, 238), platform::MakeRgb(221, 241, 229)},
        {kBatchListPanelId, QRect(612, 66, 616, 286), platform::MakeRgb(245, 238, 223)},
        {kBatchStatusPanelId, QRect(612, 364, 616, 348), platform::MakeRgb(227, 236, 245)},
    };
    return panels;
}

// Each panel owns a contiguous range of ids; any id outside every range maps to 0, which fails
// CheckLayout's ASSERT.
int LabPanelOf(int id) {
    if (id == kBatchTitleId || id == kBatchDescriptionId) return kBatchBandId;
    if (id >= kBatchSourceHeadingId && id <= kBatchCreateListId) return kBatchSourcePanelId;
    if (id >= kBatchListHeadingId && id <= kBatchItemListId) return kBatchListPanelId;
    if (id >= kBatchFilterHeadingId && id <= kBatchMarkReviewId) return kBatchFilterPanelId;
    if (id >= kBatchRunHeadingId && id <= kBatchOpenOutputId) return kBatchRunPanelId;
    if (id >= kBatchStatusHeadingId && id <= kBatchCloseId) return kBatchStatusPanelId;
    return 0;
}

void CheckLabWindow(QWidget& window, const QImage& shot, const std::string& name) {
    CheckLayout(window, shot, name, QSize(1240, 760), LabPanels(), LabPanelOf,
                {kBatchTitleId, kBatchRawCountId, kBatchActiveCountId, kBatchCountsId});
    // Unlike the shot, the geometry is in screen coordinates, so this also fixes where the window
    // opens.
    EXPECT_EQ(window.geometry(), QRect(340, 160, 1240, 760)) << name;
    ExpectFill(shot, window, kBatchPickFolderId, platform::MakeRgb(236, 226, 190));
    ExpectFill(shot, window, kBatchMarkKeepId, platform::MakeRgb(242, 217, 162));
    ExpectFill(shot, window, kBatchRunPendingId, platform::MakeRgb(210, 235, 216));
    ExpectFill(shot, window, kBatchCloseId, platform::MakeRgb(210, 235, 216));
    // Above the path, inside the frame.
    const QRect folder = testing::ControlOf(window, kBatchSourceFolderId)->geometry();
    // The sample is taken 3 px below the top of the folder control, near its right end, so it
    // lands on the frame's fill and not on the path text.
    EXPECT_EQ(PixelMismatch(shot, folder.right() - 4, folder.top() + 3, platform::MakeRgb(253, 250, 244)), "");
    // The status line's first row holds text; its lower half is bare box.
    const QRect status = testing::ControlOf(window, kBatchStatusLineId)->geometry();
    // The sample is taken 200 px in and 6 px above the bottom, where the status box holds no text.
    EXPECT_EQ(PixelMismatch(shot, status.left() + 200, status.bottom() - 6, platform::MakeRgb(242, 246, 250)), "");
    EXPECT_EQ(testing::ControlOf(window, kBatchItemListId)->size(), QSize(592, 176));
    EXPECT_EQ(testing::ControlOf(window, kBatchOverviewId)->size(), QSize(592, 118));
    EXPECT_EQ(testing::ControlOf(window, kBatchDetailsId)->size(), QSize(592, 128));
    EXPECT_EQ(status.size(), QSize(448, 42));
}

class BatchLabOffscreen : public testing::BatchLabTest {
protected:
    // The shared host is created once for the suite; each test then stops early with the host's
    // message if it is not ready, and installs the host so the Show calls draw through Qt.
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        BatchLabTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
    }
};

TEST_F(BatchLabOffscreen, AListSelectionRefreshesTheDetailsWhileTypingAndCombosDoNot) {
    BatchWith({"a.txt", "b.txt", "c.txt"});
    // The mask typing and the combo's Down key go to the open window, and the next step checks
    // that neither caused a refresh.
    Play({{LabWindow,
           [](QWidget& w, const QImage&) {
               auto* mask = Control<QLineEdit>(w, kBatchIncludeMasksId);
               mask->setFocus();
               QTest::keyClicks(mask, "typed*");
               auto* action = Control<QComboBox>(w, BatchActionComboId(0));
               action->setFocus();
               QTest::keyClick(action, Qt::Key_Down);
           }},
          {LabWindow,
           [](QWidget& w, const QImage&) {
               // No refresh: what the user set stays, the details show row 1.
               EXPECT_EQ(Control<QLineEdit>(w, kBatchIncludeMasksId)->text(), "typed*");
               EXPECT_EQ(Control<QComboBox>(w, BatchActionComboId(0))->currentIndex(), 1);
               EXPECT_NE(Control<QPlainTextEdit>(w, kBatchDetailsId)->toPlainText().indexOf("Relative Path: a.txt"), -1);
               // The combo change is not written back to the batch record, which still reads NONE.
               EXPECT_EQ(bl::Batch().FilterBoardAction.str(), "NONE");
               auto* list = Control<QListWidget>(w, kBatchItemListId);
               list->setFocus();
               QTest::keyClick(list, Qt::Key_End);
           }},
          {LabWindow,
           [](QWidget& w, const QImage&) {
               auto* list = Control<QListWidget>(w, kBatchItemListId);
               // The selected item index counts from 1 and the list row from 0, so End on three
               // rows gives index 3 and row 2.
               EXPECT_EQ(bl::SelectedBatchItemIndex(), 3);
               EXPECT_EQ(list->count(), 3);
               EXPECT_EQ(list->currentRow(), 2);
               EXPECT_EQ(list->selectedItems().size(), 1);
               EXPECT_NE(Control<QPlainTextEdit>(w, kBatchDetailsId)->toPlainText().indexOf("Relative Path: c.txt"), -1);
               // The refresh rewrote every field from the records.
               EXPECT_EQ(Control<QLineEdit>(w, kBatchIncludeMasksId)->text(), "");
               EXPECT_EQ(Control<QComboBox>(w, BatchActionComboId(0))->currentIndex(), 0);
               testing::ClickControl(w, kBatchCloseId);
           }}},
         [] { EXPECT_EQ(ShowBatchLabDialog(), 0); });
}

TEST_F(BatchLabOffscreen, AModelFilterOf200ItemsRunsOnTheWorkerBehindTheWaitDialog) {
    std::vector<std::string> files;
    // This creates item_1000.txt through item_1199.txt.
    for (int i = 0; i < 200; ++i) files.push_back("item_" + std::to_string(1000 + i) + ".txt");
    BatchWith(files);
    // Holding the loopback replies keeps the job busy, so the wait dialog stays up until the
    // second step releases them.
    replies_.Hold();
    Play({{LabWindow, [](QWidget& w, const QImage&) { testing::ClickControl(w, kBatchApplyLlmId); }},
          {WaitDialog,
           [this](QWidget& w, const QImage&) {
               // The GUI thread waits in this dialog while the job is held.
               EXPECT_EQ(Control<QLabel>(w, kWaitMessageLabelId)->text().toStdString(),
                         "Applying LLM filter to batch items...\r\nThis may take a minute.");
               EXPECT_TRUE(IsWorkerBusy());
               replies_.Release();
           }},
          {LabWindowAlone,
           [](QWidget& w, const QImage&) {
               EXPECT_EQ(Control<QPlainTextEdit>(w, kBatchStatusLineId)->toPlainText().toStdString(),
                         "LLM filter kept 200 items.");
               EXPECT_EQ(Control<QLabel>(w, kBatchCountsId)->text().toStdString(),
                         "Raw=200 | Keep=200 | Drop=0 | Review=0 | Done=0 | Failed=0 | Skipped=0");
               testing::ClickControl(w, kBatchCloseId);
           }}},
         [] { EXPECT_EQ(ShowBatchLabDialog(), 0); });
    // Exactly one prompt is sent per item, 200 in all.
    EXPECT_EQ(replies_.Prompts().size(), 200u);
    // Items are numbered from 1, and every reason comes from the double's reply.
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(Item(i).FilterReason.str(), "useful") << i;
}

TEST_F(BatchLabOffscreen, ShotsOfTheWindowEmptyWithItemsAndOfTheExtensionsDialog) {
    std::string message;
    // The first shot is of a batch created with no items added.
    ASSERT_TRUE(bl::CreateBatch("Empty Batch", source_, message)) << message;
    Play({{LabWindow,
           [](QWidget& w, const QImage& shot) {
               CheckLabWindow(w, shot, "batch-lab-empty");
               EXPECT_EQ(Control<QListWidget>(w, kBatchItemListId)->count(), 0);
               testing::ClickControl(w, kBatchCloseId);
           }}},
         [] { EXPECT_EQ(ShowBatchLabDialog(), 0); });

    // Listed as the walk meets them: a folder's files, then its subfolders.
    BatchWith({"docs/guide.md", "docs/intro.md", "notes.txt", "src/main.cpp", "src/util.cpp", "todo.txt"});
    Item(3).FilterStatus = "DROP";
    Item(3).FilterReason = "Not useful.";
    Item(4).RunStatus = "FAILED";
    Item(4).LastError = "model crashed";
    Item(4).LastProvider = "LMSTUDIO";
    Item(5).RunStatus = "DONE";
    // Selected index 4 corresponds to list row 3, which the next step checks.
    bl::SelectedBatchItemIndex() = 4;
    ASSERT_TRUE(bl::SaveBatchLists(message)) << message;
    bl::Batch().LastError = "1 item failed: model crashed";
    Play({{LabWindow,
           [](QWidget& w, const QImage& shot) {
               CheckLabWindow(w, shot, "batch-lab-items");
               auto* list = Control<QListWidget>(w, kBatchItemListId);
               EXPECT_EQ(list->count(), 6);
               EXPECT_EQ(list->currentRow(), 3);
               // Each row reads filter status | run status | path; intro.md was never given a
               // filter status and shows KEEP.
               EXPECT_EQ(list->currentItem()->text().toStdString(), "KEEP | FAILED | docs/intro.md");
               const QString details = Control<QPlainTextEdit>(w, kBatchDetailsId)->toPlainText();
               EXPECT_NE(details.indexOf("Run: FAILED"), -1);
               EXPECT_NE(details.indexOf("Last Error: model crashed"), -1);
               testing::ClickControl(w, kBatchExtensionsId);
           }},
          {ExtensionsDialog,
           [](QWidget& w, const QImage& shot) {
               const std::vector<Panel> panels = {
                   {kExtHeaderBandId, QRect(0, 0, 720, 52), platform::MakeRgb(209, 236, 236)},
                   {kExtFormPanelId, QRect(12, 64, 696, 292), platform::MakeRgb(245, 238, 223)},
                   {kExtFooterBandId, QRect(0, 392, 720, 48), platform::MakeRgb(227, 236, 245)},
               };
               CheckLayout(w, shot, "batch-extensions", QSize(720, 440), panels,
                           [](int id) {
                               if (id == kExtHeadingId || id == kExtDescriptionId) return kExtHeaderBandId;
                               // Every id from kExtSaveId upward belongs to the footer band.
                               if (id >= kExtSaveId) return kExtFooterBandId;
                               return kExtFormPanelId;
                           },
                           {});
               // As with the lab window, this is the dialog's screen geometry, not the shot's.
               EXPECT_EQ(w.geometry(), QRect(600, 320, 720, 440));
               EXPECT_EQ(testing::ControlOf(w, kExtIncludedId)->size(), QSize(316, 46));
               EXPECT_EQ(testing::ControlOf(w, kExtExcludedId)->size(), QSize(320, 46));
               EXPECT_EQ(Control<QLabel>(w, kExtStatusId)->text().toStdString(), "Ready.");
               testing::ClickControl(w, kExtCancelId);
           }},
          {[] { return ExtensionsDialog() == nullptr ? LabWindow() : nullptr; },
           [](QWidget& w, const QImage&) { testing::ClickControl(w, kBatchCloseId); }}},
         [] { EXPECT_EQ(ShowBatchLabDialog(), 0); });
}

}  // namespace
}  // namespace mardotel::gui
