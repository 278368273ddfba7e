/*
 * Tests RunLocalProjectScan on adopted folders built under a temporary tree. From the files it
 * finds, the scan works out the language, project type, build system, a purpose taken from the
 * README and a list of structural gaps. It writes these to the scan file and into the active
 * project record, and lists every file it walks into the inventory file. ExpectedScan rebuilds the
 * exact scan file text, and LocalScan::Tree creates and adopts each test folder. Further tests
 * cover a capped sample list, failure messages, symbolic links and a FIFO, an unreadable
 * subfolder, and two processes scanning at once.
 */
#include "intake/local_scan.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "adoption_fixture.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// All four gaps, in this order and joined by "; ", as reported when the scan finds none of the
// markers.
constexpr const char kAllGaps[] =
    "README / project overview; tests or verification artifacts; .gitignore hygiene; clear build entrypoint";
// The gaps left when a test artifact is the only marker found.
constexpr const char kNoReadmeGapsOnly[] = "README / project overview; .gitignore hygiene; clear build entrypoint";
// Tree always names the folder "proj", so the fallback purpose reads the same in every case.
constexpr const char kFallbackPurpose[] = "proj should be continued, stabilized, and completed.";

// The scan file a scan of these results writes, with the stamp it took.
std::string ExpectedScan(const std::string& language, const std::string& type, const std::string& build,
                         const std::string& purpose, const std::string& missing, int count, const std::string& sample,
                         const std::string& stamp) {
    // The count appears twice in the file: in the summary and as ScannedFileCount.
    const std::string n = std::to_string(count);
    // In the scan file, "|" inside a value is written as "\p" and "\" as "\\" (see the "esc"
    // case), so the summary fields are joined by " \p " here. The record holds them joined by " |
    // ". The sample list goes in a << >> block.
    return "[LocalProjectScan]\r\nProjectMode=ADOPTED\r\nProjectOriginType=ADOPTED\r\nTargetLanguage=" + language +
           "\r\nDetectedProjectType=" + type + "\r\nDetectedBuildSystem=" + build + "\r\nProjectPurpose=" + purpose +
           "\r\nAnalysisSummary=" + purpose + " \\p " + language + " \\p " + type + " \\p " + build + " \\p " + n +
           " files scanned\r\nMissingSummary=" + missing + "\r\nAnalysisStamp=" + stamp +
           "\r\nScannedFileCount=" + n + "\r\n<<SampleFiles\r\n" + sample + "\r\n>>";
}

// ScanFile, StateFile, Program and Adopting come from AdoptionTest.
class LocalScan : public testing::AdoptionTest {
protected:
    // A folder "proj" below `parent` holding the files (path below the
    // folder, content), adopted.
    std::string Tree(const std::string& parent, const std::map<std::string, std::string>& files) {
        // Each case gets its own parent folder, and the parent names let the cases check that
        // folders above the scanned one never count.
        const std::string folder = tmp / (parent + "/proj");
        ws::EnsureFolder(folder);
        for (const auto& [path, content] : files) WriteRaw(folder + "/" + path, content);
        Adopting(folder);
        return folder;
    }
};

