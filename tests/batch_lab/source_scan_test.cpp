/*
 * Drives a batch's source scan over a small real tree and checks which files become items, in what
 * order and with what fields and messages. The expected lists show that, in each folder, files
 * come in byte order before its subfolders. They also show that hidden entries and ".mardotel"
 * folders stay out by default. Other tests cover rescans that carry item states over by relative
 * path, links, FIFOs, huge and over-long entries, the listing and relative-path helpers, and the
 * simple filter that marks items KEEP or DROP. The last test rescans while another thread changes
 * the folder.
 */
#include "batch_lab/source_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "batch_fixture.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/simple_filter.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"

namespace mardotel::batch_lab {
namespace {

using testing::ReadRaw;
using testing::WriteRaw;
namespace fs = std::filesystem;

// A batch over a small source tree below a folder named TestData:
//   ABC.TXT(7) a.txt(1) ac.txt(6) b.md(2) c.log(3) d.tmp(4) hundred.txt(100)
//   noext(5) .hidden.txt(1) src/a.cs(8) sub/deep/z.txt(9)
//   .mardotel/x.txt  sub/.mardotel/y.txt
class SourceScan : public BatchTest {
protected:
    // Each test starts with a fresh batch named Scan over this tree, so its ID is Batch_0001 and
    // its source is TestData.
    void SetUp() override {
        BatchTest::SetUp();
        source_ = tmp / "TestData";
        const std::vector<std::pair<std::string, size_t>> files = {
            {"ABC.TXT", 7},      {"a.txt", 1},        {"ac.txt", 6},         {"b.md", 2},
            {"c.log", 3},        {"d.tmp", 4},        {"hundred.txt", 100},  {"noext", 5},
            {".hidden.txt", 1},  {"src/a.cs", 8},     {"sub/deep/z.txt", 9}, {".mardotel/x.txt", 1},
            {"sub/.mardotel/y.txt", 1}};
        // Each file holds as many 'x' bytes as its listed size, so the size rules can be checked
        // by byte counts.
        for (const auto& [name, size] : files) WriteRaw(source_ + "/" + name, std::string(size, 'x'));
        std::string message;
        ASSERT_TRUE(CreateBatch("Scan", source_, message)) << message;
    }

    // The relative paths of the items, in order.
    static std::vector<std::string> Relatives() {
        std::vector<std::string> out;
        // Items are read in the stored order, which is the scan order, so the comparisons test
        // that order too.
        for (const BatchItem& item : BatchItems()) out.push_back(item.RelativePath);
        return out;
    }

    static std::vector<std::string> Kept() {
        std::vector<std::string> out;
        for (const BatchItem& item : BatchItems())
            if (item.FilterStatus == "KEEP") out.push_back(item.RelativePath);
        return out;
    }

    void Scan() {
        std::string message;
        ASSERT_TRUE(ScanBatchSource(message)) << message;
    }

