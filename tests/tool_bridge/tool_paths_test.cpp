/*
 * Tests the path helpers of the tool bridge. They resolve a tool's path under a project root in
 * POSIX and Windows forms, decide whether a path falls inside the allowed roots, and reject some
 * path shapes. They also repair misspelled paths in tool arguments and command lines by searching
 * the project tree. Text-only cases run without a workspace. The ToolPathTree fixture builds a
 * real tree with symbolic links, so the checks that resolve canonical paths and walk folders meet
 * links that lead out, to "/", to the root itself and in loops.
 */
#include "tool_bridge/tool_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/canonical_path.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/cycle_record.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;
using platform::PathStyle;

// Input is trimmed and either separator is accepted. Any ".." in the text, even inside a name such
// as "a..b", rejects the path, while "." is kept. Drive and UNC paths stay absolute in both forms,
// "/etc/passwd" is absolute only in the POSIX form, and a bare "C:" counts as a relative name.
TEST(ToolPathText, ResolvesUnderTheRootInBothForms) {
    struct Case {
        const char* path;
        const char* posix;    // root /ws/A
        const char* windows;  // root C:\P
    };
    const Case cases[] = {
        {"a.txt", "/ws/A/a.txt", "C:\\P\\a.txt"},
        {" Build\\result.txt ", "/ws/A/Build/result.txt", "C:\\P\\Build\\result.txt"},
        {"Build/result.txt", "/ws/A/Build/result.txt", "C:\\P\\Build\\result.txt"},
        {".", "/ws/A/.", "C:\\P\\."},
        {"", "", ""},
        {"   ", "", ""},
        {"../secret.txt", "", ""},
        {"a/../b", "", ""},
        {"a..b", "", ""},
        {"/etc/passwd", "/etc/passwd", "C:\\P\\\\etc\\passwd"},
        {"\\\\host\\x", "//host/x", "\\\\host\\x"},
        {"C:/x", "C:/x", "C:\\x"},
        {"D:\\x", "D:/x", "D:\\x"},
        {"C:", "/ws/A/C:", "C:\\P\\C:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolvePathUnderRoot(c.path, "/ws/A", PathStyle::Posix()), c.posix);
        EXPECT_EQ(ResolvePathUnderRoot(c.path, "C:\\P", PathStyle::Windows()), c.windows);
    }
    EXPECT_EQ(ResolvePathUnderRoot("a", "/ws/A"), "/ws/A/a");  // native: POSIX
}

// Both separators split the leaf in both forms, and a trailing separator and surrounding blanks
// are dropped before the last part is taken.
TEST(ToolPathText, LeafNamesInBothForms) {
    struct Case {
        const char* path;
        const char* posix;
        const char* windows;
    };
    const Case cases[] = {
        {"Build\\result.txt", "result.txt", "result.txt"},
        {" a/b/ ", "b", "b"},
        {"name", "name", "name"},
        {"C:\\P\\x.txt", "x.txt", "x.txt"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetPathLeafName(c.path, PathStyle::Posix()), c.posix);
        EXPECT_EQ(GetPathLeafName(c.path, PathStyle::Windows()), c.windows);
    }
}

// No project is loaded, so the root alone is allowed.
TEST(ToolPathText, AllowedRootsInTheWindowsForm) {
    struct Case {
        const char* path;
        const char* root;
        bool allowed;
    };
    // Matching ignores case. The root itself is outside, but the root with a trailing separator is
    // inside. A sibling whose name merely starts with the root is outside, and an empty root
    // allows nothing.
    const Case cases[] = {
        {"C:\\P\\a.txt", "C:\\P", true},   {"c:\\p\\A.TXT", "C:\\P", true}, {"C:\\P\\", "C:\\P", true},
        {"C:\\P", "C:\\P", false},         {"C:\\PX\\a", "C:\\P", false},   {"C:\\P\\a", "C:\\P\\", true},
        {"D:\\x", "C:\\P", false},         {"", "C:\\P", false},            {"\\\\host\\x", "C:\\P", false},
        {"C:\\P\\a", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPathInAllowedRoots(c.path, c.root, PathStyle::Windows()), c.allowed);
    }
}

// A name starting with reports, tools or overlays needs a separator after that prefix, though the
// bare word passes. A root-level name containing verify_artifacts with a script extension is
// refused, while the same name inside a folder, or ending in .txt, passes.
TEST(ToolPathText, PathShapes) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"reportsstatus.md", "Path rejected: reports output is missing a path separator: reportsstatus.md"},
        {" reports.md ", "Path rejected: reports output is missing a path separator: reports.md"},
        {"reports/status.md", ""},
        {"Reports\\status.md", ""},
        {"REPORTS", ""},
        {"tools_run.cmd", "Path rejected: tools path is missing a path separator: tools_run.cmd"},
        {"tools/run.sh", ""},
        {"overlays.json", "Path rejected: overlays path is missing a path separator: overlays.json"},
        {"VERIFY_ARTIFACTS.ps1",
         "Path rejected: generic root-level verification helper is not allowed for this task: VERIFY_ARTIFACTS.ps1"},
        {"my_verify_artifacts.CMD",
         "Path rejected: generic root-level verification helper is not allowed for this task: my_verify_artifacts.CMD"},
        {"scripts\\VERIFY_ARTIFACTS.ps1", ""},
        {"verify_artifacts.txt", ""},
        {"src/main.c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // message starts stale to show that an accepted path clears it.
        std::string message = "stale";
        EXPECT_EQ(CheckToolPathShape(c.path, message), *c.message == '\0');
        EXPECT_EQ(message, c.message);
    }
}

