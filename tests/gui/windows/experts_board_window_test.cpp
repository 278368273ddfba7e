// The Board of Experts window under the scripted host, on a project's board
// and on the working board: its texts, every edit with the files it leaves
// (none without a project), the refusals, the presets through the input
// box, the agent combos, and the focus loss of Max Rounds keeping the rows
// a following click acts on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "boards/active_board.h"
#include "boards/board_members.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/expert_library.h"
#include "gui/shell/project_dialogs.h"
#include "gui/windows/expert_editor.h"
#include "gui/windows/experts_board_window.h"
#include "providers/eligible_provider.h"
#include "windows_fixture.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using testing::Choose;
using testing::Click;
using testing::DialogStep;
using testing::Focus;
using testing::LeaveFocus;
using testing::Look;
using testing::SetCheck;
using testing::Type;
namespace ws = mardotel::workspace;

// Drives the Board of Experts window through the scripted test host and checks what the host
// recorded. Each test registers a script of steps under the window's title, and `Open` shows the
// window and returns the host's last run under that title. `Look` steps run inside the window in
// script order, so vectors captured by reference record the status line, control texts or files at
// exact moments. Tests that loop over the project and working-board cases clear the run log and
// reset state each pass. `FilesBelow` snapshots the program folder so one test can show the
// working board writes nothing.
constexpr const char* kAuto = "Auto (Local First)";

// Every file below a folder with its content.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    // Keyed by full path, so two snapshots compare equal only when the same files exist with the
    // same bytes.
    std::map<std::string, std::string> files;
    // Recursive, so files in nested board folders are included as well as top-level ones.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = testing::ReadRaw(entry.path().string());
    return files;
}

class ExpertsBoardWindow : public testing::WindowsTest {
protected:
    // The script must be registered before the window is shown. The host keeps runs for other
    // titles too (input box, editor), so the result is looked up by this window's title rather
    // than taken as the latest run.
    const testing::DialogRun& Open(std::vector<DialogStep> steps) {
        host.ScriptFor(kExpertsBoardTitle, std::move(steps));
        EXPECT_EQ(ShowExpertsBoardDialog(), 1);
        return *host.LastRun(kExpertsBoardTitle);
    }
    // A control that never received text yields an empty string, so an absent text compares as ""
    // instead of throwing.
    static std::string Text(const testing::DialogRun& run, int id) {
        const auto it = run.texts.find(id);
        return it == run.texts.end() ? std::string() : it->second;
    }
    // The status line after each step that wrote it.
    std::vector<std::string> Statuses(const testing::DialogRun& run) const {
        std::vector<std::string> lines;
        for (const auto& [id, text] : run.textLog)
            if (id == kBoardStatusId) lines.push_back(text);
        return lines;
    }
    // A look that records the status line at that moment.
    DialogStep Note(std::vector<std::string>& into) {
        return Look([&into](platform::DialogWindow& w) { into.push_back(w.ItemText(kBoardStatusId)); });
    }
    // Rows here are one-based: `SelectRow(list, 1)` selects entry 0.
    static DialogStep SelectRow(int list, int row) {
        return Look([list, row](platform::DialogWindow& w) { w.SelectEntry(list, row - 1); });
    }
    // Both helpers read the files at the paths the active board module reports, so they only mean
    // something after a project is loaded.
    std::string MembersFile() const { return ws::ReadTextFile(boards::GetCurrentActiveBoardMembersPath()); }
    std::string BoardFile() const { return ws::ReadTextFile(boards::GetCurrentActiveBoardCfgPath()); }
};

