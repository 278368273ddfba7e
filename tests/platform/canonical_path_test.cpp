#include "platform/canonical_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// A tree with links of every kind: inside, out, up, dangling, a loop.
class CanonicalPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CanonicalPath(dir.path(), base));  // the temporary folder may itself sit behind a link
        WriteRaw(dir / "root/src/a.c", "a");
        WriteRaw(dir / "outside/secret.txt", "s");
        Link("src", "root/inner");                  // relative, inside
        Link(dir / "outside", "root/out");          // absolute, out
        Link("../outside", "root/up");              // relative, out
        Link(dir / "outside/new.txt", "root/dangling");
        Link("loop2", "root/loop1");
        Link("loop1", "root/loop2");
        Link("/", "root/slash");
    }
    void Link(const std::string& target, const std::string& at) const {
        ASSERT_EQ(symlink(target.c_str(), (dir / at).c_str()), 0) << at;
    }
    TempDir dir;
    std::string base;
};

TEST_F(CanonicalPathTest, ResolvesLinksAndFoldsDots) {
    struct Case {
        std::string path;
        bool ok;
        std::string canonical;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out = "stale";
        EXPECT_EQ(CanonicalPath(c.path, out), c.ok);
        EXPECT_EQ(out, c.canonical);
    }
}

TEST_F(CanonicalPathTest, WithinTheFolderOnlyWhereLinksLeadThere) {
    const std::string root = dir / "root";
    struct Case {
        std::string path;
        bool within;
    };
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
    EXPECT_TRUE(IsCanonicallyWithin(root + "/out/secret.txt", dir / "outside"));
    EXPECT_TRUE(IsCanonicallyWithin("/etc", "/"));
}

}  // namespace
}  // namespace mardotel::platform
