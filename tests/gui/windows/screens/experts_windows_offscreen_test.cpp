// The Board of Experts window and the expert editor drawn by the Qt host on
// the offscreen platform over the dashboard at 20,20: where each goes, its
// sizes and colours, the hint over the member list, captions that fit, a
// combo changed by the user (its refill notifies nothing), Max Rounds left
// by a real click on "Delete Expert", and a dictation whose transcript lands
// after "ä" and a line break and drafts at once. PNGs (with -layout twins)
// in screenshots/offscreen/.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../../shell/offscreen_host.h"
#include "../windows_fixture.h"
#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/dictation.h"
#include "gui/windows/expert_editor.h"
#include "gui/windows/experts_board_window.h"
#include "offscreen_steps.h"
#include "providers/eligible_provider.h"
#include "window_shots.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;
using testing::WindowStep;
namespace ws = mardotel::workspace;

// The four band colours of the board window; each sampled pixel below must match one of them.
constexpr platform::Rgb kHeaderBack = platform::MakeRgb(220, 234, 247);
constexpr platform::Rgb kLibraryBack = platform::MakeRgb(248, 240, 214);
constexpr platform::Rgb kBoardBack = platform::MakeRgb(223, 241, 231);
constexpr platform::Rgb kPresetsBack = platform::MakeRgb(246, 239, 236);

// Every caller except RealClick assumes this lookup returns a control.
QWidget* Control(QWidget& window, int id) { return testing::ControlOf(window, id); }

// Every control inside the client area.
std::vector<int> OutsideTheWindow(QWidget& window) {
    // Collects the id of each control whose rectangle is not wholly inside the window's own box
    // from 0,0 to its width and height, so an empty result means all controls lie within.
    std::vector<int> outside;
    for (const testing::ShotControl& c : testing::ControlsOf(window))
        if (!QRect(0, 0, window.width(), window.height()).contains(c.rect)) outside.push_back(c.id);
    return outside;
}

// A real press and release: the focus moves first, as a user's click moves it.
void RealClick(QWidget& window, int id) {
    QWidget* control = Control(window, id);
    // A failed assert leaves only this helper; the calling step goes on.
    ASSERT_NE(control, nullptr) << id;
    // The click lands on the control's centre, as a user's would.
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

class OffscreenExperts : public testing::WindowsTest {
protected:
    // Building the shared host once for the suite lets every test reuse the same offscreen
    // platform.
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        WindowsTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        // Dialogs opened during the test go through the shared offscreen host.
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
        testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        // The LM Studio provider is made eligible and pointed at the HTTP double's /v1, so the
        // drafting request reaches `model`.
        ws::FindProviderRecord(ws::kProviderLmStudio)->PathOrUrl = model.Url("/v1");
    }
    // Three members, the second disabled, and two predefined boards.
    void PrepareBoard() {
        CreateLoaded("Shot Board");
        boards::LoadExpertLibrary();
        std::string message;
        // All three additions must succeed before the member at index 2 is switched off.
        for (const char* id : {"E000002", "E000004", "E000005"}) ASSERT_TRUE(boards::AddBoardMember(id, message));
        ASSERT_TRUE(boards::SetBoardMemberEnabled(2, 0, message));
        // Review Trio is saved before the settings change, so it keeps the earlier settings, while
        // Debate Five records FREE_DEBATE, UNANIMOUS and 5 rounds.
        ASSERT_TRUE(boards::SaveBoardAsPreset("Review Trio", message)) << message;
        ASSERT_TRUE(boards::UpdateActiveBoardSettings("Shot Board", "FREE_DEBATE", "UNANIMOUS", 5, "LMSTUDIO",
                                                      "LMSTUDIO", "AUTO_LOCAL", message));
        ASSERT_TRUE(boards::SaveBoardAsPreset("Debate Five", message)) << message;
    }
    void Play(std::deque<WindowStep> steps, const std::function<void()>& open) {
        testing::PlayWindowSteps(std::move(steps), open);
    }
    static WindowStep OverDashboard(std::function<void()> open) {
        // The dashboard's step posts `open` with a zero-delay timer, so that step returns before
        // the window opens.
        return {"Mardotel Dashboard",
                [open](QWidget&, const QImage&) { QTimer::singleShot(0, [open] { open(); }); }};
    }
    static void CloseAll(QWidget& window) {
        testing::CloseWindow(window);
        // The dashboard is closed 50 ms later, after the window's own close has run.
        QTimer::singleShot(50, [] {
            if (QWidget* dashboard = testing::ShownWindow("Mardotel Dashboard")) testing::CloseWindow(*dashboard);
        });
    }

    testing::OpenAiDouble model{[](const testing::HttpRequestRecord& r) {
        // Only POST requests get the canned draft; every other request is answered by the standard
        // double.
        if (r.method != "POST") return testing::OpenAiDouble::Standard(r);
        return testing::ChatContentReply(
            "Name=Drafted Steward\r\nDomain=Data quality\r\nBoardRole=DATA_STEWARD\r\n<<DefinitionText\r\nYou guard "
            "the data.\r\n>>");
    }};
};