TEST_F(ExpertsBoardWindow, WindowShapeAndColours) {
    const testing::DialogRun& run = Open({});
    EXPECT_EQ(run.shown.title, "Board of Experts");
    EXPECT_EQ(run.shown.width, 1040);
    EXPECT_EQ(run.shown.height, 688);
    EXPECT_TRUE(run.shown.minimizeBox);
    // `at()` throws for a control the window never created, which fails the test rather than
    // comparing garbage.
    const auto size = [&run](int id) {
        const auto& item = run.items.at(id).item;
        return std::make_pair(item.width, item.height);
    };
    EXPECT_EQ(size(kBoardHeaderBandId).second, 64);
    EXPECT_EQ(size(kBoardLibraryPanelId), std::make_pair(452, 360));
    EXPECT_EQ(size(kBoardMembersPanelId), std::make_pair(452, 360));
    EXPECT_EQ(size(kBoardPresetsPanelId).second, 210);
    EXPECT_EQ(size(kBoardLibraryListId), std::make_pair(424, 230));
    EXPECT_EQ(size(kBoardMemberListId), std::make_pair(388, 186));
    EXPECT_EQ(size(kBoardPresetsListId), std::make_pair(640, 118));
    EXPECT_EQ(size(kBoardIconId), std::make_pair(32, 32));
    // Every control inside the client area.
    for (const auto& [id, item] : run.items) {
        EXPECT_GE(item.item.left, 0) << id;
        EXPECT_GE(item.item.top, 0) << id;
        // Right and bottom edges are checked against the window's 1040 by 688 size.
        EXPECT_LE(item.item.left + item.item.width, 1040) << id;
        EXPECT_LE(item.item.top + item.item.height, 688) << id;
    }
    // The hint lies over the member list and comes after it.
    const auto& hint = run.items.at(kBoardEmptyHintId).item;
    const auto& list = run.items.at(kBoardMemberListId).item;
    // Only the left and bottom edges are compared, so the hint may start lower than the list's
    // top.
    EXPECT_GE(hint.left, list.left);
    EXPECT_LE(hint.top + hint.height, list.top + list.height);
    // Each row pairs a control with the text and background colour the host must have recorded for
    // it.
    const struct {
        int id;
        platform::Rgb text, back;
    } colours[] = {
        {kBoardHeaderBandId, platform::MakeRgb(24, 54, 86), platform::MakeRgb(220, 234, 247)},
        {kBoardSubtitleId, platform::MakeRgb(24, 54, 86), platform::MakeRgb(220, 234, 247)},
        {kBoardLibraryCountId, platform::MakeRgb(96, 72, 18), platform::MakeRgb(248, 240, 214)},
        {kBoardReviewAgentCaptionId, platform::MakeRgb(24, 88, 58), platform::MakeRgb(223, 241, 231)},
        {kBoardStatusId, platform::MakeRgb(86, 64, 60), platform::MakeRgb(246, 239, 236)},
        {kBoardEmptyHintId, platform::MakeRgb(82, 102, 92), platform::MakeRgb(255, 255, 255)},
        {kBoardRemoveMemberId, platform::MakeRgb(96, 72, 18), platform::MakeRgb(241, 230, 184)},
        {kBoardSaveCurrentId, platform::MakeRgb(24, 88, 58), platform::MakeRgb(232, 242, 236)},
        {kBoardCloseId, platform::MakeRgb(86, 64, 60), platform::MakeRgb(240, 231, 226)},
    };
    for (const auto& c : colours) {
        EXPECT_EQ(run.items.at(c.id).textColor, c.text) << c.id;
        EXPECT_EQ(run.items.at(c.id).backColor, c.back) << c.id;
    }
    // These three controls must keep the default colours, so the host must not report them as
    // coloured.
    for (int id : {kBoardLibraryListId, kBoardModeId, kBoardNameId}) EXPECT_FALSE(run.items.at(id).colored) << id;
}

