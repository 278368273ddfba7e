/*
 * Builds a folder tree holding links of several kinds and checks three path functions against it:
 * CanonicalPath, which resolves links and folds "." and ".." or reports failure;
 * CanonicalPathOrCleaned, which gives the same answer where resolution works and otherwise folds
 * the path lexically; and IsCanonicallyWithin, which decides containment after resolving. The
 * first two tests share one case table from Cases(). Expected paths are built from `base`, which
 * SetUp fills before it makes any file.
 */
#include "platform/canonical_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/current_folder_scope.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

struct CanonicalCase {
    std::string path;
    bool ok;
    std::string canonical;
};

// A tree with links of every kind: inside, out, up, dangling, a loop.
class CanonicalPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `base` is the resolved form of the temporary folder, so the expected results still match
        // when that folder's own path runs through a link.
        ASSERT_TRUE(CanonicalPath(dir.path(), base));  // the temporary folder may itself sit behind a link
        WriteRaw(dir / "root/src/a.c", "a");
        WriteRaw(dir / "outside/secret.txt", "s");
        Link("src", "root/inner");                  // relative, inside
        Link(dir / "outside", "root/out");          // absolute, out
        Link("../outside", "root/up");              // relative, out
        Link(dir / "outside/new.txt", "root/dangling");
        // loop1 and loop2 point at each other, so any path through them can never resolve and is
        // expected to fail.
        Link("loop2", "root/loop1");
        Link("loop1", "root/loop2");
        // A link to "/" leaves the tree completely, so root/slash/etc is expected to resolve to
        // /etc.
        Link("/", "root/slash");
    }
    void Link(const std::string& target, const std::string& at) const {
        ASSERT_EQ(symlink(target.c_str(), (dir / at).c_str()), 0) << at;
    }
    std::vector<CanonicalCase> Cases() const;
    TempDir dir;
    std::string base;
};

std::vector<CanonicalCase> CanonicalPathTest::Cases() const {
    // A dangling link and missing folders still resolve, keeping the missing parts and folding
    // them lexically. ".." is applied after a link is replaced: inner becomes src, src/.. gives
    // root, root/.. gives the temporary folder, and outside is added. The NUL case uses the length
    // constructor so that the NUL byte stays inside the string.
    return {
        {dir / "root/src/a.c", true, base + "/root/src/a.c"},
        {dir / "root/./src//a.c", true, base + "/root/src/a.c"},
        {dir / "root/inner/a.c", true, base + "/root/src/a.c"},
        {dir / "root/out/secret.txt", true, base + "/outside/secret.txt"},
        {dir / "root/up/secret.txt", true, base + "/outside/secret.txt"},
        {dir / "root/dangling", true, base + "/outside/new.txt"},
        {dir / "root/missing/x/../y", true, base + "/root/missing/y"},
        {dir / "root/inner/../../outside", true, base + "/outside"},  // ".." after the link's target
        {dir / "root/slash/etc", true, "/etc"},
        {dir / "root/..", true, base},
        {"/..", true, "/"},
        {dir / "root/loop1/x", false, ""},
        {"relative/path", false, ""},
        {"", false, ""},
        {std::string("/tmp/a\0b", 8), false, ""},
    };
}

TEST_F(CanonicalPathTest, ResolvesLinksAndFoldsDots) {
    for (const CanonicalCase& c : Cases()) {
        SCOPED_TRACE(c.path);
        // `out` starts as "stale", so the test sees that a failed call leaves it empty instead of
        // keeping the old text.
        std::string out = "stale";
        EXPECT_EQ(CanonicalPath(c.path, out), c.ok);
        EXPECT_EQ(out, c.canonical);
    }
}

// The form that never fails agrees wherever a canonical path exists, starts
// relative paths at the current folder, and falls back to lexical folding.
TEST_F(CanonicalPathTest, OrCleanedNeverFails) {
    for (const CanonicalCase& c : Cases()) {
        SCOPED_TRACE(c.path);
        if (c.ok) {
            EXPECT_EQ(CanonicalPathOrCleaned(c.path), c.canonical);
        }
    }
    const std::string root = dir / "root";
    struct Case {
        std::string path;
        std::string expected;
    };
    // Here resolution fails because of the loop. The loop links are kept, "." and "//" are
    // dropped, and "x/.." cancels. A path with a NUL byte gives "/", and ".." never climbs above
    // "/".
    const Case cases[] = {
        {root + "/loop1/x", root + "/loop1/x"},             // a loop: links left, lexically clean
        {root + "/./loop1//x/../y/", root + "/loop1/y"},
        {root + "/loop1/../../outside", dir / "outside"},
        {std::string("/tmp/a\0b", 8), "/"},
        {"/", "/"},
        {"/../..", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CanonicalPathOrCleaned(c.path), c.expected);
    }

    // The current folder becomes root, so "" and "." both mean root. "up/new.txt" follows the
    // relative link out of the tree to a file that does not exist.
    mardotel::testing::CurrentFolderScope here(root);
    const Case relative[] = {
        {"", base + "/root"},
        {".", base + "/root"},
        {"inner/a.c", base + "/root/src/a.c"},
        {"../outside/", base + "/outside"},
        {"up/new.txt", base + "/outside/new.txt"},
        {"missing/x/..", base + "/root/missing"},
    };
    for (const Case& c : relative) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CanonicalPathOrCleaned(c.path), c.expected);
    }
}

TEST_F(CanonicalPathTest, WithinTheFolderOnlyWhereLinksLeadThere) {
    const std::string root = dir / "root";
    struct Case {
        std::string path;
        bool within;
    };
    // A file that does not exist yet inside root still counts as within. The dangling and loop
    // links do not count. "rootx" shows that a matching string prefix is not enough.
    const Case cases[] = {
        {root, true},
        {root + "/.", true},
        {root + "/src/new.c", true},
        {root + "/inner/a.c", true},
        {root + "/out/secret.txt", false},
        {root + "/up/secret.txt", false},
        {root + "/dangling", false},
        {root + "/slash/etc/passwd", false},
        {root + "/loop1", false},
        {root + "/../outside", false},
        {root + "x/a.c", false},  // a sibling whose name begins with the root's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsCanonicallyWithin(c.path, root), c.within);
    }
    // The containing folder is resolved too, and "/" contains every absolute path.
    EXPECT_TRUE(IsCanonicallyWithin(root + "/out/secret.txt", dir / "outside"));
    EXPECT_TRUE(IsCanonicallyWithin("/etc", "/"));
}

}  // namespace
}  // namespace mardotel::platform