// A project tree with near-miss names, hidden folders, a link out, a link to
// "/" and link loops.
class ToolPathTree : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        // The base is made canonical first, so root matches the canonical form that the
        // allowed-root checks resolve paths to.
        ASSERT_TRUE(platform::CanonicalPath(tmp / "ws", base));
        root = base + "/A";
        for (const char* file : {"Build/result.txt", "reports/status.md", "logs/run.log", "docs/my_build_log.txt",
                                 "docs/readme.txt", "notes/log.txt", "tests/calc_test.c", "deep/a/b/build.log", "src/main.c",
                                 "src/unit.cpp", "one/dup.txt", "two/dup.txt", ".git/hidden_only.txt",
                                 ".mardotel/sidecar_only.txt"})
            WriteRaw(root + "/" + file, "x");
        WriteRaw(base + "/outside/faraway.txt", "secret");
        WriteRaw(base + "/AB/x.txt", "x");
        // "out" leaves the root, "inner" and "self" stay inside, "slash" reaches the filesystem
        // root, and cycle1 and cycle2 point at each other.
        Link("../outside", "out");
        Link("src", "inner");
        Link("/", "slash");
        Link(".", "self");
        Link("cycle2", "cycle1");
        Link("cycle1", "cycle2");
    }
    void Link(const std::string& target, const std::string& name) const {
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
    }
    std::string base;
    std::string root;
};

TEST_F(ToolPathTree, AllowedRootsNeedTheCanonicalPathInside) {
    struct Case {
        std::string path;
        bool allowed;
    };
    // Paths are judged after links resolve: inner and self stay inside, while out, slash and the
    // cycle are refused. A file that does not exist yet is allowed when its folder resolves
    // inside. "root/.." and a climb into the sibling AB are refused.
    const Case cases[] = {
        {root + "/src/main.c", true},
        {root + "/src/new.c", true},
        {root, false},
        {root + "/", true},
        {root + "/.", true},
        {root + "/..", false},
        {root + "/src/../../AB/x.txt", false},
        {base + "/a/src/main.c", false},
        {base + "/AB/x.txt", false},
        {root + "/inner/main.c", true},
        {root + "/self/src/main.c", true},
        {root + "/out/faraway.txt", false},
        {root + "/out/new.txt", false},
        {root + "/slash/etc/passwd", false},
        {root + "/cycle1/x", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPathInAllowedRoots(c.path, root), c.allowed);
    }
    // A root made only of blanks allows nothing.
    EXPECT_FALSE(IsPathInAllowedRoots(root + "/x", "  "));
}