// One script of edits on the project's board and on the working board: the
// texts each shows, the messages, and what reaches the disk.
TEST_F(ExpertsBoardWindow, EditsOnTheProjectBoardAndTheWorkingBoard) {
    // The same script runs twice. Clearing the run log and calling `Reset` keeps the previous
    // pass's runs and board from leaking into this one.
    for (const bool project : {true, false}) {
        SCOPED_TRACE(project ? "project" : "working board");
        host.runLog.clear();
        Reset();
        if (project) CreateLoaded("Board Demo");
        std::map<std::string, std::string> before;
        std::vector<std::string> seen, boards;
        // On the working-board pass there is no members file, so the note stores an empty string
        // and is never inspected.
        const auto noteFiles = [&](std::string& into) {
            return Look([&into, project, this](platform::DialogWindow&) { into = project ? MembersFile() : ""; });
        };
        std::string afterAdd, afterDisable, afterUp;
        // Trace: library rows 0, 1 and 2 are added, then row 2 again and refused. Member 1 is
        // disabled. Up on row 0 is refused; Up on row 1 leaves selection 0; Down on row 2 is
        // refused; Down on row 1 leaves selection 2. Policy index 2 is LEAD_REVIEWER. Max Rounds
        // turns "abc" into 3, "40" into 12 and "0" into 3. "7" and the name are typed without
        // leaving focus before Save.
        const testing::DialogRun& run = Open({
            Look([&](platform::DialogWindow&) { before = FilesBelow(Program()); }),
            Note(seen),
            Choose(kBoardLibraryListId, 0), Click(kBoardAddMemberId), Note(seen),
            Choose(kBoardLibraryListId, 1), Click(kBoardAddMemberId),
            Choose(kBoardLibraryListId, 2), Click(kBoardAddMemberId), noteFiles(afterAdd),
            Choose(kBoardLibraryListId, 2), Click(kBoardAddMemberId), Note(seen),
            Choose(kBoardMemberListId, 1), SetCheck(kBoardEnabledId, false), Note(seen), noteFiles(afterDisable),
            Choose(kBoardMemberListId, 0), Click(kBoardUpId), Note(seen),
            Look([&](platform::DialogWindow& w) { seen.push_back(std::to_string(w.SelectedEntry(kBoardMemberListId))); }),
            Choose(kBoardMemberListId, 1), Click(kBoardUpId), Note(seen), noteFiles(afterUp),
            Look([&](platform::DialogWindow& w) { seen.push_back(std::to_string(w.SelectedEntry(kBoardMemberListId))); }),
            Choose(kBoardMemberListId, 2), Click(kBoardDownId), Note(seen),
            Choose(kBoardMemberListId, 1), Click(kBoardDownId),
            Look([&](platform::DialogWindow& w) { seen.push_back(std::to_string(w.SelectedEntry(kBoardMemberListId))); }),
            Type(kBoardNameId, "Renamed Board"), Choose(kBoardPolicyId, 2), Note(seen),
            Look([&](platform::DialogWindow&) { boards.push_back(BoardFile()); }),
            Type(kBoardRoundsId, "abc"), LeaveFocus(kBoardRoundsId),
            Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardRoundsId)); }),
            Type(kBoardRoundsId, "40"), LeaveFocus(kBoardRoundsId),
            Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardRoundsId)); }),
            Type(kBoardRoundsId, "0"), LeaveFocus(kBoardRoundsId),
            Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardRoundsId)); }),
            Type(kBoardRoundsId, "7"),
            Type(kBoardNameId, "Typed only"), Focus(kBoardNameId),
            Click(kBoardSaveCurrentId),
            Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardNameId)); }),
            Look([&](platform::DialogWindow&) { boards.push_back(BoardFile()); }),
            Click(kBoardCloseId),
        });
        // Fifteen entries: seven `Note` calls, three selection indexes, three Max Rounds texts,
        // the name text, and one status from the initial note onward.
        ASSERT_EQ(seen.size(), 15u);
        // The expected texts take the library size from the module, so they hold whatever the
        // expert count is.
        const std::string experts = std::to_string(boards::GetExpertCount());
        EXPECT_EQ(seen[0], "Experts: " + experts + " | " + (project ? "Current project board" : "Working board") +
                               " members: 0 | Board mode: ROUND_ROBIN / MAJORITY / 3 rounds | Providers: LM Studio / "
                               "LM Studio / LM Studio | Saved boards: 0");
        EXPECT_EQ(seen[1], "Experts: " + experts + " | " + (project ? "Current project board" : "Working board") +
                               " members: 1 | Board mode: ROUND_ROBIN / MAJORITY / 3 rounds | Providers: LM Studio / "
                               "LM Studio / LM Studio | Saved boards: 0");
        EXPECT_EQ(seen[2], "This expert is already on the current project board.");
        EXPECT_EQ(seen[3], project ? "Current project board member state updated." : "Working board member state updated.");
        EXPECT_EQ(seen[4], "The selected member cannot be moved further.");
        EXPECT_EQ(seen[5], "0");
        EXPECT_EQ(seen[6].rfind("Experts: ", 0), 0u);
        EXPECT_EQ(seen[7], "0");  // the second member moved up stays chosen, now first
        EXPECT_EQ(seen[8], "The selected member cannot be moved further.");
        EXPECT_EQ(seen[9], "2");
        EXPECT_EQ(seen[10], project ? "Current project board metadata saved." : "Working board metadata updated.");
        EXPECT_EQ(seen[11], "3");
        EXPECT_EQ(seen[12], "12");
        EXPECT_EQ(seen[13], "3");
        // "Save Current Board" takes the typed name and rounds with a project;
        // without one it is disabled, and the refresh before showed the stored name.
        EXPECT_EQ(seen[14], "Typed only");

        // LM Studio is not eligible here: the combos showed Auto, and the
        // first settings change stored it.
        const std::string counts = Text(run, kBoardCountsId);
        // One of the three members was disabled, giving 2 enabled. On the project pass Save took
        // the typed 7. On the working board Save was disabled, so rounds stayed at 3.
        EXPECT_EQ(counts, "3 selected / 2 enabled   ROUND_ROBIN / LEAD_REVIEWER / " +
                              std::string(project ? "7" : "3") +
                              " rounds | Providers: Auto (Local First) / Auto (Local First) / Auto (Local First)");
        EXPECT_EQ(run.items.at(kBoardSaveCurrentId).enabled, project);
        EXPECT_FALSE(run.items.at(kBoardEmptyHintId).shown);
        if (project) {
            EXPECT_EQ(Statuses(run).back(), "Current project board saved.");
            // Each members file was read right after its step, so each check shows the file was
            // rewritten by that step and not only at the end.
            EXPECT_NE(afterAdd.find("|3|1|E000003|"), std::string::npos) << afterAdd;
            EXPECT_NE(afterDisable.find("|2|0|E000002|"), std::string::npos) << afterDisable;
            // Members 1 and 2 swapped by the second Up.
            EXPECT_NE(afterUp.find("|1|0|E000002|"), std::string::npos) << afterUp;
            // `boards[0]` was captured after the name and policy change; `boards[1]` after Save
            // Current. The lines end in CRLF.
            EXPECT_NE(boards[0].find("BoardName=Renamed Board\r\n"), std::string::npos) << boards[0];
            EXPECT_NE(boards[0].find("DecisionPolicy=LEAD_REVIEWER\r\n"), std::string::npos);
            EXPECT_NE(boards[1].find("BoardName=Typed only\r\n"), std::string::npos) << boards[1];
            EXPECT_NE(boards[1].find("MaxRounds=7\r\n"), std::string::npos);
        } else {
            // Nothing written: the working board lives in memory.
            EXPECT_EQ(FilesBelow(Program()), before);
            // The host recorded the click on the disabled Save Current button as dropped, and it
            // is the only dropped click.
            EXPECT_EQ(run.dropped, std::vector<int>{kBoardSaveCurrentId});
        }
    }
}

