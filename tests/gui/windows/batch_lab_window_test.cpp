// The Batch Lab window and its "Batch Extensions" dialog under the scripted
// host, on a loaded project whose batch steps run on LM Studio played by the
// loopback double (answers by the prompt's first line; held on demand): how
// the window opens, what each command reads and leaves in the records and
// the status line, the marks, the size boxes, the prompt editor, and the
// three jobs on the worker (flags passed, a thread that cannot start, a
// stage failing at once, a wait dialog closed while the job runs on).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../shell/worker_steps.h"
#include "batch_lab_fixture.h"
#include "batch_lab/batch_lists.h"
#include "batch_lab/simple_filter.h"
#include "gui/shell/dashboard.h"
#include "gui/windows/batch_extensions_dialog.h"
#include "gui/windows/batch_lab_jobs.h"
#include "gui/windows/batch_lab_window.h"
#include "gui/windows/stage_editor.h"
#include "support/environment_scope.h"
#include "workspace/text_file.h"

namespace mardotel::gui {
namespace {

using platform::DialogMessage;
using testing::Click;
using testing::CloseBox;
using testing::DialogStep;
using testing::Look;
using testing::Type;
namespace bl = mardotel::batch_lab;
namespace ws = mardotel::workspace;

class BatchLabWindow : public testing::BatchLabTest {
protected:
    // Opens the window with `steps`; gives the window's run.
    const testing::DialogRun& Open(std::vector<DialogStep> steps) {
        host.ScriptFor(kBatchLabTitle, std::move(steps));
        // ShowBatchLabDialog returns 0 in every case here, even after jobs have run.
        EXPECT_EQ(ShowBatchLabDialog(), 0);
        return WindowRun();
    }
    // The window's run (wait dialogs share its title).
    const testing::DialogRun& WindowRun() const {
        // Wait dialogs share the window's title, so the width of 1240 is what picks out the
        // window's own run.
        for (const auto& run : host.runLog)
            if (run->shown.title == kBatchLabTitle && run->shown.width == 1240) return *run;
        // ADD_FAILURE records the failure but lets the test go on with the first run in the log.
        ADD_FAILURE() << "the window never opened";
        return *host.runLog.front();
    }
    static std::string Text(const testing::DialogRun& run, int id) {
        const auto it = run.texts.find(id);
        return it == run.texts.end() ? std::string() : it->second;
    }
    static DialogStep ExpectStatus(std::string expected) {
        // As a Look step, the check runs at its place in the script, while the window is still
        // open.
        return Look([expected](platform::DialogWindow& w) { EXPECT_EQ(w.ItemText(kBatchStatusLineId), expected); });
    }
};

TEST_F(BatchLabWindow, OpeningKeepsOnlyABatchOfTheLoadedProject) {
    {
        SCOPED_TRACE("no project");
        // Without a loaded project the window does not open. Only a warning box appears.
        project::ResetProjectState();
        EXPECT_EQ(ShowBatchLabDialog(), 0);
        EXPECT_EQ(host.runs, 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, "Load a project first.");
        EXPECT_EQ(host.boxes[0].title, "Batch Lab");
        EXPECT_EQ(host.boxes[0].icon, platform::MessageIcon::Warning);
    }
    // On a project with no batches, opening creates Batch_0001 with the project folder as its
    // source and "Ready." as the status.
    project_ = CreateLoaded("First");
    {
        SCOPED_TRACE("a project without batches");
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(bl::Batch().BatchID.str(), "Batch_0001");
        EXPECT_EQ(Text(run, kBatchTitleId), "Batch Lab | Batch Batch 0001");
        EXPECT_EQ(Text(run, kBatchSourceFolderId), bl::TrimFolderPath(project_));
        EXPECT_EQ(Text(run, kBatchStatusLineId), "Ready.");
        EXPECT_EQ(Text(run, kBatchDetailsId),
                  "Select an item to inspect its source path, filter state, output path, and latest error.");
        EXPECT_EQ(run.shown.width, 1240);
        EXPECT_EQ(run.shown.height, 760);
        EXPECT_TRUE(run.shown.minimizeBox);
    }
    std::string message;
    // A second batch on the same project becomes the open one, and reopening the window keeps it.
    ASSERT_TRUE(bl::CreateBatch("Second Of First", "", message)) << message;
    {
        SCOPED_TRACE("the open batch of this project stays");
        host.runLog.clear();
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(Text(run, kBatchTitleId), "Batch Lab | Second Of First");
    }
    // Another project with a batch of its own, then back: each sees its own.
    const std::string first = project_;
    // On another project the open batch is not reused, so a fresh Batch_0001 is made there.
    // LoadProject on the first project then brings its latest batch back.
    project_ = CreateLoaded("Other");
    {
        SCOPED_TRACE("the open batch belongs to another project: a new one here");
        host.runLog.clear();
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(bl::Batch().ProjectFolder.str(), project_);
        EXPECT_EQ(bl::Batch().BatchID.str(), "Batch_0001");
        EXPECT_EQ(Text(run, kBatchSourceFolderId), bl::TrimFolderPath(project_));
    }
    ASSERT_TRUE(project::LoadProject(first, message)) << message;
    {
        SCOPED_TRACE("back on the first project: its latest batch");
        host.runLog.clear();
        const testing::DialogRun& run = Open({});
        EXPECT_EQ(bl::Batch().ProjectFolder.str(), first);
        EXPECT_EQ(Text(run, kBatchTitleId), "Batch Lab | Second Of First");
    }
}

// Each command after a mask typed into the window: whether it read the
// fields (the record and the refreshed box hold the typed mask) and what
// the status line says after it.
TEST_F(BatchLabWindow, EachCommandReadsTheFieldsOrDropsThemAndSetsTheStatusLine) {
    // A row with reads set takes the typed mask into the record. A row with job set runs on the
    // worker and needs a second script for its wait dialog. A null status stands for the scan's
    // own summary.
    struct Row {
        const char* name;
        int button;
        bool reads;
        const char* status;  // exact, or nullptr: the scan's own summary
        bool job = false;
    };
    const Row rows[] = {
        {"Pick Folder, cancelled", kBatchPickFolderId, false, "Ready."},
        {"Extensions..., cancelled", kBatchExtensionsId, false, "Ready."},
        {"Preview Matches", kBatchPreviewId, true, "Preview refreshed from current source rules."},
        {"Create List", kBatchCreateListId, true, nullptr},
        {"Load Batch", kBatchLoadId, false, "Ready."},
        {"Rescan", kBatchRescanId, true, nullptr},
        {"Save List", kBatchSaveListId, true, "Batch files saved."},
        {"Open Batch Folder", kBatchOpenFolderId, false, "Ready."},
        {"Apply Simple Filter", kBatchApplySimpleId, true, "Simple filter kept 2 items."},
        {"Apply LLM Filter", kBatchApplyLlmId, true, "LLM filter kept 2 items.", true},
        {"Filter Prompt..., closed", kBatchFilterPromptId, false, "Ready."},
        {"Save Filtered List", kBatchSaveFilteredId, true, "Filtered list saved."},
        {"Reset To Raw", kBatchResetId, false, "Filter view reset to stored raw list."},
        {"Mark Keep", kBatchMarkKeepId, false, "Ready."},
        {"Mark Drop", kBatchMarkDropId, false, "Ready."},
        {"Mark Review", kBatchMarkReviewId, false, "Ready."},
        {"Prepare Prompt, closed", kBatchPreparePromptId, false, "Ready."},
        {"Run Pending", kBatchRunPendingId, true, "Processed 2 items.", true},
        {"Retry Failed", kBatchRetryFailedId, true, "Processed 0 items.", true},
        {"Run Review", kBatchRunReviewId, true, "Batch looks fine.", true},
        {"Merge Outputs, nothing done", kBatchMergeId, false, "No completed outputs are available to merge."},
        {"Open Output", kBatchOpenOutputId, false, "Ready."},
    };
    // Openers that only note what they were given.
    const std::string bin = tmp / "bin", opened = tmp / "opened.txt";
    std::filesystem::create_directories(bin);
    mardotel::testing::WriteRaw(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + opened + "\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // EnvironmentScope puts PATH back when the test ends.
    mardotel::testing::EnvironmentScope path({"PATH"});
    platform::SetEnvVar("PATH", bin + ":/usr/bin:/bin");
    int batches = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh batch and source folder, which numbers them one per row, so the
        // eighth row, Open Batch Folder, works on Batch_0008.
        ResetBatch();
        std::filesystem::remove_all(source_);
        BatchWith({"a.txt", "b.md"});
        ++batches;
        host.runLog.clear();
        // The mask is typed but never saved. A command that reads the fields leaves it in the
        // record and the box, and one that does not refreshes the box from the record and blanks
        // it.
        std::string typed = "*.txt";
        std::vector<DialogStep> steps = {Type(kBatchIncludeMasksId, typed), Click(row.button),
                                         Look([&](platform::DialogWindow& w) {
                                             EXPECT_EQ(w.ItemText(kBatchIncludeMasksId), row.reads ? typed : "");
                                         })};
        host.ScriptFor(kBatchLabTitle, steps);
        // A job row's wait dialog plays this tick, which waits for the job to end.
        if (row.job) host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
        EXPECT_EQ(ShowBatchLabDialog(), 0);
        EXPECT_EQ(bl::Batch().IncludeMasks.str(), row.reads ? typed : "");
        const std::string status = Text(WindowRun(), kBatchStatusLineId);
        if (row.status != nullptr)
            EXPECT_EQ(status, row.status);
        else
            EXPECT_EQ(status, "Scanned 1 files from " + source_);
    }
    // The openers were handed the eighth row's batch folder and the last
    // row's item outputs.
    EXPECT_EQ(batches, 22);
    const std::string log = mardotel::testing::ReadRaw(opened);
    // Only two rows reach the opener: Open Batch Folder with its batch folder, and Open Output
    // with the item outputs folder of the last batch.
    EXPECT_EQ(log, bl::GetBatchesRootForFolder(project_) + "/Batch_0008\n" + bl::GetItemOutputsFolder() + "\n");
}

TEST_F(BatchLabWindow, TheStatusLineKeepsAnOlderErrorInFrontOfASave) {
    BatchWith({"a.txt"});
    bl::Batch().LastError = "Earlier failure.";
    // An older LastError stays on the status line after Save List. Reset replaces it, and a blank
    // source folder makes both Create List and Preview ask for a folder.
    const testing::DialogRun& run =
        Open({Click(kBatchSaveListId), ExpectStatus("Earlier failure."), Click(kBatchResetId),
              ExpectStatus("Filter view reset to stored raw list."), Type(kBatchSourceFolderId, "   "),
              Click(kBatchCreateListId), ExpectStatus("Choose a source folder first."), Click(kBatchPreviewId),
              ExpectStatus("Choose a source folder first.")});
    EXPECT_EQ(bl::Batch().LastSummary.str(), "Filter view reset to stored raw list.");
    EXPECT_EQ(Text(run, kBatchStatusLineId), "Choose a source folder first.");
    // A failed preview says why too (its own message, not an older one).
    bl::Batch().LastError = "";
    host.runLog.clear();
    Open({Type(kBatchSourceFolderId, tmp / "missing"), Click(kBatchPreviewId),
          ExpectStatus("The source folder does not exist.")});
}

TEST_F(BatchLabWindow, SizeBoxesShowNothingForZeroAndReadRoundedNumbers) {
    BatchWith({"a.txt"});
    // Zero and negative sizes are shown as empty boxes, while SizeGreaterThan 12 shows "12".
    bl::Batch().MinSizeBytes = 0;
    bl::Batch().MaxSizeBytes = -5;
    bl::SimpleFilter().SizeGreaterThan = 12;
    struct Case {
        const char* typed;
        std::int64_t read;
    } cases[] = {{"abc", 0}, {"2.5", 2}, {"3.5", 4}, {" 70 KB", 70}, {"-3", -3}, {"", 0}};
    std::vector<DialogStep> steps = {Look([](platform::DialogWindow& w) {
        EXPECT_EQ(w.ItemText(kBatchMinSizeId), "");
        EXPECT_EQ(w.ItemText(kBatchMaxSizeId), "");
        EXPECT_EQ(w.ItemText(kBatchSizeGreaterId), "12");
    })};
    for (const Case& c : cases) {
        steps.push_back(Type(kBatchMaxSizeId, c.typed));
        steps.push_back(Type(kBatchSizeLessId, c.typed));
        steps.push_back(Click(kBatchSaveListId));
        // Each Look follows its own Save, so it sees that case's values.
        steps.push_back(Look([c](platform::DialogWindow& w) {
            SCOPED_TRACE(c.typed);
            EXPECT_EQ(bl::Batch().MaxSizeBytes, c.read);
            EXPECT_EQ(bl::SimpleFilter().SizeLessThan, c.read);
            // Shown again from the record: empty for 0 or less.
            EXPECT_EQ(w.ItemText(kBatchMaxSizeId), c.read > 0 ? std::to_string(c.read) : "");
        }));
    }
    Open(steps);
}

TEST_F(BatchLabWindow, CombosOfferTheStepsChoicesAndReadBackAsWords) {
    BatchWith({"a.txt"});
    // Stored words in lower case still select their combo entries, and saving writes them back in
    // upper case, as RETRY_WITH_REASON and RAW show.
    bl::Batch().TransformBoardAction = "retry_with_reason";
    bl::Batch().ReviewBoardRef = "NONE";
    bl::Batch().FilterProviderRouteKey = "BOARD_DEFAULT";
    bl::SimpleFilter().SourceMode = "active";
    const auto texts = [](platform::DialogWindow& w, int id) {
        std::vector<std::string> out;
        for (int i = 0; i < w.EntryCount(id); ++i) out.push_back(w.EntryText(id, i));
        return out;
    };
    Open({Look([&](platform::DialogWindow& w) {
              const std::string lm = ws::GetProviderDisplayName(ws::kProviderLmStudio);
              EXPECT_EQ(texts(w, BatchRouteComboId(0)),
                        (std::vector<std::string>{"Auto (Local First)", "Use Board Default", lm}));
              EXPECT_EQ(texts(w, BatchRouteComboId(1)), (std::vector<std::string>{"Auto (Local First)", lm}));
              EXPECT_EQ(w.SelectedEntry(BatchRouteComboId(0)), 1);
              EXPECT_EQ(w.SelectedEntry(BatchRouteComboId(1)), 1);
              EXPECT_EQ(texts(w, BatchBoardComboId(0)),
                        (std::vector<std::string>{"No Board", "Current Project Board"}));
              // Combo index 2 is the review step's, so its board combo selects "No Board" for the
              // stored NONE.
              EXPECT_EQ(w.SelectedEntry(BatchBoardComboId(2)), 0);
              EXPECT_EQ(texts(w, BatchActionComboId(1)),
                        (std::vector<std::string>{"None", "Improve Result", "Retry With Reason"}));
              EXPECT_EQ(w.SelectedEntry(BatchActionComboId(1)), 2);
              // Source mode "active" selects entry 1, and choosing entry 0 saves RAW.
              EXPECT_EQ(w.SelectedEntry(kBatchSourceModeId), 1);
          }),
          testing::Choose(BatchRouteComboId(2), 0), testing::Choose(BatchBoardComboId(0), 0),
          testing::Choose(BatchActionComboId(2), 1), testing::Choose(kBatchSourceModeId, 0),
          Click(kBatchSaveListId)});
    EXPECT_EQ(bl::Batch().ReviewProviderRouteKey.str(), ws::GetAutoLocalRouteKey());
    EXPECT_EQ(bl::Batch().FilterProviderRouteKey.str(), ws::GetBoardDefaultRouteKey());
    EXPECT_EQ(bl::Batch().FilterBoardRef.str(), "NONE");
    EXPECT_EQ(bl::Batch().ReviewBoardAction.str(), "IMPROVE_RESULT");
    EXPECT_EQ(bl::Batch().TransformBoardAction.str(), "RETRY_WITH_REASON");
    EXPECT_EQ(bl::SimpleFilter().SourceMode.str(), "RAW");
}

TEST_F(BatchLabWindow, MarksSaveAtOnceAndResetToRawKeepsStoredDecisions) {
    BatchWith({"a.txt", "b.txt", "c.txt"});
    // Rules in the record that no filter ran with yet.
    bl::SimpleFilter().PathContains = "zzz";
    bl::SimpleFilter().StatusIs = "KEEP";
    const testing::DialogRun& run =
        Open({testing::Choose(kBatchItemListId, 1),
              Look([](platform::DialogWindow& w) {
                  EXPECT_EQ(w.ItemText(kBatchActiveCountId), "Active Count: 3");
                  EXPECT_NE(w.ItemText(kBatchDetailsId).find("Relative Path: b.txt"), std::string::npos);
              }),
              Click(kBatchMarkDropId),
              Look([](platform::DialogWindow& w) {
                  EXPECT_EQ(w.EntryText(kBatchItemListId, 1), "DROP | PENDING | b.txt");
                  EXPECT_EQ(w.ItemText(kBatchActiveCountId), "Active Count: 2");
                  EXPECT_EQ(w.SelectedEntry(kBatchItemListId), 1);
              }),
              Type(kBatchFileNameContainsId, "q"), Click(kBatchResetId)});
    EXPECT_EQ(Item(2).FilterReason.str(), "Manually marked DROP.");
    EXPECT_FALSE(Item(2).UpdatedAt.str().empty());
    // Reset cleared every rule and reloaded the stored lists with the mark.
    EXPECT_EQ(bl::SimpleFilter().PathContains.str(), "");
    EXPECT_EQ(bl::SimpleFilter().StatusIs.str(), "");
    EXPECT_EQ(Text(run, kBatchPathContainsId), "");
    EXPECT_EQ(Text(run, kBatchFileNameContainsId), "");
    EXPECT_EQ(Item(1).FilterStatus.str(), "KEEP");
    EXPECT_EQ(Item(2).FilterStatus.str(), "DROP");
    EXPECT_NE(BatchFile("31_Filter_Decisions.csv").find("Manually marked DROP."), std::string::npos);
    // Without a selected row a mark does nothing.
    std::string message;
    // A fresh empty batch has no selected row, so Mark Keep leaves the status at "Ready.".
    ASSERT_TRUE(bl::CreateBatch("Empty", "", message)) << message;
    host.runLog.clear();
    Open({Click(kBatchMarkKeepId), ExpectStatus("Ready.")});
}

TEST_F(BatchLabWindow, TheExtensionsDialogEditsTheRecordOnlyOnSave) {
    BatchWith({"a.txt"});
    bl::Batch().IncludeMasks = "stored*";
    bl::Batch().MinSizeBytes = 0;
    bl::Batch().MaxSizeBytes = 900;
    // 1030 bytes: "é" straddles byte 1023.
    const std::string longList = std::string(1022, 'x') + "\xc3\xa9" + "yyyyyy";
    // One script per press of Extensions. Save writes the record, while the close box and Cancel
    // throw away ".cpp" and ".h".
    host.ScriptFor(kBatchExtensionsTitle,
                   {Look([](platform::DialogWindow& w) {
                        EXPECT_EQ(w.ItemText(kExtIncludeMasksId), "stored*");
                        EXPECT_EQ(w.ItemText(kExtMinSizeId), "");
                        EXPECT_EQ(w.ItemText(kExtMaxSizeId), "900");
                        EXPECT_TRUE(w.IsChecked(kExtRecursiveId));
                    }),
                    Type(kExtIncludedId, ".txt;\r\n.md"), Type(kExtExcludedId, longList),
                    Type(kExtExcludeMasksId, "tmp*"), testing::SetCheck(kExtHiddenId, true),
                    Type(kExtMaxSizeId, ""), Type(kExtMinSizeId, "10.5"), Click(kExtSaveId)});
    host.ScriptFor(kBatchExtensionsTitle, {Type(kExtIncludedId, ".cpp"), CloseBox()});
    host.ScriptFor(kBatchExtensionsTitle, {Type(kExtIncludedId, ".h"), Click(kExtCancelId)});
    bl::Batch().LastError = "Earlier failure.";
    // Extensions does not read the window's fields. After it, the window's mask box is refreshed
    // from the record and shows "stored*" again.
    const testing::DialogRun& run =
        Open({Type(kBatchIncludeMasksId, "typed*"), Click(kBatchExtensionsId),
              Look([](platform::DialogWindow& w) { EXPECT_EQ(w.ItemText(kBatchIncludeMasksId), "stored*"); }),
              Click(kBatchExtensionsId), Click(kBatchExtensionsId)});
    const bl::BatchRecord& b = bl::Batch();
    EXPECT_EQ(b.IncludedExtensions.str(), ".txt;\r\n.md");
    EXPECT_EQ(b.ExcludedExtensions.str(), std::string(1022, 'x'));
    EXPECT_EQ(b.ExcludeMasks.str(), "tmp*");
    EXPECT_EQ(b.IncludeMasks.str(), "stored*");
    // The hidden check saves as 1, an empty maximum as 0, and "10.5" rounds to 10.
    EXPECT_EQ(b.IncludeHidden, 1);
    EXPECT_EQ(b.MinSizeBytes, 10);
    EXPECT_EQ(b.MaxSizeBytes, 0);
    EXPECT_EQ(b.LastSummary.str(), "Source rules updated.");
    // The older error still holds the status line, although LastSummary took the dialog's message.
    EXPECT_EQ(Text(run, kBatchStatusLineId), "Earlier failure.");
    // Written with the state.
    EXPECT_NE(BatchFile("10_Source_Config.cfg").find("tmp*"), std::string::npos);
    const testing::DialogRun* dialog = host.LastRun(kBatchExtensionsTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->shown.width, 720);
    EXPECT_EQ(dialog->shown.height, 440);
    EXPECT_FALSE(dialog->shown.minimizeBox);
    EXPECT_EQ(dialog->texts.at(kExtStatusId), "Ready.");
}

TEST_F(BatchLabWindow, PromptsOpenInTheStageEditorAndASaveIsNoted) {
    BatchWith({"a.txt"});
    // Saving the filter prompt writes the file and notes the update on the status line. The
    // transform prompt's editor is closed without saving.
    host.ScriptFor("Batch Filter Prompt", {Type(kEditorTextId, "Decide.\r\nDecision=KEEP"), Click(kEditorSaveCloseId)});
    host.ScriptFor("Batch Transform Prompt", {Click(kEditorCloseId)});
    const testing::DialogRun& run = Open({Click(kBatchFilterPromptId), Click(kBatchPreparePromptId)});
    EXPECT_EQ(mardotel::testing::ReadRaw(bl::GetFilterPromptFilePath()), "Decide.\r\nDecision=KEEP");
    EXPECT_EQ(Text(run, kBatchStatusLineId), "Batch Filter Prompt updated.");
    const testing::DialogRun* editor = host.LastRun("Batch Transform Prompt");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->texts.at(kEditorStageId), "Stage: Batch Lab / Transform Prompt");
    EXPECT_EQ(editor->texts.at(kEditorPathId), bl::GetTransformPromptFilePath());
}

TEST_F(BatchLabWindow, JobsPassTheActiveListAndTheRetryFlag) {
    BatchWith({"a.txt", "b.txt", "c.txt"});
    // Item 2 is dropped. Even with the RAW source mode, Run Pending passes "ACTIVE", so only items
    // 1 and 3 are transformed and the double gets two prompts.
    Item(2).FilterStatus = "DROP";
    bl::SimpleFilter().SourceMode = "RAW";
    host.ScriptFor(kBatchLabTitle, {Click(kBatchRunPendingId)});
    host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    EXPECT_EQ(Worker().InputText, "ACTIVE");
    EXPECT_EQ(Worker().IntArgument, 0);
    EXPECT_EQ(Item(1).RunStatus.str(), "DONE");
    EXPECT_EQ(Item(2).RunStatus.str(), "PENDING");  // never transformed from the window
    EXPECT_EQ(Item(3).RunStatus.str(), "DONE");
    EXPECT_EQ(replies_.Prompts().size(), 2u);
    const testing::DialogRun& wait = *host.runLog.at(1);
    EXPECT_EQ(wait.texts.at(kWaitMessageLabelId), "Processing batch items...\r\nThis may take several minutes.");
    EXPECT_EQ(wait.texts.at(kWaitTitleLabelId), "Batch Lab");

    host.runLog.clear();
    host.ScriptFor(kBatchLabTitle, {Click(kBatchRetryFailedId)});
    host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    // Retry Failed differs from Run Pending only by passing 1 as the integer argument.
    EXPECT_EQ(Worker().IntArgument, 1);
    EXPECT_EQ(Worker().InputText, "ACTIVE");
    // One window, two jobs: each wait dialog plays the next script.
    host.runLog.clear();
    // Two jobs in one run of the window: each launch's wait dialog plays the next queued script.
    host.ScriptFor(kBatchLabTitle, {Click(kBatchApplyLlmId), Click(kBatchRunReviewId)});
    host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
    host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    EXPECT_EQ(host.runLog.at(1)->texts.at(kWaitMessageLabelId),
              "Applying LLM filter to batch items...\r\nThis may take a minute.");
    EXPECT_EQ(Text(WindowRun(), kBatchStatusLineId), "Batch looks fine.");
}

TEST_F(BatchLabWindow, AJobThatCannotStartOrFailsAtOnceShowsItsMessage) {
    // A fresh batch: no items.
    std::string message;
    ASSERT_TRUE(bl::CreateBatch("Empty", source_, message)) << message;
    // The first Apply LLM Filter cannot start its thread and shows the message without a wait
    // dialog. The second starts, and its job fails at once on the empty raw list.
    platform::InjectThreadStartFailures(1);
    host.ScriptFor(kBatchLabTitle,
                   {Click(kBatchApplyLlmId), ExpectStatus("Failed to start worker thread."), Click(kBatchApplyLlmId)});
    // The filter of no items fails at once, still behind the wait dialog.
    host.ScriptFor(kBatchLabTitle, {testing::TickAfterJob()});
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    // Only the second press opened a wait dialog, because the failed start opened none.
    ASSERT_EQ(host.runLog.size(), 2u);  // the window and one wait dialog
    EXPECT_EQ(host.runLog.at(1)->texts.at(kWaitMessageLabelId),
              "Applying LLM filter to batch items...\r\nThis may take a minute.");
    EXPECT_EQ(Text(WindowRun(), kBatchStatusLineId), "The raw list is empty.");
    EXPECT_EQ(bl::Batch().LastError.str(), "The raw list is empty.");
}

TEST_F(BatchLabWindow, AWaitDialogClosedEarlyLeavesTheRecordsToTheJobUntilItEnds) {
    BatchWith({"a.txt", "b.txt"});
    // With the replies held, the LLM filter keeps running after its wait dialog is closed.
    replies_.Hold();
    // While the job runs, every command shows kBatchJobRunningMessage and leaves the fields, the
    // selection and the record untouched.
    host.ScriptFor(kBatchLabTitle,
                   {Click(kBatchApplyLlmId), ExpectStatus(kBatchJobRunningMessage), Type(kBatchIncludeMasksId, "x*"),
                    testing::Choose(kBatchItemListId, 1), Click(kBatchMarkDropId), Click(kBatchSaveListId),
                    ExpectStatus(kBatchJobRunningMessage),
                    Look([](platform::DialogWindow& w) {
                        // Nothing was read, written or refreshed meanwhile.
                        EXPECT_EQ(w.ItemText(kBatchIncludeMasksId), "x*");
                        EXPECT_EQ(w.SelectedEntry(kBatchItemListId), 1);
                    }),
                    CloseBox()});
    // The wait dialog is closed at once, so the window's script goes on while the job is still
    // running.
    host.ScriptFor(kBatchLabTitle, {CloseBox()});  // the wait dialog
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    EXPECT_TRUE(IsBatchLabJobRunning());
    // The typed mask never reached the record, because Save List was refused.
    EXPECT_EQ(bl::Batch().IncludeMasks.str(), "");
    // Reopening is refused while the job runs.
    host.runLog.clear();
    // Reopening is refused with a warning box and opens no window.
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    EXPECT_TRUE(host.runLog.empty());
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().text, kBatchJobRunningMessage);
    EXPECT_EQ(host.boxes.back().icon, platform::MessageIcon::Warning);
    replies_.Release();
    WaitForWorker();
    // Once the job has ended, its decision for item 2 is in the records, together with the reason
    // the double gave.
    EXPECT_EQ(Item(2).FilterStatus.str(), "KEEP");
    EXPECT_EQ(Item(2).FilterReason.str(), "useful");