TEST_F(OffscreenExperts, BoardWithAProjectSizesColoursAndTheMend) {
    PrepareBoard();
    Play({OverDashboard([] { ShowExpertsBoardDialog(); }),
          {kExpertsBoardTitle,
           [](QWidget& w, const QImage& shot) {
               testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen", "experts-board");
               // The board window is placed at 40,44 and sized 1040 by 688.
               EXPECT_EQ(w.geometry(), QRect(40, 44, 1040, 688));
               const std::pair<int, QSize> sizes[] = {
                   {kBoardLibraryPanelId, {452, 360}}, {kBoardMembersPanelId, {452, 360}},
                   {kBoardLibraryListId, {424, 230}},  {kBoardMemberListId, {388, 186}},
                   {kBoardPresetsListId, {640, 118}},  {kBoardIconId, {32, 32}}};
               for (const auto& [id, size] : sizes) EXPECT_EQ(Control(w, id)->size(), size) << id;
               EXPECT_EQ(Control(w, kBoardHeaderBandId)->height(), 64);
               EXPECT_EQ(Control(w, kBoardPresetsPanelId)->height(), 210);
               // Each band is sampled near its top-left and bottom-right ends.
               const std::pair<QPoint, platform::Rgb> pixels[] = {
                   {{14, 14}, kHeaderBack},  {{1025, 74}, kHeaderBack},  {{14, 88}, kLibraryBack},
                   {{462, 444}, kLibraryBack}, {{578, 88}, kBoardBack},  {{1026, 444}, kBoardBack},
                   {{14, 458}, kPresetsBack}, {{1025, 664}, kPresetsBack}};
               for (const auto& [point, colour] : pixels)
                   EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << point.x() << "," << point.y();
               // No control may reach outside the window.
               EXPECT_EQ(OutsideTheWindow(w), std::vector<int>{});
               EXPECT_EQ(testing::TextsThatDoNotFit(
                             w, {kBoardSubtitleId, kBoardLibraryDetailsId, kBoardLibraryCountId, kBoardHeadingId,
                                 kBoardMemberDetailsId, kBoardCountsId, kBoardNameCaptionId, kBoardPresetsCountId,
                                 kBoardStatusId}),
                         std::vector<std::string>{});
               // The texts set at run time that must show whole.
               for (int id : {kBoardHeadingId, kBoardNameCaptionId, kBoardLibraryCountId, kBoardPresetsCountId}) {
                   auto* label = qobject_cast<QLabel*>(Control(w, id));
                   // Measured at the label's width with word wrap and 1000 pixels of height, the
                   // returned height is what the wrapped text needs; it must not exceed the
                   // label's height.
                   const QRect needed = QFontMetrics(label->font()).boundingRect(
                       QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text());
                   EXPECT_LE(needed.height(), label->height()) << id << " " << label->text().toStdString();
               }
               // The board has three members, so the empty-board hint stays hidden.
               EXPECT_TRUE(Control(w, kBoardEmptyHintId)->isHidden());
               auto* members = qobject_cast<QListWidget*>(Control(w, kBoardMemberListId));
               EXPECT_EQ(members->count(), 3);
               // The first member is selected on opening.
               EXPECT_EQ(members->currentRow(), 0);

               // A combo the user changes: saved, and its refill told nothing back.
               auto* policy = qobject_cast<QComboBox*>(Control(w, kBoardPolicyId));
               policy->setCurrentIndex(2);
               // setCurrentIndex alone does not emit activated, which Qt emits only for a user's
               // choice, so the signal is invoked by name to act as the user.
               QMetaObject::invokeMethod(policy, "activated", Q_ARG(int, 2));
               EXPECT_EQ(qobject_cast<QLabel*>(Control(w, kBoardStatusId))->text().toStdString(),
                         "Current project board metadata saved.");
               EXPECT_EQ(policy->currentText().toStdString(), "LEAD_REVIEWER");
               // After the save refills the combo it still has three entries and keeps
               // LEAD_REVIEWER, so the refill neither added entries nor changed the choice.
               EXPECT_EQ(policy->count(), 3);

               // Row 3 chosen, Max Rounds typed into, then a real click on Delete Expert.
               auto* library = qobject_cast<QListWidget*>(Control(w, kBoardLibraryListId));
               // Focus only moves inside the active window; without this, the focus assert below
               // would fail.
               QApplication::setActiveWindow(&w);
               // Row 2 is the third library entry.
               library->setCurrentRow(2);
               RealClick(w, kBoardRoundsId);
               ASSERT_TRUE(Control(w, kBoardRoundsId)->hasFocus());
               // Ctrl+A selects the old value, so typing "6" replaces it rather than appending.
               QTest::keyClick(Control(w, kBoardRoundsId), Qt::Key_A, Qt::ControlModifier);
               QTest::keyClicks(Control(w, kBoardRoundsId), "6");
               // The press moves focus off Max Rounds before Delete Expert runs, so the typed 6 is
               // taken first, as MaxRounds checks below.
               RealClick(w, kBoardDeleteExpertId);
               CloseAll(w);
           }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
    // The third expert went; the first is still there; the rounds were taken first.
    EXPECT_EQ(boards::FindExpertIndexById("E000003"), 0);
    EXPECT_GT(boards::FindExpertIndexById("E000001"), 0);
    EXPECT_EQ(boards::GetActiveBoardSettings().MaxRounds, 6);
    // The saved board file must hold the policy line, ending in CRLF.
    EXPECT_NE(ws::ReadTextFile(boards::GetCurrentActiveBoardCfgPath()).find("DecisionPolicy=LEAD_REVIEWER\r\n"),
              std::string::npos);
}

// PrepareBoard is not called here, so the board window opens on the fixture's working board and
// shows its hint.
TEST_F(OffscreenExperts, WorkingBoardShowsItsHintOverTheMemberList) {
    Play({OverDashboard([] { ShowExpertsBoardDialog(); }),
          {kExpertsBoardTitle,
           [](QWidget& w, const QImage& shot) {
               testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen",
                                           "experts-board-working");
               QWidget* hint = Control(w, kBoardEmptyHintId);
               ASSERT_FALSE(hint->isHidden());
               // On top: the hint, not the list, is what lies at its middle,
               // and its text is drawn there.
               EXPECT_EQ(w.childAt(hint->geometry().center()), hint);
               bool inked = false;
               const QRect r = hint->geometry();
               // The scan stops at the first pixel darker than grey level 160, taken as drawn
               // text.
               for (int y = r.top(); y <= r.bottom() && !inked; ++y)
                   for (int x = r.left(); x <= r.right() && !inked; ++x)
                       inked = qGray(shot.pixel(x, y)) < 160;
               EXPECT_TRUE(inked);
               // Two pixels in from the left and one down, the hint's background must be white.
               EXPECT_EQ(PixelMismatch(shot, r.left() + 2, r.top() + 1, platform::MakeRgb(255, 255, 255)), "");
               EXPECT_EQ(testing::TextsThatDoNotFit(w, {kBoardSubtitleId, kBoardLibraryDetailsId, kBoardStatusId,
                                                        kBoardCountsId, kBoardMemberDetailsId}),
                         std::vector<std::string>{});
               // With this board, Save Current stays disabled.
               EXPECT_FALSE(Control(w, kBoardSaveCurrentId)->isEnabled());
               CloseAll(w);
           }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
}

TEST_F(OffscreenExperts, EditorDictatesAfterAnUmlautAndALineBreakThenDrafts) {
    Play({OverDashboard([] { ShowExpertEditor(kExpertEditorNew, "", ""); }),
          {kExpertEditorTitle,
           [](QWidget& w, const QImage& shot) {
               testing::SaveShotWithLayout(shot, testing::ControlsOf(w), QPoint(0, 0), "offscreen", "expert-editor");
               // The editor is placed at 40,28 and sized 1040 by 720.
               EXPECT_EQ(w.geometry(), QRect(40, 28, 1040, 720));
               const std::pair<QPoint, platform::Rgb> pixels[] = {
                   {{14, 14}, kBlueBack}, {{1025, 58}, kBlueBack},  {{14, 70}, kAmberBack},
                   {{1025, 664}, kAmberBack}, {{14, 676}, kGreenBack}, {{700, 702}, kGreenBack}};
               for (const auto& [point, colour] : pixels)
                   EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << point.x() << "," << point.y();
               EXPECT_EQ(OutsideTheWindow(w), std::vector<int>{});
               EXPECT_EQ(testing::TextsThatDoNotFit(w, {}), std::vector<std::string>{});
               EXPECT_TRUE(Control(w, kExpertTranscribeId)->isEnabled());
               auto* seed = qobject_cast<QPlainTextEdit*>(Control(w, kExpertSeedBoxId));
               // The text is one non-ASCII character, a line break and "rest".
               seed->setPlainText(QString::fromUtf8("\xc3\xa4\nrest"));
               QTextCursor cursor = seed->textCursor();
               // The character counts as one QChar and the line break as one more, so position 2
               // is the start of "rest".
               cursor.setPosition(2);
               seed->setTextCursor(cursor);
               // This click opens the recording window played in the next step.
               testing::ClickControl(w, kExpertTranscribeId);
           }},
          {kRecordAudioTitle,
           [](QWidget& w, const QImage&) {
               // Stopping the recording starts the transcription request.
               testing::ClickControl(w, kRecordStopId);
               // The transcript comes once the request returned, the draft after it.
               auto* poll = new QTimer(qApp);
               QObject::connect(poll, &QTimer::timeout, [poll] {
                   QWidget* editor = testing::ShownWindow(kExpertEditorTitle);
                   // The timer keeps waiting while the recording window is still shown or the
                   // editor is not.
                   if (editor == nullptr || testing::ShownWindow(kRecordAudioTitle) != nullptr) return;
                   auto* name = qobject_cast<QLineEdit*>(testing::ControlOf(*editor, kExpertNameBoxId));
                   // An empty name means the draft has not landed yet.
                   if (name->text().isEmpty()) return;
                   poll->stop();
                   // deleteLater defers the delete, since this lambda is running from the timer's
                   // own signal.
                   poll->deleteLater();
                   // The drafted editor is painted afresh, because this callback gets no
                   // screenshot of its own.
                   testing::SaveShotWithLayout(testing::Painted(*editor), testing::ControlsOf(*editor), QPoint(0, 0),
                                               "offscreen", "expert-editor-drafted");
                   CloseAll(*editor);
               });
               poll->start(20);
           }}},
         [] { EXPECT_EQ(ShowDashboard(), 0); });
    // The editor's state is read after every window has closed.
    const ExpertEditorState& state = ExpertEditor();
    // rfind at 0 tests a prefix: the character, the line break stored as CRLF, then the transcript
    // inserted at the cursor.
    EXPECT_EQ(state.SeedDescription.rfind("\xc3\xa4\r\nheard mardotel_dictate_", 0), 0u) << state.SeedDescription;
    // "rest" stays after the inserted transcript.
    EXPECT_EQ(state.SeedDescription.substr(state.SeedDescription.size() - 4), "rest");
    EXPECT_EQ(state.Record.Name.str(), "Drafted Steward");
    // Drafting filled the record without saving it.
    EXPECT_EQ(state.Saved, 0);
    // After the windows close, TempNames() must be empty.
    EXPECT_TRUE(TempNames().empty());
}

}  // namespace
}  // namespace mardotel::gui