TEST_F(ExpertsBoardWindow, OpeningTextsWithAndWithoutAProject) {
    for (const bool project : {true, false}) {
        SCOPED_TRACE(project ? "project" : "working board");
        host.runLog.clear();
        Reset();
        if (project) CreateLoaded("Board Demo");
        const testing::DialogRun& run = Open({});
        // Subtitle, heading, caption and default name switch on whether a project is loaded.
        EXPECT_EQ(Text(run, kBoardSubtitleId),
                  project ? "Build or reuse the current project board, and save stable combinations as predefined "
                            "boards."
                          : "Build a working board without loading a project, then save useful combinations as "
                            "predefined boards.");
        EXPECT_EQ(Text(run, kBoardHeadingId), project ? "Current Project Board" : "Working Board");
        EXPECT_EQ(Text(run, kBoardNameCaptionId), project ? "Current Project Board Name" : "Working Board Name");
        // The default name comes from the project name with its space replaced: "Board Demo" gives
        // "Board_Demo Expert Board".
        EXPECT_EQ(Text(run, kBoardNameId), project ? "Board_Demo Expert Board" : "Working Expert Board");
        EXPECT_EQ(run.items.at(kBoardSaveCurrentId).enabled, project);
        EXPECT_TRUE(run.items.at(kBoardEmptyHintId).shown);
        EXPECT_EQ(Text(run, kBoardMemberDetailsId), "No experts in this board yet. Add reviewers from the left.");
        EXPECT_EQ(Text(run, kBoardLibraryCountId), "6 reusable experts");
        EXPECT_EQ(Text(run, kBoardPresetsCountId), "0 saved boards");
        EXPECT_EQ(Text(run, kBoardRoundsId), "3");
        // The library's first row is chosen and described.
        EXPECT_EQ(run.items.at(kBoardLibraryListId).selected, 0);
        // The library list is zero-based, while `FormatExpertSummary` takes a one-based index: row
        // 0 is expert 1.
        EXPECT_EQ(Text(run, kBoardLibraryDetailsId), boards::FormatExpertSummary(1));
        // With no member chosen, the enabled check box is disabled.
        EXPECT_FALSE(run.items.at(kBoardEnabledId).enabled);
        EXPECT_EQ(run.items.at(kBoardModeId).entries,
                  (std::vector<std::string>{"ROUND_ROBIN", "ONE_SHOT", "FREE_DEBATE"}));
        EXPECT_EQ(run.items.at(kBoardPolicyId).entries,
                  (std::vector<std::string>{"MAJORITY", "UNANIMOUS", "LEAD_REVIEWER"}));
        // With no project, the workspace name falls back to "Working Board".
        EXPECT_EQ(boards::GetActiveBoardSettings().WorkspaceName.str(), project ? "Board Demo" : "Working Board");
    }
}

