// The Prompt Settings dialog under the scripted host: the first opening's
// language, the lists that reload and drop edits, save, reset and the
// GENERIC fallback, against the real prompt guides file.
#include <gtest/gtest.h>

#include "../shell/gui_fixture.h"
#include "gui/windows/prompt_settings_dialog.h"
#include "platform/fs.h"
#include "workspace/project_record.h"
#include "workspace/prompt_guides.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::gui {
namespace {

namespace ws = mardotel::workspace;
using testing::Choose;
using testing::Click;
using testing::DialogStep;
using testing::Focus;
using testing::Look;
using testing::Type;

// Each script and each recorded run is filed under the dialog title, so Run and LastRun must use
// the same string.
constexpr const char* kTitle = "Prompt Settings";

// Entry indexes in the lists.
constexpr int kGeneric = 0;
// Index 4 in the language list loads PYTHON and index 3 in the guide list loads the Execution
// Guide, as the status lines in ProjectLanguageOnlyOnTheFirstOpening check.
constexpr int kPython = 4;
constexpr int kExecutionGuide = 3;

class PromptSettingsTest : public testing::GuiTest {
protected:
    // The remembered choice is cleared so each test starts as a first opening; without this, a
    // choice made in one test would carry into the next.
    void SetUp() override {
        GuiTest::SetUp();
        ResetPromptSettingsChoiceForTesting();
    }
    // The choice is cleared again before the base teardown so nothing this test picked reaches the
    // next one.
    void TearDown() override {
        ResetPromptSettingsChoiceForTesting();
        GuiTest::TearDown();
    }
    // Each call scripts exactly one showing and opens the dialog; every run here, even with an
    // empty script, is expected to return 1.
    void Run(std::vector<DialogStep> steps) {
        host.ScriptFor(kTitle, std::move(steps));
        EXPECT_EQ(ShowPromptSettingsDialog(), 1);
    }
    const testing::DialogRun& LastRun() { return *host.LastRun(kTitle); }
    // at() throws when the run recorded no text for the id, so a missing control fails the test
    // instead of comparing against an empty string.
    std::string Text(int id) { return LastRun().texts.at(id); }
};

TEST_F(PromptSettingsTest, WindowAndFirstOpening) {
    Run({});
    const testing::DialogRun& run = LastRun();
    EXPECT_EQ(run.shown.width, 920);
    EXPECT_EQ(run.shown.height, 660);
    EXPECT_EQ(run.items.at(kPromptTopBandId).item.height, 58);
    EXPECT_EQ(run.items.at(kPromptMainPanelId).item.height, 500);
    EXPECT_EQ(run.items.at(kPromptBottomBandId).item.height, 54);
    EXPECT_EQ(run.items.at(kPromptTextId).item.width, 860);
    EXPECT_EQ(run.items.at(kPromptTextId).item.height, 402);
    EXPECT_EQ(run.items.at(kPromptTextId).item.kind, platform::DialogItemKind::MultiEdit);
    EXPECT_EQ(run.items.at(kPromptTitleId).backColor, kBlueBack);
    EXPECT_EQ(run.items.at(kPromptLanguageCaptionId).backColor, kAmberBack);
    EXPECT_EQ(run.items.at(kPromptStatusId).backColor, kGreenBack);
    EXPECT_EQ(run.items.at(kPromptResetId).backColor, kButtonFace);
    // The language list has 14 entries and the guide list 6, so kPython and kExecutionGuide stay
    // within range.
    EXPECT_EQ(run.items.at(kPromptLanguageListId).entries.size(), 14u);
    EXPECT_EQ(run.items.at(kPromptGuideListId).entries.size(), 6u);
    // No project: GENERIC and the first guide.
    EXPECT_EQ(Text(kPromptStatusId), "Loaded GENERIC / Target Acceptance Rules.");
    EXPECT_EQ(Text(kPromptTextId), ws::GetPromptGuide("GENERIC", "TARGET_ACCEPTANCE"));
    // Only opening the dialog has happened by this point, and the settings file already exists on
    // disk.
    EXPECT_TRUE(testing::RawExists(ws::GetPromptSettingsPath()));
}

TEST_F(PromptSettingsTest, ProjectLanguageOnlyOnTheFirstOpening) {
    CreateLoaded("Sharp");
    ws::ActiveProject().TargetLanguage = "C#";
    // The project's "C#" shows up as CSHARP, and only because no choice has been remembered yet.
    Run({});
    EXPECT_EQ(Text(kPromptStatusId), "Loaded CSHARP / Target Acceptance Rules.");
    Run({Choose(kPromptLanguageListId, kPython), Choose(kPromptGuideListId, kExecutionGuide)});
    EXPECT_EQ(Text(kPromptStatusId), "Loaded PYTHON / Execution Guide.");
    ws::ActiveProject().TargetLanguage = "Rust";
    // Once a choice has been made, a changed project language is ignored and the remembered PYTHON
    // / Execution Guide pair reopens.
    Run({});
    EXPECT_EQ(Text(kPromptStatusId), "Loaded PYTHON / Execution Guide.");
}

TEST_F(PromptSettingsTest, AnyListNotificationReloadsAndDropsEdits) {
    // Each of the three notifications follows an unsaved edit, and each reloads GENERIC's stored
    // text, so the typed text is lost every time.
    for (const DialogStep& touch : {Focus(kPromptLanguageListId), Focus(kPromptGuideListId),
                                    testing::DropDown(kPromptGuideListId)}) {
        Run({Type(kPromptTextId, "my unsaved edit"), touch});
        EXPECT_EQ(Text(kPromptTextId), ws::GetPromptGuide("GENERIC", "TARGET_ACCEPTANCE"));
        EXPECT_EQ(Text(kPromptStatusId), "Loaded GENERIC / Target Acceptance Rules.");
    }
}

TEST_F(PromptSettingsTest, SaveFallbackAndReset) {
    // A language without its own line shows GENERIC's, and Save gives it one.
    Run({Type(kPromptTextId, "Generic rule one.\r\nGeneric rule two."), Click(kPromptSaveId)});
    EXPECT_EQ(Text(kPromptStatusId), "Prompt saved to Config/PromptSettings.ini.");
    // Python's own line taken out of the file.
    const std::string file = ws::GetPromptSettingsPath();
    std::string kept;
    ws::ForEachLine(testing::ReadRaw(file), [&kept](std::string_view line) {
        if (line.rfind("PYTHON.TARGET_ACCEPTANCE", 0) != 0) kept.append(line).append("\r\n");
        return false;
    });
    testing::WriteRaw(file, kept);
    // Look runs while the dialog is open, after the choice and before the typing, so it sees the
    // fallback text that was loaded.
    Run({Choose(kPromptLanguageListId, kPython), Look([](platform::DialogWindow& window) {
             EXPECT_EQ(window.ItemText(kPromptTextId), ws::GetPromptGuide("GENERIC", "TARGET_ACCEPTANCE"));
         }),
         Type(kPromptTextId, "Python rule."), Click(kPromptSaveId)});
    EXPECT_EQ(ws::GetPromptGuide("PYTHON", "TARGET_ACCEPTANCE"), "Python rule.");
    // Saving Python's own line leaves GENERIC's line as it was.
    EXPECT_NE(ws::GetPromptGuide("GENERIC", "TARGET_ACCEPTANCE"), "Python rule.");
    // Reset: the default again, and its own status line, not the reload's.
    Run({Click(kPromptResetId)});
    EXPECT_EQ(Text(kPromptStatusId), "Prompt reset to default and saved.");
    EXPECT_EQ(Text(kPromptTextId), ws::GetPromptGuide("PYTHON", "TARGET_ACCEPTANCE"));
    EXPECT_NE(Text(kPromptTextId), "Python rule.");
}

TEST_F(PromptSettingsTest, FailuresKeepTheText) {
    // The injected faults below would break creating the file, so an opening first makes sure the
    // file is on disk.
    Run({Choose(kPromptLanguageListId, kGeneric)});  // the file exists from here on
    // The faults are armed in the step's before hook, just ahead of the click, so only the save or
    // reset that the click triggers meets them.
    const auto failing = [](int id) {
        DialogStep step = Click(id);
        step.before = [] {
            platform::InjectFileFault(platform::FileOp::Write, 20);
            platform::InjectFileFault(platform::FileOp::Rename, 20);
        };
        return step;
    };
    Run({Type(kPromptTextId, "kept edit"), failing(kPromptSaveId)});
    EXPECT_EQ(Text(kPromptStatusId), "Prompt save failed.");
    EXPECT_EQ(Text(kPromptTextId), "kept edit");
    // Faults are cleared between the two runs so reset meets fresh ones, and again at the end so
    // they cannot reach the next test.
    platform::ClearFileFaults();
    Run({Type(kPromptTextId, "kept edit"), failing(kPromptResetId)});
    EXPECT_EQ(Text(kPromptStatusId), "Prompt reset failed.");
    EXPECT_EQ(Text(kPromptTextId), "kept edit");
    platform::ClearFileFaults();
}

}  // namespace
}  // namespace mardotel::gui
