/*
 * Checks the recursive folder walk and the bounded file-head reader on real trees built in a
 * temporary folder. Walk gathers the paths the walk reports, in order, and checks that each
 * reported name is the last part of its path. Tests compare whole lists, so order is checked too:
 * at each level, entries that are not folders come first in byte order, then each subfolder, also
 * in byte order, walked in full. InjectFileFault makes the next listings or reads fail for the
 * count given, which is how a failing folder or read is shown even when running as root.
 */
#include "platform/file_tree.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_head.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

std::vector<std::string> Walk(const std::string& root, bool* ok = nullptr) {
    std::vector<std::string> paths;
    const bool walked = WalkFileTree(root, [&](std::string_view path, std::string_view name) {
        // The name must be the path's last component: for path "/r/sub/x.txt" the name is "x.txt",
        // and the byte just before it is the separator.
        EXPECT_EQ(path.substr(path.size() - name.size()), name);
        EXPECT_EQ(path[path.size() - name.size() - 1], '/');
        paths.emplace_back(path);
    });
    // `ok` is optional; when given, it receives whether the walk itself succeeded, which is
    // separate from what was listed.
    if (ok) *ok = walked;
    return paths;
}

// Makes `levels` nested folders of 250-byte names below `root` through folder
// descriptors (the path soon passes PATH_MAX) and a file "deep.txt" in the
// last; gives the path below `root`.
std::string MakeDeepTree(const std::string& root, int levels) {
    const std::string name(250, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string relative;
    for (int i = 0; i < levels; ++i) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        // Each level is made and opened relative to the previous descriptor, which is then closed,
        // so no call ever gets the full path and only one folder descriptor stays open.
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        relative += "/" + name;
    }
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    ::close(fd);
    // The result begins with a separator, so root + result is the file's full path; 20 levels give
    // 20 × 251 bytes plus "/deep.txt".
    return relative + "/deep.txt";
}

TEST(FileTree, ListsFilesBeforeSubfoldersAndNeverFollowsLinks) {
    TempDir tmp;
    const std::string root = tmp / "root";
    for (const char* f : {"b.txt", "a.txt", ".hidden", "Z.txt", "sub/x.txt", "sub/inner/y.txt", "zsub/w.txt",
                          ".git/HEAD"})
        WriteRaw(root + "/" + f, "x");
    WriteRaw(tmp / "outside/secret.txt", "secret");
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (root + "/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "outside/secret.txt").c_str(), (root + "/linkfile").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (root + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink(".", (root + "/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", (root + "/sub/inner/up").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    ASSERT_TRUE(MakeDirectory(root + "/empty"));

    // Hidden names are listed. The link to a file and the dangling link are reported as entries,
    // but the links that lead to a folder (linkdir, loop, up) are neither listed nor entered, and
    // the empty folder adds nothing.
    const std::vector<std::string> expected = {
        root + "/.hidden",   root + "/Z.txt",           root + "/a.txt", root + "/b.txt",
        root + "/dangling",  root + "/fifo",            root + "/linkfile", root + "/.git/HEAD",
        root + "/sub/x.txt", root + "/sub/inner/y.txt", root + "/zsub/w.txt"};
    EXPECT_EQ(Walk(root), expected);
    EXPECT_EQ(Walk(root + "//"), expected);  // trailing separators dropped

    // A root that is itself a link to a folder is walked (only the root).
    ASSERT_EQ(::symlink(root.c_str(), (tmp / "rootlink").c_str()), 0);
    // Only the count is compared, because these paths start with the link's path rather than root.
    EXPECT_EQ(Walk(tmp / "rootlink").size(), expected.size());
}

TEST(FileTree, NamesAreBytesAndDepthHasNoPathLimit) {
    TempDir tmp;
    const std::string root = tmp / "root";
    const std::string odd = std::string("odd\xff") + "\xc3\x28" + ".c";
    const std::string longName = std::string(251, 'n') + ".txt";  // 255 bytes
    WriteRaw(root + "/" + odd, "x");
    WriteRaw(root + "/" + longName, "x");
    const std::string deep = MakeDeepTree(root, 20);
    // Guards the point of the test: without it the deep file's path would not exceed PATH_MAX.
    ASSERT_GT(root.size() + deep.size(), static_cast<std::size_t>(PATH_MAX));

    const std::vector<std::string> paths = Walk(root);
    // longName sorts before odd because 'n' is below 'o'; the deep file lies inside a subfolder,
    // so it comes after both files.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], root + "/" + longName);
    EXPECT_EQ(paths[1], root + "/" + odd);
    EXPECT_EQ(paths[2], root + deep);
}

TEST(FileTree, UnreadableFoldersAreSkippedAndTheWalkGoesOn) {
    TempDir tmp;
    const std::string root = tmp / "root";
    for (const char* f : {"top.txt", "a/one.txt", "a/deeper/two.txt", "b/three.txt"}) WriteRaw(root + "/" + f, "x");

    // The next folder opened, "a", fails as an unreadable one would (the
    // tests may run as root, which no mode keeps out).
    InjectFileFault(FileOp::List, 1);
    bool ok = false;
    // The failing folder's whole subtree, a/deeper too, is absent, yet the walk still reports
    // success.
    EXPECT_EQ(Walk(root, &ok), (std::vector<std::string>{root + "/top.txt", root + "/b/three.txt"}));
    EXPECT_TRUE(ok);
    ClearFileFaults();

    // Mode 0 keeps out only a user who is not root.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((root + "/a").c_str(), 0), 0);
        EXPECT_EQ(Walk(root), (std::vector<std::string>{root + "/top.txt", root + "/b/three.txt"}));
        ::chmod((root + "/a").c_str(), 0755);
    }

    // Each bad root makes the walk fail with nothing listed: a missing path, a regular file, the
    // empty string, and root followed by an embedded NUL, which must not be read as root alone.
    for (const std::string& bad : {tmp / "missing", root + "/top.txt", std::string(), root + std::string("\0x", 2)}) {
        EXPECT_TRUE(Walk(bad, &ok).empty());
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(FileHead, ReadsOnlyRegularFilesOfTheirOwnAndOnlyTheirStart) {
    TempDir tmp;
    WriteRaw(tmp / "file.txt", "0123456789");
    WriteRaw(tmp / "outside.txt", "outside");
    ASSERT_EQ(::symlink((tmp / "outside.txt").c_str(), (tmp / "link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    ASSERT_TRUE(MakeDirectory(tmp / "folder"));

    std::string out;
    ASSERT_TRUE(ReadRegularFileHead(tmp / "file.txt", 4, out));
    EXPECT_EQ(out, "0123");
    // A limit past the file's size gives the whole file.
    ASSERT_TRUE(ReadRegularFileHead(tmp / "file.txt", 100, out));
    EXPECT_EQ(out, "0123456789");

    // A FIFO with no writer would block an ordinary open for ever.
    for (const std::string& refused : {tmp / "link.txt", tmp / "fifo", tmp / "folder", tmp / "missing"}) {
        out = "junk";
        // Each refused case also empties `out`, so stale bytes are never taken for content.
        EXPECT_FALSE(ReadRegularFileHead(refused, 100, out)) << refused;
        EXPECT_TRUE(out.empty());
    }

    // The injected fault is used up by one read, so the next call on the same file succeeds.
    InjectFileFault(FileOp::Read, 1);
    EXPECT_FALSE(ReadRegularFileHead(tmp / "file.txt", 4, out));
    EXPECT_TRUE(ReadRegularFileHead(tmp / "file.txt", 4, out));
}

}  // namespace
}  // namespace mardotel::platform