TEST_F(ExpertsBoardWindow, SelectionRefusals) {
    std::vector<std::string> seen;
    // Passing -1 clears the selection. The window chooses the library's first row on opening, so
    // without this the buttons would act on that row.
    const auto none = [](int list) { return Look([list](platform::DialogWindow& w) { w.SelectEntry(list, -1); }); };
    // The member and preset lists start empty, so their buttons are clicked without clearing
    // anything.
    Open({none(kBoardLibraryListId), Click(kBoardEditExpertId), Note(seen),
          none(kBoardLibraryListId), Click(kBoardDeleteExpertId), Note(seen),
          none(kBoardLibraryListId), Click(kBoardAddMemberId), Note(seen),
          Click(kBoardRemoveMemberId), Note(seen),
          Click(kBoardUpId), Note(seen),
          Click(kBoardLoadPresetId), Note(seen),
          Click(kBoardDeletePresetId), Note(seen)});
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Select an expert from the library first.", "Select an expert from the library first.",
                        "Select an expert from the library first.", "Select a current board member first.",
                        "Select a current board member first.", "Select a saved board first.",
                        "Select a saved board first."}));
    // Only the board window was shown: Edit with nothing chosen never opened the editor.
    EXPECT_EQ(host.runs, 1);  // no editor opened
    // All six experts remain, so Delete with nothing chosen removed nothing.
    EXPECT_EQ(boards::GetExpertCount(), 6);
}