TEST_F(LocalScan, ClassifiesTreesAndWritesTheScanFile) {
    struct Case {
        const char* what;
        const char* parent;
        std::map<std::string, std::string> files;
        const char* language;
        const char* type;
        const char* build;
        std::string purpose;
        std::string missing;
        int count;
        std::string sample;
    };
    const std::string none = "No clear build system detected";
    // Extensions match in any case, and ties go to the earlier row of the scan's table. For
    // example, two .bas files (a.bas, b.BAS) against two .py files give PowerBASIC. Sample entries
    // are bare file names: the folder's own files come first in name order, then the subfolders in
    // name order, so 70_Batches/c.go comes before lib/b.go. Files under .git, .mardotel, 00_State,
    // 40_Cycles or 90_LOGS, at any depth, are not counted.
    const Case cases[] = {
        {"only the sidecar's seed files", "empty", {{".mardotel/10_Goals/10_Main_Goal.md", "# Main Goal\r\n\r\n"}},
         "Unknown", "Unknown project", none.c_str(), kFallbackPurpose, kAllGaps, 0, ""},
        {"a tie goes to the earlier row: PowerBASIC before Python", "tie1",
         {{"a.bas", ""}, {"b.BAS", ""}, {"c.py", ""}, {"d.py", ""}},
         "PowerBASIC", "PowerBASIC application or component", none.c_str(), kFallbackPurpose, kAllGaps, 4,
         "a.bas; b.BAS; c.py; d.py"},
        {"a tie goes to the earlier row: Rust before Go; Cargo before Go modules", "tie2",
         {{"main.rs", ""}, {"main.go", ""}, {"Cargo.toml", ""}, {"go.mod", ""}},
         "Rust", "Rust project", "Cargo", kFallbackPurpose,
         "README / project overview; tests or verification artifacts; .gitignore hygiene", 4,
         "Cargo.toml; go.mod; main.go; main.rs"},
        {"build.cmd wins over package.json; README title", "cmd",
         {{"build.cmd", ""}, {"package.json", "{}"}, {"app.js", ""}, {"README.md", "# App\r\n"}},
         "JavaScript", "Node or frontend project", "CMD / PowerBASIC build script", "App",
         "tests or verification artifacts; .gitignore hygiene", 4, "README.md; app.js; build.cmd; package.json"},
        {"TypeScript is a Node project", "ts", {{"src/index.ts", ""}, {"tsconfig.json", ""}},
         "TypeScript", "Node or frontend project", "npm / Node toolchain", kFallbackPurpose,
         "README / project overview; tests or verification artifacts; .gitignore hygiene", 2,
         "tsconfig.json; index.ts"},
        {".NET with a solution", "net", {{"App.sln", ""}, {"src/Program.cs", ""}},
         ".NET", ".NET solution or application", "MSBuild / dotnet", kFallbackPurpose,
         "README / project overview; tests or verification artifacts; .gitignore hygiene", 2, "App.sln; Program.cs"},
        {"test_utils.py in src is no test artifact", "t1", {{"src/test_utils.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kAllGaps, 1, "test_utils.py"},
        {"api_test.py in src is a test artifact", "t2", {{"src/api_test.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kNoReadmeGapsOnly, 1, "api_test.py"},
        {"run.py in a folder tests is a test artifact", "t3", {{"tests/run.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kNoReadmeGapsOnly, 1, "run.py"},
        {"a .spec. file is a test artifact", "t4", {{"web/app.spec.js", ""}},
         "JavaScript", "Node or frontend project", none.c_str(), kFallbackPurpose, kNoReadmeGapsOnly, 1,
         "app.spec.js"},
        {"markers in any case, hidden files counted, no gaps", "full",
         {{"README.MD", "Title"}, {"CMakeLists.txt", ""}, {".gitignore", ""}, {"src/x.cpp", ""},
          {"test/x_check.cpp", ""}},
         "C/C++", "C/C++ project", "CMake", "Title", "No obvious structural gaps detected from the filesystem scan.", 5,
         ".gitignore; CMakeLists.txt; README.MD; x.cpp; x_check.cpp"},
        {"the project's own state-like folders and .git are skipped; 70_Batches is not", "skip",
         {{"40_Cycles/Cycle_0001/a.py", ""}, {".git/config", ""}, {"00_State/x.cfg", ""}, {"lib/b.go", ""},
          {"70_Batches/c.go", ""}, {"sub/.mardotel/d.py", ""}, {"sub/90_LOGS/e.py", ""}},
         "Go", "Go project", none.c_str(), kFallbackPurpose, kAllGaps, 2, "c.go; b.go"},
        // The folders above the scanned one never count.
        {"a project below a folder named 40_Cycles is scanned", "40_Cycles", {{"main.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kAllGaps, 1, "main.py"},
        {"a project below a folder named tests still lacks tests", "tests", {{"main.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kAllGaps, 1, "main.py"},
        {"a project below a folder named my_test.d still lacks tests", "my_test.d", {{"main.py", ""}},
         "Python", "Python project", none.c_str(), kFallbackPurpose, kAllGaps, 1, "main.py"},
        {"every # of the README's first non-blank line goes", "hash",
         {{"README.md", "\r\n   \r\n## Big # Tool ##  \r\nmore"}},
         "Unknown", "Unknown project", none.c_str(), "Big  Tool",
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 1, "README.md"},
        {"an empty README gives the fallback purpose", "emptyreadme", {{"README.md", ""}, {"README.txt", "# Txt"}},
         "Unknown", "Unknown project", none.c_str(), kFallbackPurpose,
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 2, "README.md; README.txt"},
        {"README.md spelt so wins over other spellings", "spell", {{"readme.md", "# lower"}, {"README.md", "# upper"}},
         "Unknown", "Unknown project", none.c_str(), "upper",
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 2, "README.md; readme.md"},
        {"a README in any case is found, .md before .txt", "anycase",
         {{"README.txt", "# text"}, {"ReadMe.Md", "# mixed"}},
         "Unknown", "Unknown project", none.c_str(), "mixed",
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 2, "README.txt; ReadMe.Md"},
        {"a README in a subfolder is no README", "subreadme", {{"docs/README.md", "# Docs"}},
         "Unknown", "Unknown project", none.c_str(), kFallbackPurpose,
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 1, "README.md"},
        {"a purpose with a pipe and backslash is escaped", "esc", {{"README.md", "# A|B\\C"}},
         "Unknown", "Unknown project", none.c_str(), "A\\pB\\\\C",
         "tests or verification artifacts; .gitignore hygiene; clear build entrypoint", 1, "README.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset between cases so no record field carries over from the case before.
        project::ResetProjectState();
        const std::string folder = Tree(c.parent, c.files);
        std::string message;
        ASSERT_TRUE(RunLocalProjectScan(folder, message)) << message;
        EXPECT_EQ(message, "Local project scan completed.");
        const ws::ProjectRecord& r = ws::ActiveProject();
        // The stamp cannot be known in advance, so it is taken from the record the scan just
        // wrote.
        EXPECT_EQ(ScanFile(folder),
                  ExpectedScan(c.language, c.type, c.build, c.purpose, c.missing, c.count, c.sample, r.AnalysisStamp));
        EXPECT_EQ(r.TargetLanguage.str(), c.language);
        EXPECT_EQ(r.DetectedProjectType.str(), c.type);
        EXPECT_EQ(r.DetectedBuildSystem.str(), c.build);
        EXPECT_EQ(r.MissingSummary.str(), c.missing);
        EXPECT_EQ(r.ProjectOriginType.str(), "ADOPTED");
        EXPECT_EQ(r.ProjectMode.str(), "ADOPTED");
        EXPECT_FALSE(r.AnalysisStamp.empty());
    }
}

TEST_F(LocalScan, RecordAndInventory) {
    const std::string folder = Tree("inv", {{"b.py", ""}, {"a.py", ""}, {"sub/c.py", ""}, {".git/HEAD", ""}});
    // The record keeps NATIVE while the scan file below still says ADOPTED.
    ws::ActiveProject().ProjectMode = "NATIVE";  // the scan file says ADOPTED whatever the record holds
    std::string message;
    // Surrounding spaces and trailing slashes are trimmed; the inventory below shows the folder
    // path without them.
    ASSERT_TRUE(RunLocalProjectScan("  " + folder + "//", message)) << message;
    const ws::ProjectRecord& r = ws::ActiveProject();
    EXPECT_EQ(r.ProjectMode.str(), "NATIVE");
    // Three files: a.py, b.py and sub/c.py; .git/HEAD is not counted.
    EXPECT_EQ(r.AnalysisSummary.str(),
              "proj should be continued, stabilized, and completed. | Python | Python project | "
              "No clear build system detected | 3 files scanned");
    EXPECT_NE(ScanFile(folder).find("\r\nProjectMode=ADOPTED\r\n"), std::string::npos);

    // Every file below the folder, skipped ones too, in walk order.
    const std::string inventory = Program() + "/Build/Artifacts/Mardotel-ProjectAnalysis-Inventory.txt";
    EXPECT_EQ(GetInventoryFilePath(), inventory);
    // The folder's own files come first in name order, then each subfolder; .git/HEAD is listed
    // even though it is not counted.
    EXPECT_EQ(ReadRaw(inventory), folder + "/a.py\r\n" + folder + "/b.py\r\n" + folder + "/.git/HEAD\r\n" + folder +
                                      "/sub/c.py\r\n");
}

TEST_F(LocalScan, TheSampleListStopsOnceItReaches512Characters) {
    std::map<std::string, std::string> files;
    // 60 names of 23 characters each: sixteen copies of one letter, a number from 100 to 159, and
    // ".txt". The letters cycle through a to z, so the first name in order is sixteen a's followed
    // by 100.
    for (int i = 0; i < 60; ++i) files[std::string(16, 'a' + i % 26) + std::to_string(100 + i) + ".txt"] = "";
    const std::string folder = Tree("sample", files);
    std::string message;
    ASSERT_TRUE(RunLocalProjectScan(folder, message)) << message;
    const std::string scan = ScanFile(folder);
    // 15 is the length of "<<SampleFiles\r\n".
    const size_t at = scan.find("<<SampleFiles\r\n") + 15;
    const std::string sample = scan.substr(at, scan.rfind("\r\n>>") - at);
    // With "; " between names, n entries take 25n - 2 characters. Twenty entries give 498, which
    // is below 512, so a 21st is added for 523; the list stops there.
    ASSERT_GE(sample.size(), 512u);
    const std::string withoutLast = sample.substr(0, sample.rfind("; "));
    EXPECT_LT(withoutLast.size(), 512u);
    EXPECT_EQ(sample.rfind("aaaaaaaaaaaaaaaa100.txt; ", 0), 0u);
    // All 60 files are counted even though the sample list is cut short.
    EXPECT_NE(scan.find("ScannedFileCount=60\r\n"), std::string::npos);
}

TEST_F(LocalScan, FailuresSayWhyAndLeaveTheRecord) {
    const std::string inventory = Program() + "/Build/Artifacts/Mardotel-ProjectAnalysis-Inventory.txt";
    std::string message = "old";
    EXPECT_FALSE(RunLocalProjectScan(tmp / "missing", message));
    EXPECT_EQ(message, "Selected project folder does not exist.");
    // An empty path gives the same message as a missing folder.
    EXPECT_FALSE(RunLocalProjectScan("", message));
    EXPECT_EQ(message, "Selected project folder does not exist.");

    // Nothing to list: the old inventory goes, the record stays.
    WriteRaw(inventory, "old listing\r\n");
    // A folder with nothing to list makes the scan fail; the old inventory file is removed but its
    // folder stays.
    const std::string empty = Tree("nothing", {});
    ws::ActiveProject().TargetLanguage = "Rust";
    EXPECT_FALSE(RunLocalProjectScan(empty, message));
    EXPECT_EQ(message, "No readable files were found in the selected project folder.");
    EXPECT_FALSE(RawExists(inventory));
    EXPECT_TRUE(ws::FolderExists(Program() + "/Build/Artifacts"));
    EXPECT_EQ(ws::ActiveProject().TargetLanguage.str(), "Rust");
    // The failed scan left the record alone: the language set just before is kept and no stamp is
    // written.
    EXPECT_TRUE(ws::ActiveProject().AnalysisStamp.empty());

    // A scan file that cannot be written ends the scan.
    const std::string folder = Tree("blocked", {{"main.py", ""}});
    const std::string scanPath = StateFile(folder, "01_Local_Project_Scan.cfg");
    // A non-empty folder sitting at the scan file's path makes the write fail.
    WriteRaw(scanPath + "/keep", "x");
    EXPECT_FALSE(RunLocalProjectScan(folder, message));
    EXPECT_EQ(message, "Could not write " + scanPath + ".");
    // The record still holds the language from before, so a failed write changes nothing there.
    EXPECT_EQ(ws::ActiveProject().TargetLanguage.str(), "Rust");
}

// Trees no folder of a real project should be able to turn against the scan.
TEST_F(LocalScan, HostileTrees) {
    const std::string outside = tmp / "outside";
    WriteRaw(outside + "/README.md", "# Outside secret");
    WriteRaw(outside + "/lib.py", "");
    const std::string folder = Tree("hostile", {{"main.c", ""}});
    // A name made of raw non-ASCII bytes still has to be listed, counted and sampled.
    const std::string odd = std::string("n\xff") + "\xc3\x28" + ".rs";
    WriteRaw(folder + "/" + odd, "");
    // 252 characters plus ".go" make a 255-character name, the usual longest file name on Linux.
    WriteRaw(folder + "/" + std::string(252, 'x') + ".go", "");
    // A link to a folder outside the project, whose README must never leak into the scan.
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/README.md").c_str(), (folder + "/README.md").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (folder + "/loop").c_str()), 0);
    // A FIFO under a README name; opening it to read a title would block the scan.
    ASSERT_EQ(::mkfifo((folder + "/README.txt").c_str(), 0644), 0);
    // Listed in the inventory but not counted, since 00_State and .mardotel are skipped.
    WriteRaw(folder + "/.mardotel/00_State/old.cfg", "");
    std::string message;
    ASSERT_TRUE(RunLocalProjectScan(folder, message)) << message;

    // The linked README is listed by name but never read, the FIFO never
    // opened (the scan would hang), the linked folder and the loop neither
    // entered nor listed.
    const std::string inventory = ReadRaw(GetInventoryFilePath());
    EXPECT_EQ(inventory, folder + "/README.md\r\n" + folder + "/README.txt\r\n" + folder + "/main.c\r\n" + folder +
                             "/" + odd + "\r\n" + folder + "/" + std::string(252, 'x') + ".go\r\n" + folder +
                             "/.mardotel/00_State/old.cfg\r\n");
    const std::string scan = ScanFile(folder);
    EXPECT_EQ(scan.find("Outside"), std::string::npos) << scan;
    EXPECT_NE(scan.find("\r\nProjectPurpose=proj should be continued, stabilized, and completed.\r\n"),
              std::string::npos);
    // main.c, the odd .rs name and the long .go name give one file each.
    EXPECT_NE(scan.find("\r\nTargetLanguage=C/C++\r\n"), std::string::npos);  // C/C++, Rust and Go tie
    EXPECT_NE(scan.find("<<SampleFiles\r\nREADME.md; README.txt; main.c; " + odd + "; xxx"), std::string::npos);
    // Five counted: both README entries, main.c, the .rs file and the .go file.
    EXPECT_NE(scan.find("\r\nScannedFileCount=5\r\n"), std::string::npos);
}

TEST_F(LocalScan, AnUnreadableFolderIsLeftOut) {
    const std::string folder = Tree("unreadable", {{"main.py", ""}, {"a/one.go", ""}, {"a/two.go", ""}, {"b/c.py", ""}});
    std::string message;
    // Permission bits do not stop root from reading a mode-0 folder, so under root the failure is
    // injected into the first folder listing instead.
    if (::geteuid() == 0) {
        platform::InjectFileFault(platform::FileOp::List, 1);  // folder "a", the first one opened
    } else {
        ASSERT_EQ(::chmod((folder + "/a").c_str(), 0), 0);
    }
    ASSERT_TRUE(RunLocalProjectScan(folder, message)) << message;
    ::chmod((folder + "/a").c_str(), 0755);
    EXPECT_EQ(ws::ActiveProject().TargetLanguage.str(), "Python");
    // Only main.py and b/c.py are counted; both .go files in "a" are left out.
    EXPECT_NE(ScanFile(folder).find("\r\nScannedFileCount=2\r\n"), std::string::npos);
}

// Two processes scanning at once each keep their own listing: the inventory
// left behind is one of the two, whole.
TEST_F(LocalScan, TwoProcessesAtOnce) {
    std::map<std::string, std::string> left, right;
    // 400 files in 20 subfolders per tree, so that each scan takes long enough for the two to
    // overlap.
    for (int i = 0; i < 400; ++i) {
        left["l" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".py"] = "";
        right["r" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".go"] = "";
    }
    const std::string a = Tree("left", left);
    const std::string b = Tree("right", right);
    // Scanned once first, so that each listing holds the scan file of its own.
    std::string message;
    for (const std::string& folder : {a, b, a}) {
        Adopting(folder);
        ASSERT_TRUE(RunLocalProjectScan(folder, message));
    }
    // Taken after a scan that already found the folder's own scan file, so a later scan of the
    // same tree should give this same listing.
    const std::string listingA = ReadRaw(GetInventoryFilePath());
    Adopting(b);
    ASSERT_TRUE(RunLocalProjectScan(b, message));
    const std::string listingB = ReadRaw(GetInventoryFilePath());

    for (int round = 0; round < 5; ++round) {
        int go[2];
        // The pipe acts as a start signal, so the child begins its scan at about the moment the
        // parent begins its own.
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c;
            ::close(go[1]);
            // The child waits for the parent's byte and exits with 3 if the pipe closes without
            // one.
            if (::read(go[0], &c, 1) != 1) ::_exit(3);
            Adopting(a);
            std::string m;
            // Test failures raised inside the forked child would not reach the parent's results,
            // so the child reports through its exit status instead.
            const bool ok = RunLocalProjectScan(a, m) && ws::ActiveProject().TargetLanguage == std::string("Python");
            ::_exit(ok ? 0 : 1);
        }
        ::close(go[0]);
        // The parent adopts b before it signals, so both processes scan at the same time.
        Adopting(b);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        EXPECT_TRUE(RunLocalProjectScan(b, message)) << message;
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Each process keeps its own record: the parent still sees Go from b while the child's
        // scan of a read Python.
        EXPECT_EQ(ws::ActiveProject().TargetLanguage.str(), "Go");
        const std::string inventory = ReadRaw(GetInventoryFilePath());
        // The inventory is one process's whole listing, never a mix of the two.
        EXPECT_TRUE(inventory == listingA || inventory == listingB);
        EXPECT_NE(ScanFile(a).find("\r\nScannedFileCount=400\r\n"), std::string::npos);
        EXPECT_NE(ScanFile(b).find("\r\nTargetLanguage=Go\r\n"), std::string::npos);
    }
    // No temporary of either process is left beside the inventory.
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(Program() + "/Build/Artifacts", entries, true));
    // Only the inventory remains in the artifacts folder; neither process left a temporary file
    // beside it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Mardotel-ProjectAnalysis-Inventory.txt");
}

}  // namespace
}  // namespace mardotel::intake
