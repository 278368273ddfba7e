#include "workspace/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/file_modes.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::ModeBits;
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

// Byte 26 ends a text file for the reader: the writer turns it into a blank,
// so that a value holding one never costs the lines after it.
TEST(TextFile, WritersFoldByte26ToABlank) {
    struct Writer {
        const char* name;
        bool (*write)(std::string_view, std::string_view);
    };
    const Writer writers[] = {
        {"WriteTextFile", WriteTextFile},
        {"WriteTextFileWithMode",
         [](std::string_view path, std::string_view text) { return WriteTextFileWithMode(path, text, 0600); }},
    };
    struct Case { std::string text; std::string bytes; };
    const Case cases[] = {
        {"Summary=ok\x1a" "done\r\nCycleCount=7", "Summary=ok done\r\nCycleCount=7"},
        {"\x1a", " "},
        {"a\r\n\x1a\x1a\r\nb", "a\r\n  \r\nb"},
        {"plain\r\ntext", "plain\r\ntext"},
    };
    TempDir dir;
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            const std::string path = dir / "f.txt";
            ASSERT_TRUE(w.write(path, c.text)) << w.name;
            EXPECT_EQ(ReadRaw(path), c.bytes) << w.name << ": " << ::testing::PrintToString(c.text);
        }
    }
}

// The settings file's writer killed at any moment leaves the old or the new
// text in full, never readable by others: a complete new file has exactly the
// owner-only bits, and so has every temporary it leaves, which the clean-up
// then removes.
TEST(TextFile, KilledSecretWriterLeavesOldOrNewOwnerOnly) {
    TempDir dir;
    const std::string path = dir / "Mardotel.cfg";
    const std::string oldText(64 * 1024, 'o');
    const std::string newText(48 * 1024, 'n');
    // Each round starts from an old file readable by others, as a restored
    // backup would be.
    const auto resetOld = [&] {
        WriteRaw(path, oldText);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    };
    resetOld();
    const auto entries = [&] {
        std::vector<platform::DirEntry> list;
        EXPECT_TRUE(platform::ListDirectory(dir.path(), list, true));
        return list;
    };
    int leftovers = 0;
    const int rounds = mardotel::testing::RunKillRounds(
        200, std::chrono::microseconds(12000),
        [&] {
            for (;;) WriteTextFileWithMode(path, newText, 0600);
        },
        [&](const mardotel::testing::KillRound&) {
            for (const platform::DirEntry& e : entries()) {
                if (e.name == "Mardotel.cfg") continue;
                EXPECT_EQ(ModeBits(dir / e.name), 0600u) << e.name;
            }
            const std::string now = ReadRaw(path);
            if (now == newText) {
                EXPECT_EQ(ModeBits(path), 0600u);
            } else {
                ASSERT_TRUE(now == oldText) << "size " << now.size();
                EXPECT_EQ(ModeBits(path), 0644u);
            }
            leftovers += platform::RemoveStaleTempFiles(dir.path());
            ASSERT_EQ(entries().size(), 1u);
            resetOld();
        });
    EXPECT_EQ(rounds, 200);
    RecordProperty("temporaries_cleared", leftovers);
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

    // The folder before the last '/' only: a bare name and a file under the
    // root have none to make, and no folder takes the file's own name.
    EXPECT_TRUE(EnsureParentFolder(dir / "p/q/a.txt"));
    EXPECT_TRUE(mardotel::testing::RawExists(dir / "p/q"));
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "p/q/a.txt"));
    EXPECT_TRUE(EnsureParentFolder("a.txt"));
    EXPECT_FALSE(mardotel::testing::RawExists("a.txt"));
    EXPECT_TRUE(EnsureParentFolder("/a.txt"));
    EXPECT_TRUE(EnsureParentFolder(""));
    EXPECT_FALSE(EnsureParentFolder(dir / "file/sub/a.txt"));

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
