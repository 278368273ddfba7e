/*
 * Exercises the batch store against real folders. CreateBatch numbers a new Batch_NNNN folder and
 * writes its state, source config, filter rules, prompt templates and output folders.
 * SaveBatchState and LoadBatch round-trip every setting, fill defaults for missing keys and
 * canonicalise route keys per step. LoadBatchItems and SaveBatchLists join the item, decision and
 * status lists. Stored text escapes '|' as \p and '\' as \\, files are compared byte for byte with
 * CR LF line breaks, and injected file faults check that failures report a message instead of
 * success.
 */
#include "batch_lab/batch_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "batch_fixture.h"
#include "batch_lab/batch_lists.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_prompts.h"
#include "batch_lab/batch_settings_files.h"
#include "batch_lab/batch_state.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {
namespace {

using testing::RawExists;
using testing::ReadRaw;
using testing::WriteRaw;
namespace fs = std::filesystem;

using BatchStore = BatchTest;

// A blank name becomes "Batch " plus the ID, with its underscore turned into a space. The state
// file lists every key, empty ones too, in a fixed order. The source and project data folders
// default to the project, and each step's route starts as LMSTUDIO.
TEST_F(BatchStore, CreatedBatchesAreNumberedAndSavedWhole) {
    std::string message;
    ASSERT_TRUE(CreateBatch("  ", "", message));
    EXPECT_EQ(message, "Batch state saved.");
    const std::string f = Batches() + "/Batch_0001";
    EXPECT_EQ(GetCurrentBatchFolder(), f);
    const BatchRecord& b = Batch();
    EXPECT_EQ(b.BatchName, "Batch Batch 0001");
    const std::string expected = base::JoinLines({
        "[Batch]", "BatchID=Batch_0001", "BatchName=Batch Batch 0001", "ProjectFolder=" + project_,
        "ProjectDataRoot=" + project_, "SourceFolder=" + project_, "BoardRef=CURRENT", "FilterBoardRef=CURRENT",
        "TransformBoardRef=CURRENT", "ReviewBoardRef=CURRENT", "FilterBoardAction=NONE", "TransformBoardAction=NONE",
        "ReviewBoardAction=NONE", "FilterProviderRouteKey=LMSTUDIO", "TransformProviderRouteKey=LMSTUDIO",
        "ReviewProviderRouteKey=LMSTUDIO", "OutputRoot=" + f + "/60_Item_Outputs/files", "OutputSuffix=.out.txt",
        "FilterSourceMode=RAW", "RawItemCount=0", "ActiveItemCount=0", "MaxItemRetries=1",
        "FilterPromptPath=" + f + "/40_Filter_Prompt.md", "TransformPromptPath=" + f + "/41_Transform_Prompt.md",
        "FinalReviewPath=" + f + "/70_Merged/Final_Review.md", "LastMergedPath=" + f + "/70_Merged/merged_output.txt",
        "LastSummary=", "LastError=", "CreatedAt=" + b.CreatedAt.str(), "UpdatedAt=" + b.UpdatedAt.str()});
    EXPECT_EQ(ReadRaw(f + "/00_Batch_State.cfg"), expected);
    // The source config and filter rules are written with their defaults as soon as the batch is
    // created.
    EXPECT_EQ(ReadRaw(f + "/10_Source_Config.cfg"),
              base::JoinLines({"[SourceConfig]", "SourceFolder=" + project_, "IncludedExtensions=",
                               "ExcludedExtensions=", "IncludeMasks=", "ExcludeMasks=", "Recursive=1",
                               "IncludeHidden=0", "MinSizeBytes=0", "MaxSizeBytes=0"}));
    EXPECT_EQ(ReadRaw(f + "/30_Filter_Rules.cfg"),
              base::JoinLines({"[SimpleFilter]", "PathContains=", "PathNotContains=", "FileNameContains=",
                               "ExtensionIs=", "ExtensionIsNot=", "SizeGreaterThan=0", "SizeLessThan=0", "StatusIs=",
                               "SourceMode=RAW"}));
    // Both prompt files start as the built-in defaults, and the output and merged folders exist
    // before anything runs.
    EXPECT_EQ(ReadRaw(f + "/40_Filter_Prompt.md"), BuildDefaultFilterPrompt());
    EXPECT_EQ(ReadRaw(f + "/41_Transform_Prompt.md"), BuildDefaultTransformPrompt());
    for (const char* folder : {"60_Item_Outputs", "60_Item_Outputs/files", "70_Merged"})
        EXPECT_TRUE(fs::is_directory(f + "/" + folder)) << folder;

    // The next one, named, with a source folder whose trailing separators go.
    ASSERT_TRUE(CreateBatch("Notes | one\\two", "  /data/src// ", message)) << message;
    EXPECT_EQ(Batch().BatchID, "Batch_0002");
    EXPECT_EQ(Batch().SourceFolder, "/data/src");
    const std::string state = ReadRaw(Batches() + "/Batch_0002/00_Batch_State.cfg");
    EXPECT_NE(state.find("\r\nBatchName=Notes \\p one\\\\two\r\n"), std::string::npos) << state;
    ASSERT_TRUE(CreateBatch("Root", " / ", message));
    EXPECT_EQ(Batch().SourceFolder, "/");  // the root keeps its separator
}

// Saving writes a prompt file only when it is missing: the edited filter prompt survives, and the
// deleted transform prompt comes back from the default.
TEST_F(BatchStore, PromptTemplatesAreNeverOverwritten) {
    std::string message;
    ASSERT_TRUE(CreateBatch("", "", message));
    WriteRaw(GetFilterPromptFilePath(), "my filter");
    fs::remove(GetTransformPromptFilePath());
    ASSERT_TRUE(SaveBatchState(message));
    EXPECT_EQ(ReadRaw(GetFilterPromptFilePath()), "my filter");
    EXPECT_EQ(ReadRaw(GetTransformPromptFilePath()), BuildDefaultTransformPrompt());
}

// Without an open batch, saving fails with its own message. With one, a failed first write reports
// the system's error text.
TEST_F(BatchStore, SaveFailures) {
    std::string message;
    EXPECT_FALSE(SaveBatchState(message));
    EXPECT_EQ(message, "No batch is active.");
    ASSERT_TRUE(CreateBatch("", "", message));
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(SaveBatchState(message));
    EXPECT_EQ(message, "Could not save the batch state: Input/output error.");
    platform::ClearFileFaults();
    // Lists are written before the settings; the settings' failure decides.
    platform::InjectFileFault(platform::FileOp::MakeDir, 1000);
    // Removing the folder forces the save to create it again, which the injected directory fault
    // stops. The caller's "kept" message is replaced.
    fs::remove_all(GetCurrentBatchFolder());
    message = "kept";
    EXPECT_FALSE(SaveBatchLists(message));
    EXPECT_EQ(message, "Could not create the batch folder.");
}

// A failed flush alone is enough to report the lists unsaved. Once the faults are cleared, the
// next save succeeds.
TEST_F(BatchStore, ListsWhoseFlushFailsAreNotReportedSaved) {
    std::string message;
    ASSERT_TRUE(CreateBatch("", "", message));
    platform::InjectFileFault(platform::FileOp::Flush, 1);
    EXPECT_FALSE(SaveBatchLists(message));
    EXPECT_EQ(message, "Could not save the batch lists.");
    platform::ClearFileFaults();
    EXPECT_TRUE(SaveBatchLists(message)) << message;
}

// With no project loaded, creation fails and leaves the batch record empty, and both load paths
// report that nothing is found.
TEST_F(BatchStore, NoProjectNoBatch) {
    project::ResetProjectState();
    std::string message;
    EXPECT_FALSE(CreateBatch("x", "", message));
    EXPECT_EQ(message, "Load a project first.");
    EXPECT_TRUE(Batch().BatchID.empty());
    EXPECT_FALSE(LoadLatestBatch(message));
    EXPECT_EQ(message, "No batch exists yet.");
    EXPECT_FALSE(LoadBatch("Batch_0001", message));
    EXPECT_EQ(message, "Batch not found: Batch_0001");
}

TEST_F(BatchStore, NumbersNeverReuseAFolder) {
    std::string message;
    ASSERT_TRUE(CreateBatch("", "", message));                        // Batch_0001
    fs::create_directories(Batches() + "/Batch_0003");                // no state file
    fs::create_directories(Batches() + "/batch_0002");                // other case
    EXPECT_EQ(FindLatestBatchFolder(), "Batch_0001");                 // the latest needs a state file
    // Folders count toward numbering even without a state file, so Batch_0003 pushes the next ID
    // to Batch_0004 and is itself left untouched.
    EXPECT_EQ(GetNextBatchID(), "Batch_0004");
    ASSERT_TRUE(CreateBatch("", "", message));
    EXPECT_EQ(Batch().BatchID, "Batch_0004");
    EXPECT_FALSE(RawExists(Batches() + "/Batch_0003/00_Batch_State.cfg"));
    EXPECT_EQ(FindLatestBatchFolder(), "Batch_0004");

    // Gaps are never filled: the next number is above the greatest.
    fs::create_directories(Batches() + "/Batch_9998");
    WriteRaw(Batches() + "/Batch_9998/00_Batch_State.cfg", "[Batch]");
    ASSERT_TRUE(CreateBatch("", "", message));
    EXPECT_EQ(Batch().BatchID, "Batch_9999");
    const std::string before = ReadRaw(Batches() + "/Batch_9999/00_Batch_State.cfg");
    // Four digits run out after Batch_9999, so no ID is offered, and creation fails without
    // changing the open batch or its file.
    EXPECT_EQ(GetNextBatchID(), "");
    EXPECT_FALSE(CreateBatch("", "", message));
    EXPECT_EQ(message, "No free batch identifier is left.");
    EXPECT_EQ(Batch().BatchID, "Batch_9999");  // the open batch stays
    EXPECT_EQ(ReadRaw(Batches() + "/Batch_9999/00_Batch_State.cfg"), before);
}

// Names match ignoring case, with spaces, hyphens and underscores treated alike. A query made only
// of separators matches no batch, not even Batch_0007, whose name reads empty.
TEST_F(BatchStore, FindByNameMatchesLoosely) {
    std::string message;
    ASSERT_TRUE(CreateBatch("First", "", message));
    ASSERT_TRUE(CreateBatch("My Batch", "", message));
    fs::create_directories(Batches() + "/Batch_0007");  // searched, its name reads empty
    for (const char* name : {"my batch", "MY-BATCH", "My_Batch"})
        EXPECT_EQ(FindBatchFolderByName(name), Batches() + "/Batch_0002") << name;
    EXPECT_EQ(FindBatchFolderByName("Other"), "");
    EXPECT_EQ(FindBatchFolderByName(" - "), "");
}

// Only BoardRef and SourceFolder are stored, so every other field comes from its default. The ID
// and the folder-based paths come from the folder name, which is trimmed from the argument.
TEST_F(BatchStore, MissingKeysLoadTheirDefaults) {
    const std::string f = Batches() + "/Batch_0004";
    WriteRaw(f + "/00_Batch_State.cfg", "[Batch]\r\nBoardRef=NONE\r\nSourceFolder=/src\\pdir");
    std::string message;
    ASSERT_TRUE(LoadBatch(" Batch_0004 ", message));
    EXPECT_EQ(message, "Batch loaded: Batch Batch 0004");
    const BatchRecord& b = Batch();
    EXPECT_EQ(b.BatchID, "Batch_0004");
    EXPECT_EQ(b.ProjectFolder, project_);
    // \p in the stored text reads back as '|'.
    EXPECT_EQ(b.SourceFolder, "/src|dir");
    // The stored BoardRef also fills the per-step board refs.
    EXPECT_EQ(b.FilterBoardRef, "NONE");
    EXPECT_EQ(b.ReviewBoardRef, "NONE");
    // Missing route keys default to AUTO_LOCAL, unlike the LMSTUDIO that a new batch is created
    // with.
    EXPECT_EQ(b.FilterProviderRouteKey, "AUTO_LOCAL");
    EXPECT_EQ(b.TransformProviderRouteKey, "AUTO_LOCAL");
    EXPECT_EQ(b.ReviewProviderRouteKey, "AUTO_LOCAL");  // BOARD_DEFAULT does not stay on BATCHREVIEW
    EXPECT_EQ(b.Recursive, 1);
    EXPECT_EQ(b.IncludeHidden, 0);
    EXPECT_EQ(b.MaxItemRetries, 1);
    EXPECT_EQ(b.OutputSuffix, ".out.txt");
    EXPECT_EQ(b.OutputRoot, f + "/60_Item_Outputs/files");
    EXPECT_EQ(b.LastMergedPath, f + "/70_Merged/merged_output.txt");
    EXPECT_EQ(BatchItemCount(), 0);
    EXPECT_EQ(b.RawItemCount, 0);
}

// Each stored route key is trimmed and upper-cased, and a key a step cannot use falls back to
// AUTO_LOCAL. BOARD_DEFAULT survives only on the filter step, and openai or an unknown key
// survives on none.
TEST_F(BatchStore, RouteKeysAreCanonicalisedPerStep) {
    struct Case {
        const char* stored;
        const char* filter;
        const char* transform;
        const char* review;
    };
    const std::vector<Case> cases = {
        {"BOARD_DEFAULT", "BOARD_DEFAULT", "AUTO_LOCAL", "AUTO_LOCAL"},
        {"openai", "AUTO_LOCAL", "AUTO_LOCAL", "AUTO_LOCAL"},
        {" codex ", "CODEX", "CODEX", "CODEX"},
        {"nonsense", "AUTO_LOCAL", "AUTO_LOCAL", "AUTO_LOCAL"},
        {"LMSTUDIO", "LMSTUDIO", "LMSTUDIO", "LMSTUDIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string s = c.stored;
        // Writing the state file straight into Batch_0001 is enough for LoadBatch, and each case
        // overwrites the one before.
        WriteRaw(Batches() + "/Batch_0001/00_Batch_State.cfg",
                 base::JoinLines({"[Batch]", "FilterProviderRouteKey=" + s, "TransformProviderRouteKey=" + s,
                                  "ReviewProviderRouteKey=" + s}));
        std::string message;
        ASSERT_TRUE(LoadBatch("Batch_0001", message));
        EXPECT_EQ(Batch().FilterProviderRouteKey, c.filter);
        EXPECT_EQ(Batch().TransformProviderRouteKey, c.transform);
        EXPECT_EQ(Batch().ReviewProviderRouteKey, c.review);
    }
}

// Fields are moved away from their defaults, including sizes beyond 32 bits, a negative retry
// count, and text holding a newline, '|' and '\'. A lost or mangled key therefore changes the
// rebuilt text.
TEST_F(BatchStore, EverySettingSurvivesSaveAndLoad) {
    std::string message;
    ASSERT_TRUE(CreateBatch("Round trip", "/src", message));
    BatchRecord& b = Batch();
    b.FilterBoardAction = "IMPROVE_RESULT";
    b.TransformBoardRef = "PRESET:P000001";
    b.FilterProviderRouteKey = "BOARD_DEFAULT";
    b.IncludedExtensions = ".txt; .md";
    b.ExcludeMasks = "*tmp*|old\\*";
    b.IncludeHidden = 1;
    b.Recursive = 0;
    b.MinSizeBytes = 10;
    b.MaxSizeBytes = 5000000000LL;
    b.MaxItemRetries = -3;
    b.LastSummary = "two\nlines | pipe";
    SimpleFilterRecord& f = SimpleFilter();
    f.PathContains = "Te|st";
    f.ExtensionIsNot = ".log";
    f.SizeGreaterThan = 3000000000LL;
    f.StatusIs = "keep";
    f.SourceMode = "ACTIVE";
    ASSERT_TRUE(SaveBatchState(message));
    const std::string stateText = BuildBatchStateText();
    const std::string sourceText = BuildSourceConfigText();
    const std::string filterText = BuildSimpleFilterText();
    // The file on disk is exactly what the builder returns.
    EXPECT_EQ(ReadRaw(GetSourceConfigFilePath()), sourceText);
    EXPECT_NE(sourceText.find("\r\nExcludeMasks=*tmp*\\pold\\\\*\r\n"), std::string::npos);
    EXPECT_NE(sourceText.find("\r\nMaxSizeBytes=5000000000"), std::string::npos);

    // ResetBatchState clears memory first, so the texts compared after loading can only come from
    // the files.
    ResetBatchState();
    ASSERT_TRUE(LoadBatch("Batch_0001", message));
    EXPECT_EQ(BuildBatchStateText(), stateText);
    EXPECT_EQ(BuildSourceConfigText(), sourceText);
    EXPECT_EQ(BuildSimpleFilterText(), filterText);
    EXPECT_EQ(Batch().LastSummary, "two\r\nlines | pipe");  // line breaks read back as CR LF
    EXPECT_EQ(SimpleFilter().PathContains, "Te|st");
}

// LoadBatch names the batch after the folder it opened, not the BatchID stored inside. The save
// therefore writes into the copy and leaves the source batch alone, and the mismatch is logged.
TEST_F(BatchStore, TheOpenedFolderIsTheBatch) {
    std::string message;
    ASSERT_TRUE(CreateBatch("Original", "", message));
    const std::string original = ReadRaw(Batches() + "/Batch_0001/00_Batch_State.cfg");
    fs::copy(Batches() + "/Batch_0001", Batches() + "/Batch_0002", fs::copy_options::recursive);
    ASSERT_TRUE(LoadBatch("Batch_0002", message));
    EXPECT_EQ(Batch().BatchID, "Batch_0002");
    ASSERT_TRUE(SaveBatchState(message));
    EXPECT_EQ(ReadRaw(Batches() + "/Batch_0001/00_Batch_State.cfg"), original);
    EXPECT_NE(ReadRaw(Batches() + "/Batch_0002/00_Batch_State.cfg").find("BatchID=Batch_0002"), std::string::npos);
    EXPECT_NE(ReadRaw(workspace::GetAppLogPath())
                  .find("Batch load | state file names BatchID=Batch_0001 ProjectFolder=" + project_ +
                        "; opened as Batch_0002 of " + project_),
              std::string::npos);

    // A stored identifier or project that points elsewhere moves no write.
    WriteRaw(Batches() + "/Batch_0003/00_Batch_State.cfg",
             "[Batch]\r\nBatchID=../../escape\r\nProjectFolder=/tmp/elsewhere");
    ASSERT_TRUE(LoadBatch("Batch_0003", message));
    // The current folder stays the one that was opened, and the save creates nothing under the
    // project outside it.
    EXPECT_EQ(GetCurrentBatchFolder(), Batches() + "/Batch_0003");
    ASSERT_TRUE(SaveBatchState(message));
    EXPECT_FALSE(RawExists(project_ + "/escape"));
}

// Each of these fails with the trimmed ID in the message and leaves the open batch in place: an
// unknown ID, an ID with separators, one that reaches a real folder through ".", the empty ID and
// "..".
TEST_F(BatchStore, FailedLoadsLeaveTheOpenBatch) {
    std::string message;
    ASSERT_TRUE(CreateBatch("Open", "", message));
    fs::create_directories(Batches() + "/Batch_0002");
    WriteRaw(Batches() + "/Batch_0002/00_Batch_State.cfg", "[Batch]\r\nBatchName=Other");
    for (const char* id : {"Batch_0009", "../70_Batches/Batch_0002", "Batch_0002/.", "", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(LoadBatch(id, message));
        EXPECT_EQ(message, "Batch not found: " + workspace::Trim(id));
        EXPECT_EQ(Batch().BatchName, "Open");
    }
    // A state file that is there but cannot be read is not taken for defaults.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    // The read failure is reported as such instead of loading defaults, and the open batch stays.
    EXPECT_FALSE(LoadBatch("Batch_0002", message));
    EXPECT_EQ(message, "Could not read the batch files of Batch_0002.");
    EXPECT_EQ(Batch().BatchName, "Open");
}

// Batch_0010 lacks a state file, so the latest loadable batch is Batch_0009, and its state file
// alone is enough to load it.
TEST_F(BatchStore, LatestBatchNeedsAStateFile) {
    std::string message;
    ASSERT_TRUE(CreateBatch("one", "", message));
    ASSERT_TRUE(CreateBatch("two", "", message));
    fs::create_directories(Batches() + "/Batch_0010");
    WriteRaw(Batches() + "/Batch_0009/00_Batch_State.cfg", "[Batch]\r\nBatchName=nine");
    ResetBatchState();
    ASSERT_TRUE(LoadLatestBatch(message));
    EXPECT_EQ(message, "Batch loaded: nine");
}

// Rows of the decision and status lists find their items by RelativePath
// first, then by ItemID; the first of two equal paths wins, case counts.
TEST_F(BatchStore, ItemListsLoadAndSaveWhole) {
    std::string message;
    ASSERT_TRUE(CreateBatch("Lists", "/src", message));
    // The item list holds a size above 32 bits, an escaped '|', a blank row that is skipped, and a
    // second a.txt under another folder.
    WriteRaw(GetItemListFilePath(), base::JoinLines({
        "ItemID|SourcePath|RelativePath|Extension|FileSize|UpdatedAt",
        "ITEM_000001|/src/a.txt|a.txt|.txt|3000000000|t1",
        "ITEM_000002|/src/A.txt|A.txt|.txt|5|t2",
        "ITEM_000003|/src/x\\py.md|x\\py.md|.md|7|t3",
        "   ",
        "ITEM_000004|/src/dup/a.txt|a.txt|.txt|1|t4",
    }) + "\r\n");
    WriteRaw(GetFilterDecisionsFilePath(), base::JoinLines({
        "ItemID|RelativePath|FilterStatus|FilterReason|LastProvider|UpdatedAt",
        "ITEM_000099|a.txt|DROP|too short|LMSTUDIO|d1",   // by path: the first a.txt
        "ITEM_000003|renamed.md|REVIEW|by id||",          // by id; blank stamp keeps t3
        "ITEM_000077|gone.txt|DROP|orphan|X|d9",          // matches nothing
    }));
    WriteRaw(GetItemStatusFilePath(), base::JoinLines({
        "ItemID|RelativePath|RunStatus|OutputPath|LastProvider|LastError|RetryCount|UpdatedAt",
        "ITEM_000002|A.txt|DONE|/out/A|CODEX|err\\nline|2|s2",
    }));
    // A successful item load clears the message, unlike SaveBatchLists, which leaves it as the
    // caller set it.
    ASSERT_TRUE(LoadBatchItems(message));
    EXPECT_EQ(message, "");
    ASSERT_EQ(BatchItemCount(), 4);
    const std::vector<BatchItem>& items = BatchItems();
    EXPECT_EQ(items[0].FileSize, 3000000000LL);
    EXPECT_EQ(items[0].FilterStatus, "DROP");
    EXPECT_EQ(items[0].UpdatedAt, "d1");
    EXPECT_EQ(items[1].FilterStatus, "KEEP");  // no decision row: KEEP, not UNSET
    EXPECT_EQ(items[1].RunStatus, "DONE");
    // \n in the status list reads back as CR LF.
    EXPECT_EQ(items[1].LastError, "err\r\nline");
    EXPECT_EQ(items[1].RetryCount, 2);
    EXPECT_EQ(items[2].RelativePath, "x|y.md");
    EXPECT_EQ(items[2].FilterStatus, "REVIEW");
    EXPECT_EQ(items[2].UpdatedAt, "t3");
    EXPECT_EQ(items[3].FilterStatus, "KEEP");  // the second a.txt gets no row
    EXPECT_EQ(items[3].RunStatus, "PENDING");
    // Only KEEP items count as active and go to the active list. There, the status row's stamp s2
    // replaces the item list's t2.
    EXPECT_EQ(Batch().RawItemCount, 4);
    EXPECT_EQ(Batch().ActiveItemCount, 2);
    EXPECT_EQ(ReadRaw(GetActiveListFilePath()),
              base::JoinLines({"ItemID|SourcePath|RelativePath|Extension|FileSize|FilterStatus|UpdatedAt",
                               "ITEM_000002|/src/A.txt|A.txt|.txt|5|KEEP|s2",
                               "ITEM_000004|/src/dup/a.txt|a.txt|.txt|1|KEEP|t4"}));
}

TEST_F(BatchStore, ListsAreWrittenWhole) {
    std::string message;
    ASSERT_TRUE(CreateBatch("Lists", "/src", message));
    // Values that need escaping, a size above 32 bits and a multi-line error are copied into a
    // second item whose status is " drop ".
    BatchItem a;
    InitBatchItem(a);
    a.ItemID = "ITEM_000001";
    a.SourcePath = "/src/p|q.txt";
    a.RelativePath = "p|q.txt";
    a.Extension = ".txt";
    a.FileSize = 4294967296LL;
    a.FilterStatus = "KEEP";
    a.FilterReason = "r\\s";
    a.RunStatus = "FAILED";
    a.LastError = "line1\nline2";
    a.RetryCount = 3;
    a.UpdatedAt = "u";
    BatchItem b = a;
    b.ItemID = "ITEM_000002";
    b.FilterStatus = " drop ";
    BatchItems() = {a, b};
    message = "caller";
    // Each list is written from the items: '|' as \p, '\' as \\, a line break as \n, and
    // FilterStatus as stored, padding included.
    ASSERT_TRUE(SaveBatchLists(message));
    EXPECT_EQ(message, "caller");
    EXPECT_EQ(ReadRaw(GetItemListFilePath()),
              base::JoinLines({"ItemID|SourcePath|RelativePath|Extension|FileSize|UpdatedAt",
                               "ITEM_000001|/src/p\\pq.txt|p\\pq.txt|.txt|4294967296|u",
                               "ITEM_000002|/src/p\\pq.txt|p\\pq.txt|.txt|4294967296|u"}));
    EXPECT_EQ(ReadRaw(GetFilterDecisionsFilePath()),
              base::JoinLines({"ItemID|RelativePath|FilterStatus|FilterReason|LastProvider|UpdatedAt",
                               "ITEM_000001|p\\pq.txt|KEEP|r\\\\s||u", "ITEM_000002|p\\pq.txt| drop |r\\\\s||u"}));
    // The item with " drop " is not KEEP, so only the first item reaches the active list and the
    // active count is 1.
    EXPECT_EQ(ReadRaw(GetActiveListFilePath()),
              base::JoinLines({"ItemID|SourcePath|RelativePath|Extension|FileSize|FilterStatus|UpdatedAt",
                               "ITEM_000001|/src/p\\pq.txt|p\\pq.txt|.txt|4294967296|KEEP|u"}));
    EXPECT_EQ(ReadRaw(GetItemStatusFilePath()),
              base::JoinLines({"ItemID|RelativePath|RunStatus|OutputPath|LastProvider|LastError|RetryCount|UpdatedAt",
                               "ITEM_000001|p\\pq.txt|FAILED|||line1\\nline2|3|u",
                               "ITEM_000002|p\\pq.txt|FAILED|||line1\\nline2|3|u"}));
    EXPECT_EQ(Batch().ActiveItemCount, 1);

    // A missing or header-only item list loads as no items.
    WriteRaw(GetItemListFilePath(), "ItemID|SourcePath|RelativePath|Extension|FileSize|UpdatedAt");
    ASSERT_TRUE(LoadBatchItems(message));
    EXPECT_EQ(BatchItemCount(), 0);
    fs::remove(GetItemListFilePath());
    ASSERT_TRUE(LoadBatchItems(message));
    EXPECT_EQ(BatchItemCount(), 0);
    EXPECT_EQ(Batch().ActiveItemCount, 0);
}

}  // namespace
}  // namespace mardotel::batch_lab
