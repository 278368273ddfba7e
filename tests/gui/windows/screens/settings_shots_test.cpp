// The Settings and Prompt Settings windows drawn by the Qt host on the
// offscreen platform: sizes, bands in the palette's colours, the rows each
// provider shows, the masked key, every control inside the client area, no
// two inputs on top of each other, and every caption inside its rectangle.
// One PNG per page with its -layout twin in screenshots/offscreen/.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../../shell/offscreen_host.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/windows/prompt_settings_dialog.h"
#include "gui/windows/settings_dialog.h"
#include "offscreen_steps.h"
#include "providers/endpoint_models.h"
#include "support/lifecycle_fixture.h"
#include "window_shots.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

// LeakSanitizer calls this hook at start-up. Each "leak:" line stops reports for leaks whose stack
// has a frame matching the pattern: the Qt, fontconfig and glib libraries and mardotel_qt.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:mardotel_qt\n";
}

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;

using testing::WindowStep;

// The checks every page takes: the shot saved, the bands' colours, controls
// inside the client area, visible inputs apart, captions that fit.
void CheckPage(QWidget& window, const QImage& shot, const std::string& name, QSize client,
               const std::vector<std::pair<QPoint, platform::Rgb>>& pixels, const std::vector<int>& runTimeTexts) {
    // Saved before the checks with the window's control list, so each page gets its PNG and layout
    // twin under `name`.
    testing::SaveShotWithLayout(shot, testing::ControlsOf(window), QPoint(0, 0), "offscreen", name);
    // The shot covers the client area only, so its size equals the client size passed in.
    EXPECT_EQ(shot.size(), client) << name;
    for (const auto& [point, colour] : pixels)
        EXPECT_EQ(PixelMismatch(shot, point.x(), point.y(), colour), "") << name << " at " << point.x() << "," << point.y();
    // Controls are in client coordinates, so the client area starts at 0,0.
    const QRect area(QPoint(0, 0), client);
    std::vector<testing::ShotControl> inputs;
    for (const testing::ShotControl& control : testing::ControlsOf(window)) {
        EXPECT_TRUE(area.contains(control.rect)) << name << " control " << control.id;
        const QWidget* widget = testing::ControlOf(window, control.id);
        // Labels and hidden controls are left out of the overlap test, so a control hidden on this
        // page may share space with a visible one.
        if (widget->isVisible() && qobject_cast<const QLabel*>(widget) == nullptr) inputs.push_back(control);
    }
    // Every pair is tested once: ten inputs give 45 comparisons. The message names both ids.
    for (std::size_t a = 0; a < inputs.size(); ++a)
        for (std::size_t b = a + 1; b < inputs.size(); ++b)
            EXPECT_FALSE(inputs[a].rect.intersects(inputs[b].rect))
                << name << ": " << inputs[a].id << " overlaps " << inputs[b].id;
    EXPECT_EQ(testing::TextsThatDoNotFit(window, runTimeTexts), std::vector<std::string>{}) << name;
}

// Texts that change while the dialog runs. They are left out of every settings page's fit check.
const std::vector<int> kSettingsRunTimeTexts = {kSettingsStatusId,   kProviderSelectedId, kProviderReadinessId,
                                                kProviderStatusId,   kProviderMessageId,  kProviderProbeStatusId,
                                                kProviderLastProbeId, kRoutingResolvedId, kProviderClassId,
                                                kProviderModelTextId};

// Each band is sampled near its top-left and bottom-right corners. 1005 is five pixels in from the
// 1010-pixel width.
const std::vector<std::pair<QPoint, platform::Rgb>> kSettingsBands = {
    {{4, 4}, kBlueBack}, {{1005, 35}, kBlueBack}, {{4, 70}, kAmberBack},
    {{1005, 530}, kAmberBack}, {{4, 562}, kGreenBack}, {{1005, 636}, kGreenBack}};

// Every settings shot draws through the shared offscreen host and starts from freshly initialised
// app settings.
class SettingsShots : public testing::LifecycleTest {
protected:
    static void SetUpTestSuite() { testing::SharedOffscreenHost(); }
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        platform::SetDialogHost(testing::SharedOffscreenHost().host);
        // A fresh settings record for each test. The workspace root is then set, since the General
        // page shows it.
        workspace::InitAppSettings();
        workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
    }
    void TearDown() override {
        // Resetting again keeps this test's provider edits out of the record the next test starts
        // with.
        workspace::InitAppSettings();
        LifecycleTest::TearDown();
    }

    void Play(std::deque<WindowStep> steps, const std::function<void()>& open) {
        testing::PlayWindowSteps(std::move(steps), open);
    }
};

constexpr const char* kSettings = "Mardotel Settings";

