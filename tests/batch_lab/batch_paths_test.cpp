/*
 * Checks where batch files and item outputs are placed. With no open batch, each getter tied to a
 * batch answers with an empty string, while the project-level roots still resolve. After
 * CreateBatch, each fixed file sits under Batches()/Batch_0001 with its numbered name. The second
 * test feeds item paths, suffixes and item IDs that hold ".." or pass through directory links, and
 * expects "" whenever the built path would land outside its folder.
 */
#include "batch_lab/batch_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "support/temp_dir.h"

namespace mardotel::batch_lab {
namespace {

namespace fs = std::filesystem;
using BatchPaths = BatchTest;

// With no open batch, the batch-bound getters give "" rather than a path. The two project-level
// calls still answer, and GetBatchFolderPath trims the ID it is given.
TEST_F(BatchPaths, GettersNeedAnOpenBatch) {
    EXPECT_EQ(GetCurrentBatchFolder(), "");
    EXPECT_EQ(GetItemListFilePath(), "");
    EXPECT_EQ(GetFinalReviewConfigPath(), "");
    EXPECT_EQ(GetItemArtifactFolder("ITEM_000001"), "");
    BatchItem item;
    InitBatchItem(item);
    item.RelativePath = "a.txt";
    EXPECT_EQ(BuildItemOutputPath(item), "");
    EXPECT_EQ(GetProjectBatchesRoot(), Batches());
    EXPECT_EQ(GetBatchFolderPath(project_, " Batch_0003 "), Batches() + "/Batch_0003");

    std::string message;
    // A fresh project gets Batch_0001, which also becomes the open batch that the getters below
    // read.
    ASSERT_TRUE(CreateBatch("", "", message));
    const std::string f = Batches() + "/Batch_0001";
    const std::vector<std::pair<std::string, std::string>> paths = {
        {GetBatchStateFilePath(), f + "/00_Batch_State.cfg"},
        {GetSourceConfigFilePath(), f + "/10_Source_Config.cfg"},
        {GetItemListFilePath(), f + "/20_Item_List.csv"},
        {GetFilterRulesFilePath(), f + "/30_Filter_Rules.cfg"},
        {GetFilterDecisionsFilePath(), f + "/31_Filter_Decisions.csv"},
        {GetActiveListFilePath(), f + "/32_Active_List.csv"},
        {GetFilterPromptFilePath(), f + "/40_Filter_Prompt.md"},
        {GetTransformPromptFilePath(), f + "/41_Transform_Prompt.md"},
        {GetItemStatusFilePath(), f + "/50_Item_Status.csv"},
        {GetItemOutputsFolder(), f + "/60_Item_Outputs"},
        {GetItemOutputFilesFolder(), f + "/60_Item_Outputs/files"},
        {GetMergedFolder(), f + "/70_Merged"},
        {GetFinalReviewReportPath(), f + "/70_Merged/Final_Review.md"},
        {GetFinalReviewConfigPath(), f + "/70_Merged/Final_Review.cfg"},
        {GetMergedOutputPath(), f + "/70_Merged/merged_output.txt"},
    };
    for (const auto& [got, expected] : paths) EXPECT_EQ(got, expected);
}

// Stored texts (RelativePath, OutputSuffix, ItemID) never lead a write out of
// its folder, with ".." or with a link.
TEST_F(BatchPaths, ItemPathsStayInsideTheBatch) {
    std::string message;
    ASSERT_TRUE(CreateBatch("", "", message));
    const std::string files = GetItemOutputFilesFolder();
    const std::string outputs = GetItemOutputsFolder();
    // "linked" leads out of the batch tree, so a write through it must be refused. "inner" points
    // at a missing path inside files, so it still counts as inside.
    fs::create_directories(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", files + "/linked");
    fs::create_directory_symlink(files + "/notes", files + "/inner");  // dangling, but inside

    struct Case {
        const char* relative;
        const char* source;
        const char* suffix;
        std::string expected;
    };
    // An empty RelativePath falls back to the file name of SourcePath, and the suffix is appended
    // as given. "a/../b.txt" passes because it resolves back into files, yet it is returned
    // unnormalised.
    const std::vector<Case> cases = {
        {" notes/a.txt ", "/src/notes/a.txt", ".out.txt", files + "/notes/a.txt.out.txt"},
        {"", "/src/deep/b.md", ".out.txt", files + "/b.md.out.txt"},
        {"x.txt", "", "", files + "/x.txt"},
        {"a/../b.txt", "", ".o", files + "/a/../b.txt.o"},
        {"../escape.txt", "", ".out.txt", ""},
        {"notes/../../../escape.txt", "", ".out.txt", ""},
        {"a.txt", "", "/../../../../escape", ""},
        {"linked/x.txt", "", ".out.txt", ""},
        {"inner/x.txt", "", ".out.txt", files + "/inner/x.txt.out.txt"},
        {"..", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // BuildItemOutputPath reads OutputSuffix from the open batch on each call, so setting it
        // per case is enough.
        Batch().OutputSuffix = c.suffix;
        BatchItem item;
        InitBatchItem(item);
        item.RelativePath = c.relative;
        item.SourcePath = c.source;
        EXPECT_EQ(BuildItemOutputPath(item), c.expected);
    }

    // Artifact folders sit directly in 60_Item_Outputs, and the ID is trimmed. An ID that resolves
    // outside that folder, or to the folder itself as "" and "." do, yields "".
    EXPECT_EQ(GetItemArtifactFolder(" ITEM_000001 "), outputs + "/ITEM_000001");
    EXPECT_EQ(GetItemArtifactFolder("../../00_State"), "");
    EXPECT_EQ(GetItemArtifactFolder("files/../.."), "");
    EXPECT_EQ(GetItemArtifactFolder(""), "");
    EXPECT_EQ(GetItemArtifactFolder("."), "");
}

}  // namespace
}  // namespace mardotel::batch_lab