// With no project loaded the evidence folder is blank and allows nothing;
// with a cycle it is allowed beside the root, and not the folder itself.
TEST_F(ToolPathTree, TheEvidenceFolderOfTheCurrentCycle) {
    // Before a project loads, the evidence folder is empty and adds no root.
    ASSERT_EQ(ws::GetCycleExecutionEvidenceFolder(), "");
    EXPECT_FALSE(IsPathInAllowedRoots("/etc/passwd", root));
    CreateLoaded();
    std::string message;
    ASSERT_TRUE(ws::StartNewCycle(message)) << message;
    const std::string evidence = ws::GetCycleExecutionEvidenceFolder();
    ASSERT_FALSE(evidence.empty());
    // After a cycle starts, paths under its evidence folder are allowed beside the root. The
    // folder itself and a sibling sharing its prefix are not.
    EXPECT_TRUE(IsPathInAllowedRoots(evidence + "/tool_bridge/a.txt", root));
    EXPECT_FALSE(IsPathInAllowedRoots(evidence, root));
    EXPECT_FALSE(IsPathInAllowedRoots(evidence + "x/a.txt", root));
    EXPECT_FALSE(IsPathInAllowedRoots("/etc/passwd", root));
}

TEST_F(ToolPathTree, ExistingPathsAndListings) {
    // The last argument selects folders instead of files, so Build exists only as a folder.
    EXPECT_TRUE(IsExistingPathUnderRoot("Build\\result.txt", root, false));
    EXPECT_FALSE(IsExistingPathUnderRoot("Build", root, false));
    EXPECT_TRUE(IsExistingPathUnderRoot("Build", root, true));
    EXPECT_FALSE(IsExistingPathUnderRoot("out/faraway.txt", root, false));
    EXPECT_FALSE(IsExistingPathUnderRoot("../AB/x.txt", root, false));
    EXPECT_FALSE(IsExistingPathUnderRoot(root + "/../AB/x.txt", root, false));
    // Subfolder names come in sorted order, joined by CRLF.
    EXPECT_EQ(ListSubfolderNames(root + "/deep/"), "a");
    EXPECT_EQ(ListSubfolderNames(base), "A\r\nAB\r\noutside");
    // The suffix match ignores case and returns a root-relative path with forward slashes. More
    // than one match returns empty.
    EXPECT_EQ(FindUniqueFileWithSuffix("logs", ".LOG", root), "logs/run.log");
    EXPECT_EQ(FindUniqueFileWithSuffix("docs", ".txt", root), "");  // two
    EXPECT_EQ(FindUniqueFileWithSuffix("src/", ".c", root), "src/main.c");
    // build_log.txt finds my_build_log.txt in the same folder. A name of five characters or fewer,
    // or one made only of ignored characters, finds nothing.
    EXPECT_EQ(FindSimilarFileInFolder("docs/", "build_log.txt", root), "docs/my_build_log.txt");
    EXPECT_EQ(FindSimilarFileInFolder("notes", "g.txt", root), "");  // five characters or fewer
    EXPECT_EQ(FindSimilarFileInFolder("docs", "------", root), "");  // nothing but ignored characters
    EXPECT_EQ(FindSimilarFileInFolder("nowhere", "build_log.txt", root), "");
}

TEST_F(ToolPathTree, TheTreeSearchSkipsHiddenAndLinkedFolders) {
    // The tree search compares names without case but keeps the dot. It skips .git, .mardotel and
    // folders reached through links. A four-character key finds nothing, and a name that occurs
    // twice returns empty.
    EXPECT_EQ(FindUniqueFileInTree("build.log", root), "deep/a/b/build.log");
    EXPECT_EQ(FindUniqueFileInTree("BUILD-LOG", root), "");  // the dot stays in the key
    EXPECT_EQ(FindUniqueFileInTree("dup.txt", root), "");      // two
    EXPECT_EQ(FindUniqueFileInTree("unit", root), "");          // four characters
    EXPECT_EQ(FindUniqueFileInTree("hidden_only.txt", root), "");
    EXPECT_EQ(FindUniqueFileInTree("sidecar_only.txt", root), "");
    EXPECT_EQ(FindUniqueFileInTree("faraway.txt", root), "");  // only behind the link out
    // old_unit.cpp finds unit.cpp by the part after its underscore, while old_x.c finds nothing.
    EXPECT_EQ(FindFileByUnderscoreSuffix("old_unit.cpp", root), "src/unit.cpp");
    EXPECT_EQ(FindFileByUnderscoreSuffix("old_x.c", root), "");
    std::string found;
    int count = 0;
    SearchFileInTree(root, root, "main.c", found, count, 5);
    EXPECT_EQ(count, 1);  // not again through inner/ or self/
    EXPECT_EQ(found, "src/main.c");
}