TEST_F(SettingsShots, EveryPageAndProvider) {
    // Provider 4 is given an address, key and model. The address and key are shown on its page,
    // and the model is matched against the cache.
    workspace::FindProviderRecord(4)->PathOrUrl = "http://127.0.0.1:1/v1";
    workspace::FindProviderRecord(4)->ApiKey = "sk-never-shown";
    workspace::FindProviderRecord(4)->ModelName = "local-model";
    // Two cached model names, CR LF separated. They fill the model list so the page does not have
    // to ask the address.
    workspace::WriteTextFile(providers::GetLmStudioModelsCachePath(), "local-model\r\nother-model\r\n");
    // Which rows each provider shows: key, probe rows, model list.
    struct Rows {
        bool key, probe, list;
    };
    // Providers 1 to 3 show none of the rows, provider 4 all three, provider 5 only the probe, and
    // provider 6 only the key.
    const Rows rows[] = {{false, false, false}, {false, false, false}, {false, false, false},
                         {true, true, true},    {false, true, false},  {true, false, false}};
    std::deque<WindowStep> steps = {
        {kSettings,
         [](QWidget& w, const QImage& shot) {
             EXPECT_EQ(w.geometry(), QRect(455, 220, 1010, 640));
             CheckPage(w, shot, "settings-general", QSize(1010, 640), kSettingsBands, kSettingsRunTimeTexts);
             // This point lies on the General page's button. The scripted test reads the same
             // colour as that button's back colour.
             EXPECT_EQ(PixelMismatch(shot, 24, 10, platform::MakeRgb(232, 241, 249)), "");
             testing::ClickControl(w, kSettingsProvidersButtonId);
         }}};
    // Two steps per provider: one clicks its button, and the next checks the rows on a shot taken
    // after the click.
    for (int provider = 1; provider <= 6; ++provider) {
        steps.push_back({kSettings, [provider](QWidget& w, const QImage&) {
                             testing::ClickControl(w, kSettingsFirstProviderId + provider - 1);
                         }});
        // `row` is copied into the lambda, because the step runs after the loop's iteration has
        // ended.
        steps.push_back({kSettings, [provider, row = rows[provider - 1]](QWidget& w, const QImage& shot) {
                             EXPECT_EQ(testing::ControlOf(w, kProviderKeyId)->isVisible(), row.key) << provider;
                             EXPECT_EQ(testing::ControlOf(w, kProviderProbeId)->isVisible(), row.probe) << provider;
                             EXPECT_EQ(testing::ControlOf(w, kProviderModelListId)->isVisible(), row.list) << provider;
                             // The free-text model box is shown exactly when the model list is
                             // not.
                             EXPECT_EQ(testing::ControlOf(w, kProviderModelTextId)->isVisible(), !row.list) << provider;
                             CheckPage(w, shot, "settings-providers-" + std::to_string(provider), QSize(1010, 640),
                                       kSettingsBands, kSettingsRunTimeTexts);
                         }});
    }
    // Index 3 from the first provider button selects provider 4 again, the one with a key and a
    // model list.
    steps.push_back({kSettings, [](QWidget& w, const QImage&) { testing::ClickControl(w, kSettingsFirstProviderId + 3); }});
    steps.push_back({kSettings, [](QWidget& w, const QImage&) {
                         auto* key = qobject_cast<QLineEdit*>(testing::ControlOf(w, kProviderKeyId));
                         ASSERT_NE(key, nullptr);
                         EXPECT_EQ(key->echoMode(), QLineEdit::Password);
                         // Password echo shows no character of the stored key, so the "sk-" prefix
                         // cannot appear.
                         EXPECT_EQ(key->displayText().toStdString().find("sk-"), std::string::npos);
                         auto* list = qobject_cast<QComboBox*>(testing::ControlOf(w, kProviderModelListId));
                         ASSERT_NE(list, nullptr);
                         // The configured model is selected from the two cached entries.
                         EXPECT_EQ(list->currentText().toStdString(), "local-model");
                         testing::ClickControl(w, kSettingsRoutingButtonId);
                     }});
    steps.push_back({kSettings, [](QWidget& w, const QImage& shot) {
                         CheckPage(w, shot, "settings-routing", QSize(1010, 640), kSettingsBands, kSettingsRunTimeTexts);
                         auto* resolved = qobject_cast<QLabel*>(testing::ControlOf(w, kRoutingResolvedId));
                         ASSERT_NE(resolved, nullptr);
                         // The resolved routes span several lines, so they are anchored at the top
                         // of their label.
                         EXPECT_TRUE(resolved->alignment() & Qt::AlignTop);
                         testing::CloseWindow(w);
                     }});
    Play(steps, [] { EXPECT_EQ(ShowSettingsDialog(), 0); });
}

TEST_F(SettingsShots, PromptSettings) {
    // The choice is reset before and after, so a choice left by another test does not change which
    // page opens or what the next test sees.
    ResetPromptSettingsChoiceForTesting();
    Play({{"Prompt Settings",
           [](QWidget& w, const QImage& shot) {
               EXPECT_EQ(w.geometry(), QRect(500, 210, 920, 660));
               CheckPage(w, shot, "prompt-settings", QSize(920, 660),
                         {{{4, 4}, kBlueBack}, {{915, 54}, kBlueBack}, {{4, 66}, kAmberBack},
                          {{915, 558}, kAmberBack}, {{4, 610}, kGreenBack}, {{915, 656}, kGreenBack}},
                         {kPromptStatusId});
               testing::CloseWindow(w);
           }}},
         [] { EXPECT_EQ(ShowPromptSettingsDialog(), 1); });
    ResetPromptSettingsChoiceForTesting();
}

}  // namespace
}  // namespace mardotel::gui