    // Left open, the window refreshes itself once the job has ended; a
    // failure the launcher never handed back is shown then.
    replies_.Clear();
    replies_.Hold();
    host.runLog.clear();
    // The review job here ends with an error. Rescan is refused while it runs, and the timer step
    // releases the replies and waits for the worker. The busy timer then refreshes the window,
    // which puts the job's LastError on the status line.
    host.ScriptFor(kBatchLabTitle, {Click(kBatchRunReviewId), Click(kBatchRescanId),
                                    DialogStep(250, DialogMessage::Timer, kBatchBusyTimerId,
                                               [this] {
                                                   replies_.Release();
                                                   while (IsWorkerBusy())
                                                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                               }),
                                    Look([](platform::DialogWindow& w) {
                                        const std::string error = bl::Batch().LastError.str();
                                        EXPECT_FALSE(error.empty());
                                        EXPECT_EQ(w.ItemText(kBatchStatusLineId), error);
                                    })});
    host.ScriptFor(kBatchLabTitle, {CloseBox()});
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    // The refused Rescan changed nothing.
    EXPECT_EQ(bl::Batch().IncludeMasks.str(), "");
}

TEST_F(BatchLabWindow, PickFolderStartsAtTheSourceFolderElseTheProjectAndKeepsAnOlderError) {
    std::string message;
    ASSERT_TRUE(bl::CreateBatch("Docs", "", message)) << message;
    // With no source folder, the first browse starts at the project folder. The chosen folder's
    // trailing slash is dropped, and the second answer names a folder that does not exist.
    bl::Batch().SourceFolder = "";
    std::filesystem::create_directories(source_);
    host.folderAnswers = {source_ + "/", tmp / "gone"};
    Open({Click(kBatchPickFolderId), ExpectStatus("Source folder selected."), Click(kBatchPickFolderId)});
    ASSERT_EQ(host.browses.size(), 2u);
    EXPECT_EQ(host.browses[0].startFolder, bl::TrimFolderPath(project_));
    EXPECT_EQ(host.browses[1].startFolder, source_);
    // A folder that does not exist is not taken.
    EXPECT_EQ(bl::Batch().SourceFolder.str(), source_);
    // An older error stays on the status line after a good pick, while LastSummary still takes the
    // pick's message.
    bl::Batch().LastError = "Earlier failure.";
    host.folderAnswers = {source_};
    host.runLog.clear();
    Open({Click(kBatchPickFolderId), ExpectStatus("Earlier failure.")});
    EXPECT_EQ(bl::Batch().LastSummary.str(), "Source folder selected.");
}

