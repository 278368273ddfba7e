#include "workspace/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

TEST(TextFile, ReadAppliesTheLineRules) {
    struct Case { std::string bytes; std::string want; };
    const Case cases[] = {
        {"a\r\nb\r\n\r\n", "a\r\nb"},
        {"a\nb\n", "a\nb"},          // lone LF stays inside the line; trailing one trimmed
        {"a\rb", "a\r\nb"},          // a lone CR ends a line
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\x1a" "b\r\n", "a"},       // byte 26 ends the file
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteRaw(dir / "f.txt", c.bytes);
        EXPECT_EQ(ReadTextFile(dir / "f.txt"), c.want) << ::testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(ReadTextFile(dir / "missing.txt"), "");
    EXPECT_EQ(ReadTextFile(""), "");
    EXPECT_EQ(ReadTextFile(dir.path()), "");  // a folder
}

TEST(TextFile, CheckedReadTellsMissingFromUnreadable) {
    TempDir dir;
    std::string text = "stale";
    EXPECT_EQ(ReadTextFileChecked(dir / "missing.txt", text), TextReadStatus::Missing);
    EXPECT_EQ(text, "");
    WriteRaw(dir / "f.txt", "x\r\n");
    platform::InjectFileFault(platform::FileOp::Read, 1);
    EXPECT_EQ(ReadTextFileChecked(dir / "f.txt", text), TextReadStatus::Unreadable);
    EXPECT_EQ(ReadTextFileChecked(dir / "f.txt", text), TextReadStatus::Ok);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(ReadTextFileChecked(dir.path(), text), TextReadStatus::Unreadable);
}

TEST(TextFile, WriteCreatesParentsAndReplacesWhole) {
    TempDir dir;
    const std::string path = dir / "a/b/c/f.txt";
    ASSERT_TRUE(WriteTextFile(path, "one\r\ntwo"));
    EXPECT_EQ(ReadRaw(path), "one\r\ntwo");
    ASSERT_TRUE(WriteTextFile(path, "x"));
    EXPECT_EQ(ReadRaw(path), "x");
    ASSERT_TRUE(WriteTextFile(dir / "empty.txt", ""));
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "empty.txt"));
    EXPECT_EQ(ReadRaw(dir / "empty.txt"), "");
    EXPECT_FALSE(WriteTextFile("", "x"));
    EXPECT_FALSE(WriteTextFile(dir.path(), "x"));  // a folder is never replaced
    // A parent that is a file cannot be created: nothing is written.
    WriteRaw(dir / "plain", "p");
    EXPECT_FALSE(WriteTextFile(dir / "plain/f.txt", "x"));
    EXPECT_EQ(ReadRaw(dir / "plain"), "p");
}

TEST(TextFile, FailedWriteKeepsTheOldFileAndItsMode) {
    TempDir dir;
    const std::string path = dir / "settings.cfg";
    ASSERT_TRUE(WriteTextFileWithMode(path, "old", 0600));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(WriteTextFile(path, "new"));
    EXPECT_EQ(ReadRaw(path), "old");
    ASSERT_TRUE(WriteTextFile(path, "new"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // replacing keeps the permissions
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(dir.path(), entries, true));
    EXPECT_EQ(entries.size(), 1u);  // no temporary left behind
}

// A writer killed part-way through a replace leaves the old or the new text
// in full, never a mixture or an empty file.
TEST(TextFile, KilledWriterLeavesOldOrNewInFull) {
    TempDir dir;
    const std::string path = dir / "big.txt";
    const std::string oldText(8 << 20, 'o');
    const std::string newText(8 << 20, 'n');
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(WriteTextFile(path, oldText));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) WriteTextFile(path, newText);
        }
        platform::SleepMilliseconds(static_cast<unsigned>(5 + round * 7));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string now = ReadRaw(path);
        EXPECT_TRUE(now == oldText || now == newText) << "round " << round << ": size " << now.size();
    }
}

TEST(TextFile, EnsureFolderCopyAndDelete) {
    TempDir dir;
    EXPECT_TRUE(EnsureFolder(dir / "x/y/z/"));
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "x/y/z"));
    EXPECT_TRUE(EnsureFolder("/"));
    EXPECT_FALSE(EnsureFolder(""));
    EXPECT_FALSE(EnsureFolder("   "));
    WriteRaw(dir / "file", "f");
    EXPECT_FALSE(EnsureFolder(dir / "file/sub"));

    WriteRaw(dir / "src.txt", "a\nb\r\n\r\n");
    ASSERT_TRUE(CopyTextFile(dir / "src.txt", dir / "out/dst.txt"));
    EXPECT_EQ(ReadRaw(dir / "out/dst.txt"), "a\nb");  // normalised as the reader does
    EXPECT_FALSE(CopyTextFile(dir / "missing.txt", dir / "dst2.txt"));
    EXPECT_FALSE(CopyTextFile("", dir / "dst2.txt"));
    // An unreadable source never gives an empty copy over the target.
    WriteRaw(dir / "dst3.txt", "keep");
    platform::InjectFileFault(platform::FileOp::Read, 1);
    EXPECT_FALSE(CopyTextFile(dir / "src.txt", dir / "dst3.txt"));
    EXPECT_EQ(ReadRaw(dir / "dst3.txt"), "keep");

    EXPECT_TRUE(DeleteFileIfExists(dir / "src.txt"));
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "src.txt"));
    EXPECT_TRUE(DeleteFileIfExists(dir / "never.txt"));
    EXPECT_FALSE(DeleteFileIfExists(""));
    EXPECT_TRUE(DeleteFileIfExists(dir / "x"));  // a folder is not a file: left alone
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "x"));
}

}  // namespace
}  // namespace mardotel::workspace