    std::string source_;
};

using Paths = std::vector<std::string>;

TEST_F(SourceScan, SourceRulesSelectFiles) {
    const Paths all = {"ABC.TXT", "a.txt", "ac.txt", "b.md", "c.log", "d.tmp", "hundred.txt", "noext", "src/a.cs",
                       "sub/deep/z.txt"};
    const Paths textAndMarkdown = {"ABC.TXT", "a.txt", "ac.txt", "b.md", "hundred.txt", "sub/deep/z.txt"};
    struct Case {
        const char* what;
        std::function<void(BatchRecord&)> set;
        Paths expected;
    };
    // A rule left at "" or 0 is off. Extensions need their dot, and a blank piece in a list does
    // not stop .tmp from being excluded. Masks match a file name or a relative path without case,
    // so "*.TXT" drops every .txt file. Both size bounds include their value: 100 keeps only
    // hundred.txt, and 2 keeps the sizes 1 and 2. The hidden case still lists no .mardotel file.
    const std::vector<Case> cases = {
        {"no rules", [](BatchRecord&) {}, all},
        {"commas", [](BatchRecord& b) { b.IncludedExtensions = ".txt, .md"; }, textAndMarkdown},
        {"pipes", [](BatchRecord& b) { b.IncludedExtensions = ".txt|.md"; }, textAndMarkdown},
        {"semicolons", [](BatchRecord& b) { b.IncludedExtensions = ".txt;.md"; }, textAndMarkdown},
        {"lines", [](BatchRecord& b) { b.IncludedExtensions = ".txt\r\n.md"; }, textAndMarkdown},
        {"no dot", [](BatchRecord& b) { b.IncludedExtensions = "txt"; }, {}},
        {"empty piece", [](BatchRecord& b) { b.ExcludedExtensions = ".log, , .tmp"; },
         {"ABC.TXT", "a.txt", "ac.txt", "b.md", "hundred.txt", "noext", "src/a.cs", "sub/deep/z.txt"}},
        {"mask by file name", [](BatchRecord& b) { b.IncludeMasks = "*.cs"; }, {"src/a.cs"}},
        {"mask by relative path", [](BatchRecord& b) { b.IncludeMasks = "src/*"; }, {"src/a.cs"}},
        {"question mark", [](BatchRecord& b) { b.IncludeMasks = "a?c.txt"; }, {"ABC.TXT"}},
        {"exclude mask", [](BatchRecord& b) { b.ExcludeMasks = "sub/*;*.TXT"; },
         {"b.md", "c.log", "d.tmp", "noext", "src/a.cs"}},
        {"minimum inclusive", [](BatchRecord& b) { b.MinSizeBytes = 100; }, {"hundred.txt"}},
        {"maximum inclusive", [](BatchRecord& b) { b.MaxSizeBytes = 2; }, {"a.txt", "b.md"}},
        {"not recursive", [](BatchRecord& b) { b.Recursive = 0; },
         {"ABC.TXT", "a.txt", "ac.txt", "b.md", "c.log", "d.tmp", "hundred.txt", "noext"}},
        {"hidden", [](BatchRecord& b) { b.IncludeHidden = 1; b.IncludeMasks = "*.txt"; },
         {".hidden.txt", "ABC.TXT", "a.txt", "ac.txt", "hundred.txt", "sub/deep/z.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchRecord& b = Batch();
        // Batch() keeps its fields from case to case, so every rule is reset before the case sets
        // its own.
        b.IncludedExtensions = b.ExcludedExtensions = b.IncludeMasks = b.ExcludeMasks = "";
        b.Recursive = 1;
        b.IncludeHidden = 0;
        b.MinSizeBytes = b.MaxSizeBytes = 0;
        c.set(b);
        std::string message;
        // Items are cleared so that each scan starts from nothing and no item is carried over from
        // the case before.
        ClearBatchItems();
        ASSERT_TRUE(ScanBatchSource(message)) << message;
        EXPECT_EQ(Relatives(), c.expected);
        // The message gives the count and the source folder as given.
        EXPECT_EQ(message, "Scanned " + std::to_string(c.expected.size()) + " files from " + source_);
    }
}

TEST_F(SourceScan, ItemsAndListsOfAScan) {
    Batch().IncludeMasks = "a.txt;*.cs";
    Scan();
    // The masks keep a.txt, by name, and src/a.cs, by *.cs.
    ASSERT_EQ(BatchItemCount(), 2);
    const BatchItem& first = BatchItems()[0];
    // IDs are ITEM_ and six digits, counted from 1 in scan order.
    EXPECT_EQ(first.ItemID, "ITEM_000001");
    EXPECT_EQ(first.SourcePath, source_ + "/a.txt");
    EXPECT_EQ(first.Extension, ".txt");
    EXPECT_EQ(first.FileSize, 1);
    EXPECT_EQ(first.FilterStatus, "KEEP");
    EXPECT_EQ(first.FilterReason, "Included by source rules.");
    EXPECT_EQ(first.RunStatus, "PENDING");
    EXPECT_EQ(BatchItems()[1].ItemID, "ITEM_000002");
    EXPECT_EQ(Batch().RawItemCount, 2);
    // Both rows reuse the first item's stamp, since one scan writes the same UpdatedAt to every
    // item.
    const std::string stamp = first.UpdatedAt;
    // The item list is a header line, then one pipe-separated row for each item, joined with
    // JoinLines.
    EXPECT_EQ(ReadRaw(GetItemListFilePath()),
              base::JoinLines({"ItemID|SourcePath|RelativePath|Extension|FileSize|UpdatedAt",
                               "ITEM_000001|" + source_ + "/a.txt|a.txt|.txt|1|" + stamp,
                               "ITEM_000002|" + source_ + "/src/a.cs|src/a.cs|.cs|8|" + stamp}));
    // The state file holds the scan message as a LastSummary line between CR LF breaks.
    EXPECT_NE(ReadRaw(GetBatchStateFilePath()).find("\r\nLastSummary=Scanned 2 files from " + source_ + "\r\n"),
              std::string::npos);
}

TEST_F(SourceScan, ScanFailuresLeaveTheItems) {
    Scan();
    const int count = BatchItemCount();
    std::string message;
    // A blank folder is treated as no folder at all.
    Batch().SourceFolder = "  ";
    EXPECT_FALSE(ScanBatchSource(message));
    EXPECT_EQ(message, "Choose a source folder first.");
    Batch().SourceFolder = source_ + "/missing";
    EXPECT_FALSE(ScanBatchSource(message));
    EXPECT_EQ(message, "The source folder does not exist.");
    // A file given as the source folder fails too.
    Batch().SourceFolder = source_ + "/a.txt";
    EXPECT_FALSE(ScanBatchSource(message));
    // No failing scan changes the items of the earlier good scan.
    EXPECT_EQ(BatchItemCount(), count);
}

// Files that stay keep their identifiers and states by relative path; the
// scan's own fields are fresh; a renamed file starts over.
TEST_F(SourceScan, RescanCarriesStatesOver) {
    Batch().IncludeMasks = "a.txt;b.md;c.log";
    Scan();
    for (BatchItem& item : BatchItems()) {
        item.FilterStatus = "DROP";
        item.FilterReason = "model said so";
        item.RunStatus = "DONE";
        item.OutputPath = "/out/" + item.RelativePath.str();
        item.LastProvider = "LMSTUDIO";
        item.LastError = "old error";
        item.RetryCount = 2;
    }
    // The rename turns b.md into a new relative path, and a.txt grows to 5 bytes. The new mask
    // keeps a.txt and c.log and takes in c2.log.
    fs::rename(source_ + "/b.md", source_ + "/c2.log");
    WriteRaw(source_ + "/a.txt", "grown");
    Batch().IncludeMasks = "a.txt;c*.log";
    Scan();
    ASSERT_EQ(Relatives(), (Paths{"a.txt", "c.log", "c2.log"}));
    const BatchItem& a = BatchItems()[0];
    EXPECT_EQ(a.ItemID, "ITEM_000001");
    EXPECT_EQ(a.FilterStatus, "DROP");
    EXPECT_EQ(a.FilterReason, "model said so");
    EXPECT_EQ(a.RunStatus, "DONE");
    EXPECT_EQ(a.OutputPath, "/out/a.txt");
    EXPECT_EQ(a.LastProvider, "LMSTUDIO");
    EXPECT_EQ(a.LastError, "old error");
    EXPECT_EQ(a.RetryCount, 2);
    // The scan refreshes the size even though every state field is carried over.
    EXPECT_EQ(a.FileSize, 5);
    const BatchItem& c = BatchItems()[1];
    // c.log was the third item of the first scan, and it keeps that ID.
    EXPECT_EQ(c.ItemID, "ITEM_000003");  // kept from the first scan
    const BatchItem& renamed = BatchItems()[2];
    EXPECT_EQ(renamed.FilterStatus, "KEEP");
    EXPECT_EQ(renamed.RunStatus, "PENDING");
    EXPECT_EQ(renamed.RetryCount, 0);
    // Its positional ITEM_000003 is held by c.log: it takes the next free one.
    EXPECT_EQ(renamed.ItemID, "ITEM_000004");

    // Relative paths differ by case: A.txt is not a.txt.
    WriteRaw(source_ + "/A.txt", "1");
    // The mask ignores case and takes in A.txt. Matching to earlier items does not ignore case:
    // A.txt starts over while a.txt stays DONE.
    Batch().IncludeMasks = "a.txt";
    Scan();
    ASSERT_EQ(Relatives(), (Paths{"A.txt", "a.txt"}));
    EXPECT_EQ(BatchItems()[0].RunStatus, "PENDING");
    EXPECT_EQ(BatchItems()[1].RunStatus, "DONE");
    EXPECT_NE(BatchItems()[0].ItemID, BatchItems()[1].ItemID);
}

TEST_F(SourceScan, SidecarFoldersAndTheProjectItself) {
    // The default source is the project folder; its own batch folder is
    // listed, only ".mardotel" folders are skipped.
    std::string message;
    // A blank source makes the project folder the source. This second batch is Batch_0002, after
    // the fixture's batch.
    ASSERT_TRUE(CreateBatch("Project", "", message));
    WriteRaw(project_ + "/.mardotel/inner.txt", "x");
    // The upper-case .MARDOTEL folder is skipped too, so the name is compared without case.
    WriteRaw(project_ + "/deep/.MARDOTEL/inner.txt", "x");
    Batch().IncludeMasks = "*inner.txt;*00_Batch_State.cfg";
    // Hidden entries are allowed, which shows that .mardotel folders are skipped for their name
    // and not for being hidden.
    Batch().IncludeHidden = 1;
    ASSERT_TRUE(ScanBatchSource(message)) << message;
    // Both batches' state files lie under the project's 70_Batches folder and are listed like any
    // other file.
    EXPECT_EQ(Relatives(), (Paths{"70_Batches/Batch_0001/00_Batch_State.cfg", "70_Batches/Batch_0002/00_Batch_State.cfg"}));
}

TEST_F(SourceScan, HostileTreesStayFiniteAndSafe) {
    // A link back to the source folder and one below it form cycles and are
    // entered once; a link to a folder inside is entered; links, to a file or
    // a folder, that resolve outside the source are never listed or entered
    // (a downloaded tree could point at the user's settings); a FIFO is never
    // listed (opening it would block); a sparse 3 GB file keeps its size; a
    // path over 511 bytes and a name holding a line feed are left out. What
    // is left out is counted and named in the message.
    fs::create_directory_symlink(source_, source_ + "/sub/loop");
    fs::create_directory_symlink(source_ + "/sub", source_ + "/sub/deep/up");
    fs::create_directory_symlink(source_ + "/src", source_ + "/code");
    WriteRaw(tmp / "outside/o.txt", "o");
    WriteRaw(tmp / "Config/Mardotel.cfg", "ApiKey=secret");
    fs::create_directory_symlink(tmp / "outside", source_ + "/ext");
    fs::create_symlink(tmp / "Config/Mardotel.cfg", source_ + "/settings.txt");
    // The relative target resolves from source/sub to tmp/Config, outside the source.
    fs::create_symlink("../../Config/Mardotel.cfg", source_ + "/sub/relative.txt");
    // A link to a file inside the source is listed under its own name, alias.txt.
    fs::create_symlink(source_ + "/a.txt", source_ + "/alias.txt");
    fs::create_symlink(source_ + "/gone", source_ + "/dangling.txt");
    ASSERT_EQ(::mkfifo((source_ + "/pipe.txt").c_str(), 0644), 0);
    {
        const std::string big = source_ + "/big.bin";
        WriteRaw(big, "");
        // resize_file makes a sparse 3,000,000,000-byte file, past the 2,147,483,647 a signed
        // 32-bit size holds.
        fs::resize_file(big, 3000000000ULL);
    }
    std::string deep = source_;
    // Three folders of 200 'd' give a relative path of about 610 bytes, past the 511-byte limit.
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(200, 'd');
    WriteRaw(deep + "/far.txt", "x");
    WriteRaw(source_ + "/bad\nname.txt", "x");

    Batch().ExcludedExtensions = ".log;.tmp";
    Batch().IncludeMasks = "*.txt;*.bin;*.cs";
    std::string message;
    ASSERT_TRUE(ScanBatchSource(message)) << message;
    const Paths got = Relatives();
    // No entry comes from the cycle links. Top-level files come first in byte order, then
    // code/a.cs, src/a.cs and sub/deep/z.txt from the subfolders.
    const Paths expected = {"ABC.TXT", "a.txt",    "ac.txt",        "alias.txt",     "big.bin",
                            "hundred.txt", "code/a.cs", "src/a.cs", "sub/deep/z.txt"};
    EXPECT_EQ(got, expected);
    // The fifth item is big.bin, and its size must survive as 64 bits in memory and in the item
    // list.
    EXPECT_EQ(BatchItems()[4].FileSize, 3000000000LL);
    EXPECT_NE(ReadRaw(GetItemListFilePath()).find("|big.bin|.bin|3000000000|"), std::string::npos);
    // The long path is shown shortened, with "..." in the middle, and the line feed in the bad
    // name is shown as the two characters \n.
    const std::string farShown = std::string(38, 'd') + "..." + std::string(31, 'd') + "/far.txt";
    const std::string leftOut =
        "Left out 7 entries: 3 links to outside the source folder (ext, settings.txt, sub/relative.txt); 1 broken "
        "link (dangling.txt); 1 entry that is not a regular file (pipe.txt); 2 paths longer than 511 bytes or "
        "holding a line break (bad\\nname.txt, " + farShown + ").";
    // The left-out report follows the usual scan message after a CR LF, and the same report goes
    // to the app log.
    EXPECT_EQ(message, "Scanned 9 files from " + source_ + "\r\n" + leftOut);
    EXPECT_NE(ReadRaw(workspace::GetAppLogPath()).find("Batch scan | Batch_0001 | " + leftOut), std::string::npos);

    // Size bounds past 2 GB.
    Batch().MinSizeBytes = 2500000000LL;
    ASSERT_TRUE(ScanBatchSource(message));
    EXPECT_EQ(Relatives(), (Paths{"big.bin"}));
}

TEST_F(SourceScan, ListingIsOneFullPathALine) {
    std::string list = "  ";
    // The blank list keeps its blanks, and the entry is added after them with no break.
    AppendListLine(list, "first");  // a blank list gets no line break
    EXPECT_EQ(list, "  first");
    list.clear();
    // The doubled trailing slash does not appear in the listed path.
    ListFilesRecursive(source_ + "/sub//", true, false, list);
    EXPECT_EQ(list, source_ + "/sub/deep/z.txt");
    ListFilesRecursive(source_ + "/src", true, false, list);
    // Later calls add their paths after a CR LF, and a missing folder adds nothing.
    EXPECT_EQ(list, source_ + "/sub/deep/z.txt\r\n" + source_ + "/src/a.cs");
    ListFilesRecursive(source_ + "/missing", true, false, list);
    EXPECT_EQ(list, source_ + "/sub/deep/z.txt\r\n" + source_ + "/src/a.cs");
    EXPECT_EQ(GetFileSizeBytes(source_ + "/hundred.txt"), 100);
    EXPECT_EQ(GetFileSizeBytes(source_ + "/missing"), 0);
    // A missing path and a folder both give 0.
    EXPECT_EQ(GetFileSizeBytes(source_), 0);
}

TEST_F(SourceScan, RelativePaths) {
    struct Case {
        const char* folder;
        const char* path;
        const char* relative;
    };
    // The folder is trimmed, and its prefix is matched without case and ends at a folder boundary.
    // When the path does not lie under the folder, as for "/a/bc/x", or the folder is empty, only
    // the file name is left; "/" leaves the whole path without its slash.
    const std::vector<Case> cases = {
        {"/a/b", "/a/b/c/d.txt", "c/d.txt"}, {" /a/b/ ", "/A/B/x", "x"}, {"/a/b", "/a/bc/x", "x"},
        {"", "/q/r.txt", "r.txt"},         {"/", "/x/y", "x/y"},        {"/a", "/b/c.txt", "c.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetRelativeItemPath(c.folder, c.path), c.relative) << c.path;
}

TEST_F(SourceScan, SimpleFilterMarksEveryItem) {
    Scan();
    struct Case {
        const char* what;
        std::function<void(SimpleFilterRecord&)> set;
        Paths kept;
    };
    // Rules are trimmed and matched without case, and all of a case's rules must hold.
    // PathContains sees the full source path, so " test " matches TestData in every item.
    // FileNameContains sees only the name, so the "a" in TestData counts for nothing. The size
    // rules are strict, and zero or a negative value turns them off.
    const std::vector<Case> cases = {
        {"path contains the source folder's name", [](SimpleFilterRecord& f) { f.PathContains = " test "; },
         {"ABC.TXT", "a.txt", "ac.txt", "b.md", "c.log", "d.tmp", "hundred.txt", "noext", "src/a.cs",
          "sub/deep/z.txt"}},
        {"path contains", [](SimpleFilterRecord& f) { f.PathContains = "SUB/"; }, {"sub/deep/z.txt"}},
        {"path not contains", [](SimpleFilterRecord& f) { f.PathNotContains = "/src/"; f.ExtensionIs = ".cs;.md"; },
         {"b.md"}},
        {"file name contains", [](SimpleFilterRecord& f) { f.FileNameContains = "A"; },
         {"ABC.TXT", "a.txt", "ac.txt", "src/a.cs"}},
        {"extension is", [](SimpleFilterRecord& f) { f.ExtensionIs = ".txt"; },
         {"ABC.TXT", "a.txt", "ac.txt", "hundred.txt", "sub/deep/z.txt"}},
        {"extension is not", [](SimpleFilterRecord& f) { f.ExtensionIsNot = ".txt, .md"; },
         {"c.log", "d.tmp", "noext", "src/a.cs"}},
        {"greater than is strict", [](SimpleFilterRecord& f) { f.SizeGreaterThan = 100; }, {}},
        {"greater than", [](SimpleFilterRecord& f) { f.SizeGreaterThan = 99; }, {"hundred.txt"}},
        {"less than is strict", [](SimpleFilterRecord& f) { f.SizeLessThan = 2; }, {"a.txt"}},
        {"zero and less are off", [](SimpleFilterRecord& f) { f.SizeLessThan = -5; f.SizeGreaterThan = 0; },
         {"ABC.TXT", "a.txt", "ac.txt", "b.md", "c.log", "d.tmp", "hundred.txt", "noext", "src/a.cs",
          "sub/deep/z.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are reset before each case, so only the rules that case sets apply.
        ResetSimpleFilterRules();
        c.set(SimpleFilter());
        std::string message;
        ASSERT_TRUE(RunSimpleFilter(message));
        EXPECT_EQ(Kept(), c.kept);
        EXPECT_EQ(message, "Simple filter kept " + std::to_string(c.kept.size()) + " items.");
        // Every item gets one of the two reasons, so the filter rewrites each one, not just those
        // it keeps.
        for (const BatchItem& item : BatchItems())
            EXPECT_EQ(item.FilterReason, item.FilterStatus == "KEEP" ? "Matched all simple filter rules."
                                                                      : "Excluded by simple filter rules.");
    }
    // The last case kept all ten items, and ActiveItemCount counts the kept ones.
    EXPECT_EQ(Batch().ActiveItemCount, 10);

    // StatusIs compares with the current status, so running again narrows.
    ResetSimpleFilterRules();
    SimpleFilter().ExtensionIs = ".txt";
    std::string message;
    ASSERT_TRUE(RunSimpleFilter(message));
    ResetSimpleFilterRules();
    // StatusIs is trimmed and ignores case. It keeps only items whose status is already KEEP, and
    // FileNameContains narrows them further.
    SimpleFilter().StatusIs = " keep ";
    SimpleFilter().FileNameContains = "a";
    ASSERT_TRUE(RunSimpleFilter(message));
    EXPECT_EQ(Kept(), (Paths{"ABC.TXT", "a.txt", "ac.txt"}));
    EXPECT_EQ(Batch().ActiveItemCount, 3);
    // The decisions file holds a row for each item, with its relative path, status and reason,
    // dropped items included.
    EXPECT_NE(ReadRaw(GetFilterDecisionsFilePath()).find("|src/a.cs|DROP|Excluded by simple filter rules.||"),
              std::string::npos);

    ClearBatchItems();
    // With no items the filter refuses to run and says so.
    EXPECT_FALSE(RunSimpleFilter(message));
    EXPECT_EQ(message, "The raw list is empty.");
}

// A folder changing under the scan never fails it: files and folders come
// and go while scans run.
TEST_F(SourceScan, ChangingFolderNeverFailsAScan) {
    std::atomic<bool> stop{false};
    // The thread keeps creating and deleting five folders of 20 files each until the scans end.
    std::thread churn([&] {
        for (int round = 0; !stop; ++round) {
            const std::string dir = source_ + "/churn" + std::to_string(round % 5);
            std::error_code ec;
            fs::create_directories(dir + "/inner", ec);
            for (int i = 0; i < 20; ++i) WriteRaw(dir + "/inner/f" + std::to_string(i) + ".txt", "data");
            fs::remove_all(dir, ec);
        }
    });
    std::string message;
    for (int i = 0; i < 40; ++i) {
        // Each of the 40 scans must succeed while entries vanish under it, and no item may come
        // out without a relative path.
        ASSERT_TRUE(ScanBatchSource(message)) << message;
        for (const BatchItem& item : BatchItems()) EXPECT_FALSE(item.RelativePath.empty());
    }
    // The atomic flag ends the churn loop, and join waits for that thread before the fixture tears
    // the folder down.
    stop = true;
    churn.join();
}

}  // namespace
}  // namespace mardotel::batch_lab