// Another window's job still running: the window does not open, and the
// refusal does not claim the job is a batch's; once it ended, its failure is
// not taken for the outcome of a batch job that ended unnoticed before it.
TEST_F(BatchLabWindow, AnotherWindowsJobKeepsTheWindowShutAndItsOutcomeApart) {
    BatchWith({"a.txt", "b.txt"});
    replies_.Hold();
    // The batch job is left to finish after its window closes, so its outcome is still waiting
    // when the window next opens.
    host.ScriptFor(kBatchLabTitle, {Click(kBatchApplyLlmId), CloseBox()});
    host.ScriptFor(kBatchLabTitle, {CloseBox()});  // the wait dialog
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    replies_.Release();
    WaitForWorker();

    // Static so that the captureless lambda passed as the job can read it.
    static std::atomic<bool> release{false};
    release = false;
    host.ScriptFor("Other Job", {CloseBox()});
    // A job from another window. While it runs, the batch window refuses to open and shows the
    // general busy message, not the batch one.
    LaunchWorker(
        [](std::string& message) {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            message = "The other job failed.";
            return 0;
        },
        {}, "Other Job", "Working...", "Wait.");
    ASSERT_TRUE(IsWorkerBusy());
    host.runLog.clear();
    EXPECT_EQ(ShowBatchLabDialog(), 0);
    EXPECT_TRUE(host.runLog.empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, kWorkerBusyMessage);
    release = true;
    WaitForWorker();
    // After both jobs end, the window shows the batch job's summary. The other job's failure is
    // not taken as the batch's error, so LastError stays empty.
    Open({ExpectStatus("LLM filter kept 2 items.")});
    EXPECT_EQ(bl::Batch().LastError.str(), "");
}

TEST_F(BatchLabWindow, TheDashboardButtonOpensTheWindowCentredOverIt) {
    Windows().batchLab = [] { ShowBatchLabDialog(); };
    host.ScriptFor("Mardotel Dashboard", {Click(kDashBatchLabId)});
    ShowDashboard();
    const testing::DialogRun* run = host.LastRun(kBatchLabTitle);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->shown.width, 1240);
    // Centred on the dashboard, then kept on the screen.
    EXPECT_EQ(run->screen.left, 0);
    EXPECT_EQ(run->screen.top, 8);
}

}  // namespace
}  // namespace mardotel::gui
