/*
 * Tests the helpers for a provider run's files. They cover text routines for extensions, file
 * names, resume footers and joined paths, the run folder name, folder and file writing, and
 * reading text that may start with a byte order mark. Each helper is driven directly with literal
 * inputs or files in a temporary folder.
 */
#include "providers/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace mardotel::providers {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

TEST(RunFiles, TextRoutines) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The extension is taken from the trimmed final path component, with either slash as
    // separator, and lowercased. A name whose only dot comes first is wholly extension, and a
    // trailing dot gives just ".".
    const Case extensions[] = {
        {"/opt/npm/codex.CMD", ".cmd"}, {" dir.d/file.TXT ", ".txt"}, {"dir.d/file", ""},
        {"x\\y.Ps1", ".ps1"},           {"a.b\\c", ""},               {"noext", ""},
        {".hidden", ".hidden"},          {"trailing.", "."},
    };
    for (const auto& c : extensions) EXPECT_EQ(GetLowerFileExtension(c.input), c.expected) << c.input;

    const Case names[] = {
        {"my label:x", "my_label_x"},
        {"   ", "run"},
        {"", "run"},
        {" a\\b/c:d*e?f\"g<h>i|j k ", "a_b_c_d_e_f_g_h_i_j_k"},
        {"codex", "codex"},
    };
    for (const auto& c : names) EXPECT_EQ(SanitizeFileName(c.input), c.expected) << c.input;

    // The resume marker is matched regardless of case and the text is cut at its first occurrence,
    // then trimmed. Text without the marker is only trimmed.
    const Case footers[] = {
        {"", ""},
        // Trimming takes blanks only: the line breaks before the footer stay.
        {"  answer\r\n\r\nto resume this session: codex resume 42", "answer\r\n\r\n"},
        {"answer  to resume this session: x", "answer"},
        {" no footer here ", "no footer here"},
        {"To Resume This Session: nothing before", ""},
        {"first\nTO RESUME THIS SESSION: a\nTo resume this session: b", "first\n"},
    };
    for (const auto& c : footers) EXPECT_EQ(TrimResumeFooter(c.input), c.expected) << c.input;

    // A blank folder yields the bare name. The folder is trimmed, and a separator is added only
    // when it does not already end in one.
    EXPECT_EQ(JoinPath("", "name"), "name");
    EXPECT_EQ(JoinPath("  ", "name"), "name");
    EXPECT_EQ(JoinPath(" /a/b ", "name"), "/a/b/name");
    EXPECT_EQ(JoinPath("/a/b/", "name"), "/a/b/name");
    EXPECT_EQ(JoinPath("/", "name"), "/name");
}

TEST(RunFiles, RunFolderNameCarriesLabelDateTimeAndTicks) {
    // The groups are the sanitised label, two digits each for month and day, four for the year,
    // then hour, minute and second, and ten digits of ticks.
    const std::regex shape("^(.*)_(\\d{2})(\\d{2})(\\d{4})_(\\d{2})(\\d{2})(\\d{2})_(\\d{10})$");
    const std::pair<std::string, std::string> cases[] = {{"codex", "codex"}, {"my run:1", "my_run_1"}, {" ", "run"}};
    for (const auto& [label, sanitized] : cases) {
        std::smatch m;
        std::string name = MakeRunFolderName(label);
        ASSERT_TRUE(std::regex_match(name, m, shape)) << name;
        EXPECT_EQ(m[1].str(), sanitized);
        EXPECT_LE(std::stoi(m[2].str()), 12);
        EXPECT_LE(std::stoi(m[3].str()), 31);
        EXPECT_LE(std::stoi(m[5].str()), 23);
    }
}

TEST(RunFiles, FoldersAndFiles) {
    TempDir dir;
    WriteRaw(dir / "file.txt", "x");
    EXPECT_TRUE(PathExistsViaDir(dir / "file.txt"));
    // Surrounding blanks are trimmed before the lookup.
    EXPECT_TRUE(PathExistsViaDir("  " + dir / "file.txt" + " "));
    EXPECT_FALSE(PathExistsViaDir(dir.path()));  // a folder is not matched
    EXPECT_FALSE(PathExistsViaDir(dir / "missing.txt"));
    EXPECT_FALSE(PathExistsViaDir("   "));

    EXPECT_TRUE(MakeFolderIfMissing(" " + dir / "one" + " "));
    EXPECT_TRUE(platform::IsDirectory(dir / "one"));
    EXPECT_TRUE(MakeFolderIfMissing(dir / "one"));  // already there
    EXPECT_FALSE(MakeFolderIfMissing(dir / "two/three"));  // one level only
    EXPECT_FALSE(MakeFolderIfMissing(""));
    EXPECT_FALSE(MakeFolderIfMissing(dir / "file.txt"));  // a file of that name

    // The explicit length 14 keeps the embedded NUL, so the round trip proves CR, LF and NUL are
    // written unchanged.
    const std::string bytes("out\r\nwith\0nul\n", 14);
    EXPECT_TRUE(WriteRunBinaryFile(dir / "one/stdout.txt", bytes));
    EXPECT_EQ(ReadRaw(dir / "one/stdout.txt"), bytes);
    EXPECT_TRUE(WriteRunTextFile(dir / "one/stdout.txt", ""));  // replaced, left empty
    EXPECT_TRUE(RawExists(dir / "one/stdout.txt"));
    EXPECT_EQ(ReadRaw(dir / "one/stdout.txt"), "");
    // No folder is created for the file, so writing into a missing one fails.
    EXPECT_FALSE(WriteRunTextFile(dir / "absent/prompt.txt", "p"));
}

TEST(RunFiles, ReadTextFileBomDecodesMarks) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // A UTF-8 mark is dropped. After a UTF-16LE mark, code units are converted to UTF-8, and a
    // surrogate pair becomes one four-byte sequence. A lone surrogate or a dangling final byte
    // each become the replacement character. Text without a mark comes back byte for byte.
    const Case cases[] = {
        {"plain bytes", "plain\r\ntext\xE9", "plain\r\ntext\xE9"},
        {"UTF-8 mark", "\xEF\xBB\xBFhello", "hello"},
        {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
        {"UTF-16LE ASCII", std::string("\xFF\xFEH\0i\0\r\0\n\0", 10), "Hi\r\n"},
        {"UTF-16LE beyond ASCII", std::string("\xFF\xFE\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10),
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"UTF-16LE lone surrogate", std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},
        {"UTF-16LE odd final byte", std::string("\xFF\xFEZ\0!", 5), "Z\xEF\xBF\xBD"},
        {"UTF-16LE mark only", "\xFF\xFE", ""},
        {"a lone FF byte", "\xFF", "\xFF"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        WriteRaw(dir / "f.txt", c.bytes);
        EXPECT_EQ(ReadTextFileBom(dir / "f.txt"), c.expected) << c.what;
    }
    // A missing file reads as empty, just like an empty file.
    EXPECT_EQ(ReadTextFileBom(dir / "missing.txt"), "");
}

}  // namespace
}  // namespace mardotel::providers
