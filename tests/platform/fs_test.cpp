/*
 * Checks the plain file helpers in a temporary folder. ReadFileBytes reads whole files and reports
 * whether a file is missing or exists but cannot be read. ListDirectory lists a folder in byte
 * order and shows hidden names only on request. Further checks cover making folders, appending,
 * copying and removal.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;

TEST(PlatformFs, ReadTellsMissingFromUnreadable) {
    TempDir dir;
    std::string out = "junk";
    EXPECT_EQ(ReadFileBytes(dir / "nope.txt", out), ReadResult::Missing);
    EXPECT_TRUE(out.empty());
    // A missing parent folder also counts as Missing, not Failed.
    EXPECT_EQ(ReadFileBytes(dir / "nope/deeper.txt", out), ReadResult::Missing);
    EXPECT_EQ(ReadFileBytes(dir.path(), out), ReadResult::Failed);  // a folder
    // An embedded NUL shows the bytes are read by length, not as a C string.
    mardotel::testing::WriteRaw(dir / "a.txt", std::string("a\0b", 3));
    ASSERT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Ok);
    EXPECT_EQ(out, std::string("a\0b", 3));
    // The fault fails exactly one read; the next read succeeds again.
    InjectFileFault(FileOp::Read, 1);
    EXPECT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Failed);
    EXPECT_EQ(ReadFileBytes(dir / "a.txt", out), ReadResult::Ok);
}

}  // namespace
}  // namespace mardotel::platform

namespace mardotel::platform {
namespace {

using mardotel::testing::TempDir;

TEST(PlatformFs, ListingIsSortedAndSkipsHiddenNames) {
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", ".hidden", "a.txt"}) mardotel::testing::WriteRaw(dir / name, "x");
    ASSERT_TRUE(MakeDirectory(dir / "sub"));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.path(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Byte order puts "A.txt" before "a.txt"; the folder "sub" is sorted among the files, not
    // placed after them.
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt", "b.txt", "sub"}));
    EXPECT_TRUE(entries[3].isDirectory);
    EXPECT_TRUE(entries[0].isRegular);
    // With hidden names asked for, ".hidden" comes first, since '.' sorts below every letter.
    ASSERT_TRUE(ListDirectory(dir.path(), entries, true));
    EXPECT_EQ(entries.front().name, ".hidden");
    EXPECT_FALSE(ListDirectory(dir / "missing", entries));
}

TEST(PlatformFs, FoldersAppendsAndRemoval) {
    TempDir dir;
    EXPECT_TRUE(MakeDirectories(dir / "a/b/c"));
    EXPECT_TRUE(IsDirectory(dir / "a/b/c"));
    EXPECT_TRUE(MakeDirectories(dir / "a/b/c"));  // exists already
    EXPECT_TRUE(AppendFileBytes(dir / "a/log.txt", "one\n"));
    EXPECT_TRUE(AppendFileBytes(dir / "a/log.txt", "two\n"));
    EXPECT_EQ(mardotel::testing::ReadRaw(dir / "a/log.txt"), "one\ntwo\n");
    // Appending does not create a missing parent folder.
    EXPECT_FALSE(AppendFileBytes(dir / "nofolder/log.txt", "x"));
    EXPECT_TRUE(CopyFileBytes(dir / "a/log.txt", dir / "a/b/copy.txt"));
    EXPECT_EQ(mardotel::testing::ReadRaw(dir / "a/b/copy.txt"), "one\ntwo\n");
    EXPECT_FALSE(RemoveFile(dir / "a"));  // never a folder
    // RemoveTree takes the folder together with everything in it.
    EXPECT_TRUE(RemoveTree(dir / "a"));
    EXPECT_FALSE(PathExists(dir / "a"));
}

}  // namespace
}  // namespace mardotel::platform
