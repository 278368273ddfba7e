/*
 * Tests the path helpers: splitting a path into parent and name, trimming trailing separators,
 * recognizing the root, building lexical absolute paths, turning a name into a folder name, and
 * checking whether files and folders exist. Several cases show that surrounding spaces are trimmed
 * before a path is used.
 */
#include "workspace/path_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::TempDir;

TEST(PathUtil, ParentAndNameParts) {
    struct Case { const char* path; const char* parent; const char* name; };
    // A name with no separator is its own parent and name; a trailing separator gives an empty
    // name and the parent of the trimmed path.
    const Case cases[] = {
        {"/", "/", ""},
        {"/Work", "/", "Work"},
        {"/Work/Proj/", "/Work", ""},
        {"/Work/Proj", "/Work", "Proj"},
        {"Proj", "Proj", "Proj"},
        {"", "", ""},
        {" /Work/notes.txt ", "/Work", "notes.txt"},
        {"a/b", "a", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
    }
    EXPECT_EQ(TrimTrailingBackslashes(" /a/b// "), "/a/b");
    EXPECT_TRUE(IsDriveRoot("/"));
    EXPECT_TRUE(IsDriveRoot(" / "));
    EXPECT_FALSE(IsDriveRoot("/a"));
    EXPECT_FALSE(IsDriveRoot(""));
}

TEST(PathUtil, FullPathIsLexicalAndAbsolute) {
    EXPECT_EQ(GetFullPath(""), "");
    EXPECT_EQ(GetFullPath("/a/./b/../c//d/"), "/a/c/d");
    // ".." above the root stays at "/".
    EXPECT_EQ(GetFullPath("/.."), "/");
    TempDir dir;
    // A relative path is resolved against the current directory, so the test changes into a
    // temporary folder and changes back; getcwd with nullptr allocates the buffer freed below.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(GetFullPath(" x/y "), dir.path() + "/x/y");
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);
    // A 300-character segment checks that no length limit shortens the result.
    std::string longPath = "/" + std::string(300, 'a') + "/b";
    EXPECT_EQ(GetFullPath(longPath), longPath);  // never cut
}

TEST(PathUtil, SanitizeFolderName) {
    struct Case { const char* name; const char* want; };
    const Case cases[] = {
        {"  My Project!! ", "My_Project"},
        {"***", "Project"},
        {"\xc3\x84-Test", "-Test"},
        {"a__b", "a_b"},
        {"../../etc", "etc"},
        {"x-y_z9", "x-y_z9"},
        {"", "Project"},
    };
    for (const auto& c : cases) EXPECT_EQ(SanitizeFolderName(c.name), c.want) << c.name;
}

TEST(PathUtil, ExistenceAndAttributes) {
    TempDir dir;
    mardotel::testing::WriteRaw(dir / "f.txt", "x");
    EXPECT_TRUE(FileExists(dir / "f.txt"));
    EXPECT_FALSE(FolderExists(dir / "f.txt"));
    EXPECT_TRUE(FolderExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FolderExists(""));
    // An empty or missing path gives kInvalidAttributes rather than zero.
    EXPECT_EQ(GetPathAttributes(""), kInvalidAttributes);
    EXPECT_EQ(GetPathAttributes(dir / "missing"), kInvalidAttributes);
    EXPECT_TRUE(GetPathAttributes(dir.path()) & kAttributeFolder);
    EXPECT_FALSE(GetPathAttributes(dir / "f.txt") & kAttributeFolder);
}

}  // namespace
}  // namespace mardotel::workspace