TEST_F(ToolPathTree, RepairsReadingPaths) {
    struct Case {
        const char* path;
        bool folders;
        const char* repaired;
    };
    // Repairs put back a folder prefix glued to the name ("Buildresult.txt"). They drop a folder
    // name repeated and glued to the file, find a lone name in the tree, and fall back to a
    // similar name in the named folder. Absolute, UNC, drive, climbing, hidden and link-only paths
    // give empty. With folders set, logs\build.log becomes the one .log file in logs instead of
    // the tree match.
    const Case cases[] = {
        {"Build\\result.txt", false, "Build/result.txt"},
        {"Buildresult.txt", false, "Build/result.txt"},
        {"result.txt", false, "Build/result.txt"},
        {"reports\\reportsstatus.md", false, "reports/status.md"},
        {"docs/build_log.txt", false, "docs/my_build_log.txt"},
        {"notes/g.txt", false, ""},
        {"logs\\build.log", false, "deep/a/b/build.log"},
        {"logs\\build.log", true, "logs/run.log"},
        {"x/old_unit.cpp", false, "src/unit.cpp"},
        {"x/old_unit.cpp", true, ""},  // a listing never searches the tree
        {"testscalc_test.c", false, "tests/calc_test.c"},
        {"teststestscalc_test.c", false, "tests/calc_test.c"},
        {"reports", true, "reports"},
        {"../AB/x.txt", false, ""},
        {"/etc/passwd", false, ""},
        {"\\\\host\\share\\x.txt", false, ""},
        {"C:/x/build.log", false, ""},
        {"x/hidden_only.txt", false, ""},
        {"x/faraway.txt", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.folders ? " (folders)" : ""));
        EXPECT_EQ(RepairToolPath(c.path, root, c.folders), c.repaired);
    }
}

TEST_F(ToolPathTree, RepairsCommandTexts) {
    struct Case {
        std::string command;
        std::string repaired;
    };
    // Commands get the same repairs word by word, including a prefix that swallowed the name's
    // first letter ("testsalc_test.c"). "2>&1 | tee file" becomes a plain redirect, while a pipe
    // to tee alone stays. A backspace character inside a quoted string is written back as \b.
    const Case cases[] = {
        {"gcc testscalc_test.c", "gcc tests/calc_test.c"},
        {"gcc tests/testscalc_test.c", "gcc tests/calc_test.c"},
        {"gcc tests\\testscalc_test.c", "gcc tests/calc_test.c"},
        {"gcc teststestscalc_test.c", "gcc tests/calc_test.c"},
        {"gcc testsalc_test.c", "gcc tests/calc_test.c"},
        {"gcc tests\\calc_test.c", "gcc tests/calc_test.c"},
        {"gcc tests/calc_test.c", "gcc tests/calc_test.c"},
        {"make 2>&1 | tee out.txt", "make > out.txt"},
        {"make | tee out.txt", "make | tee out.txt"},
        {"printf 'a\bb'", "printf 'a\\bb'"},
        {"build\\Debug\\trevik.exe --help", "build\\Debug\\trevik.exe --help"},  // no trevikc.exe here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RepairCommandPaths(c.command, root), c.repaired);
    }

    // The executable mapping applies only when build/trevikc.exe exists under the root, as the
    // earlier case without that file shows.
    const std::string trevik = base + "/Trevik";
    WriteRaw(trevik + "/build/trevikc.exe", "binary");
    const Case trevikCases[] = {
        {"build\\Debug\\trevik.exe --help", "build/trevikc.exe --help"},
        {".\\build\\Debug\\trevik.exe", "./build/trevikc.exe"},
        {".\\buildDebugtrevik.exe", "./build/trevikc.exe"},
        {"buildDebugtrevik.exe -v", "build/trevikc.exe -v"},
        {"build/Debug/trevik.exe > log.txt", "build/trevikc.exe > log.txt"},
        {"build\\trevikc.exe", "build/trevikc.exe"},
    };
    for (const Case& c : trevikCases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RepairCommandPaths(c.command, trevik), c.repaired);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