TEST_F(ExpertsBoardWindow, PredefinedBoardsThroughTheInputBox) {
    CreateLoaded("Preset Demo");
    // Two scripts under one title are used in order: the first save names the preset "Review
    // Trio", the second is cancelled.
    host.ScriptFor("Save Predefined Board", {Type(kInputEditId, "Review Trio"), Click(kInputOkId)});
    host.ScriptFor("Save Predefined Board", {Type(kInputEditId, "Never"), Click(kInputCancelId)});
    std::vector<std::string> seen;
    // Trace: library rows 0 and 3 are added and mode index 1 (ONE_SHOT) is set. The first save
    // makes one preset; the cancelled save leaves one. Removing row 0 twice empties the board,
    // loading the preset restores two members, and deleting the preset leaves zero.
    const testing::DialogRun& run = Open({
        Choose(kBoardLibraryListId, 0), Click(kBoardAddMemberId),
        Choose(kBoardLibraryListId, 3), Click(kBoardAddMemberId),
        Choose(kBoardModeId, 1),
        Click(kBoardSavePresetId), Note(seen),
        Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardPresetsCountId)); }),
        Click(kBoardSavePresetId),
        Look([&](platform::DialogWindow& w) { seen.push_back(std::to_string(w.EntryCount(kBoardPresetsListId))); }),
        Choose(kBoardMemberListId, 0), Click(kBoardRemoveMemberId), Click(kBoardRemoveMemberId), Note(seen),
        Click(kBoardLoadPresetId), Note(seen),
        Click(kBoardDeletePresetId), Note(seen),
        Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardPresetsCountId)); }),
    });
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_NE(seen[0].find(" | Saved boards: 1"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], "1 saved boards | ONE_SHOT / MAJORITY / 3 rounds");
    EXPECT_EQ(seen[2], "1");  // the cancelled box saved nothing
    EXPECT_NE(seen[3].find("members: 0 |"), std::string::npos) << seen[3];
    EXPECT_NE(seen[4].find("members: 2 |"), std::string::npos) << seen[4];
    EXPECT_NE(seen[5].find(" | Saved boards: 0"), std::string::npos) << seen[5];
    EXPECT_EQ(seen[6], "0 saved boards");
    // The box offered the board's name and asked as the window says.
    const testing::DialogRun* box = host.LastRun("Save Predefined Board");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->texts.at(kInputPromptId), "Enter the name for this saved board preset.");
    bool offered = false;
    // The box's default text may come either from its creation or from a later text write, so both
    // the shown items and the text log are searched. Run 1 is the first input box.
    for (const auto& item : host.runLog[1]->shown.items)
        offered = offered || (item.id == kInputEditId && item.text == "Preset_Demo Expert Board");
    for (const auto& [id, text] : host.runLog[1]->textLog)
        offered = offered || (id == kInputEditId && text == "Preset_Demo Expert Board");
    EXPECT_TRUE(offered);
    EXPECT_EQ(host.runLog[1]->texts.at(kInputEditId), "Review Trio");
    // The loaded preset went to the project's files.
    EXPECT_NE(MembersFile().find("|E000004|"), std::string::npos) << MembersFile();
    EXPECT_NE(BoardFile().find("DiscussionMode=ONE_SHOT\r\n"), std::string::npos);
    EXPECT_EQ(Text(run, kBoardPresetsCountId), "0 saved boards");
}

TEST_F(ExpertsBoardWindow, AgentCombosListEligibleProvidersAndFallBackToAuto) {
    CreateLoaded("Agents Demo");
    // LM Studio is made eligible before opening. The stored settings give the three agents
    // LMSTUDIO, BOARD_DEFAULT and CODEX.
    testing::MakeProviderEligible(ws::kProviderLmStudio, "");
    std::string message;
    ASSERT_TRUE(boards::UpdateActiveBoardSettings("Agents", "ROUND_ROBIN", "MAJORITY", 3, "LMSTUDIO", "BOARD_DEFAULT",
                                                  "CODEX", message));
    std::vector<std::string> texts;
    // The combo selections are read before any change, then a mode change triggers a settings
    // save.
    const testing::DialogRun& run = Open({
        Look([&](platform::DialogWindow& w) {
            for (int id : {kBoardDesignAgentId, kBoardDiscussionAgentId, kBoardReviewAgentId})
                texts.push_back(w.EntryText(id, w.SelectedEntry(id)));
        }),
        Choose(kBoardModeId, 2),
    });
    // The combo offers Auto plus the eligible providers only, so CODEX has no entry to select.
    EXPECT_EQ(run.items.at(kBoardDesignAgentId).entries, (std::vector<std::string>{kAuto, "LM Studio"}));
    // BOARD_DEFAULT and a provider that is not eligible show Auto.
    EXPECT_EQ(texts, (std::vector<std::string>{"LM Studio", kAuto, kAuto}));
    const std::string file = BoardFile();
    EXPECT_NE(file.find("PreferredBoardDesignProvider=LMSTUDIO\r\n"), std::string::npos) << file;
    // The mode change saved the Auto choices as AUTO_LOCAL, replacing the stored BOARD_DEFAULT and
    // CODEX.
    EXPECT_NE(file.find("PreferredDiscussionProvider=AUTO_LOCAL\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("PreferredReviewProvider=AUTO_LOCAL\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("DiscussionMode=FREE_DEBATE\r\n"), std::string::npos);
    EXPECT_EQ(Text(run, kBoardCountsId),
              "0 selected / 0 enabled   FREE_DEBATE / MAJORITY / 3 rounds | Providers: LM Studio / Auto (Local First) "
              "/ Auto (Local First)");
}

// Combos and lists act on a choice, not on the focus or a drop-down; Max
// Rounds only on losing the focus; the name box on nothing.
TEST_F(ExpertsBoardWindow, OnlyTheNotificationsThatCountAct) {
    CreateLoaded("Quiet Demo");
    const std::string stored = BoardFile();
    // Changes the selection without the notification a user's choice sends, so only the following
    // Focus or DropDown notifications reach the window.
    const auto quietly = [](int id, int index) {
        return Look([id, index](platform::DialogWindow& w) { w.SelectEntry(id, index); });
    };
    std::vector<std::string> seen;
    // Max Rounds only gains focus here and never loses it. The name box loses focus, yet the test
    // expects nothing saved from it.
    Open({Note(seen),
          quietly(kBoardModeId, 1), testing::Focus(kBoardModeId), testing::DropDown(kBoardModeId),
          quietly(kBoardPolicyId, 2), testing::Focus(kBoardPolicyId),
          Type(kBoardRoundsId, "9"), testing::Focus(kBoardRoundsId),
          Type(kBoardNameId, "Not yet"), LeaveFocus(kBoardNameId),
          quietly(kBoardLibraryListId, 4), testing::Focus(kBoardLibraryListId), Note(seen),
          Choose(kBoardLibraryListId, 4), Note(seen),
          Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardLibraryDetailsId)); })});
    ASSERT_EQ(seen.size(), 4u);
    // The status is unchanged both after the quiet library change with focus and after a real
    // choice of row 4.
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    // The real choice of library row 4 described expert 5, the one-based index.
    EXPECT_EQ(seen[3], boards::FormatExpertSummary(5));
    // An unchanged board file shows that the mode, policy, rounds and name edits were all ignored.
    EXPECT_EQ(BoardFile(), stored);
}

// A click on a button while Max Rounds has the focus comes after the box's
// focus loss, whose refresh chose every list's first row: the button still
// acts on the row the user chose.
TEST_F(ExpertsBoardWindow, MaxRoundsLosingTheFocusKeepsTheChosenRows) {
    // Row 2 is chosen, then Max Rounds loses focus with 5, and its refresh reselects first rows
    // before the Delete click arrives.
    Open({Choose(kBoardLibraryListId, 2), Type(kBoardRoundsId, "5"), LeaveFocus(kBoardRoundsId),
          Click(kBoardDeleteExpertId)});
    // A zero index for E000003 and a positive one for E000001 show that the chosen third row was
    // deleted, not the refreshed first row.
    EXPECT_EQ(boards::FindExpertIndexById("E000003"), 0);
    EXPECT_GT(boards::FindExpertIndexById("E000001"), 0);
    EXPECT_EQ(boards::GetActiveBoardSettings().MaxRounds, 5);
    // Five experts remain after the deletion, and the last status reports it.
    EXPECT_EQ(Statuses(*host.LastRun(kExpertsBoardTitle)).back().rfind("Experts: 5 |", 0), 0u);
}

TEST_F(ExpertsBoardWindow, NewAndEditExpertOpenTheEditor) {
    // The first editor script saves a new expert; the second types a name and cancels.
    host.ScriptFor(kExpertEditorTitle, {Type(kExpertNameBoxId, "Data Steward"), Type(kExpertDomainBoxId, "Data"),
                                        Type(kExpertRoleBoxId, "DATA"), Type(kExpertDefinitionBoxId, "You guard data."),
                                        Click(kExpertSaveId)});
    host.ScriptFor(kExpertEditorTitle, {Type(kExpertNameBoxId, "Changed"), Click(kExpertCancelId)});
    std::vector<std::string> seen;
    const testing::DialogRun& run = Open({
        Click(kBoardNewExpertId),
        Look([&](platform::DialogWindow& w) { seen.push_back(w.ItemText(kBoardLibraryCountId)); }),
        Choose(kBoardLibraryListId, 6), Click(kBoardEditExpertId),
    });
    EXPECT_EQ(seen, std::vector<std::string>{"7 reusable experts"});
    // The new expert is appended last, with the next id, E000007.
    EXPECT_EQ(run.items.at(kBoardLibraryListId).entries.back(), "Data Steward |  | E000007");
    // The editor opened the chosen expert, and its cancel changed nothing.
    EXPECT_EQ(host.runLog[2]->texts.at(kExpertIdBoxId), "E000007");
    // The cancelled edit kept the saved name rather than "Changed".
    EXPECT_EQ(boards::GetLibraryExpert(7)->Name.str(), "Data Steward");
}

}  // namespace
}  // namespace mardotel::gui
