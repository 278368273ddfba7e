/*
 * Tests the prompt-guide settings file: creating the default PromptSettings.ini under the program
 * folder's Config folder, saving and resetting single guide lines, and looking a guide up by
 * language, then GENERIC, then the built-in default. It also checks how display names become
 * language and guide keys and titles, the default acceptance rules for each language group, the
 * build-system rule picked from a detected build system, and the acceptance block built from the
 * active project record. The fixture makes a temporary folder the program folder for each test and
 * clears injected file faults afterwards, so a leftover fault count cannot fail a later test.
 */
#include "workspace/prompt_guides.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "workspace/cfg_format.h"
#include "workspace/project_record.h"
#include "support/temp_dir.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

class PromptGuides : public ::testing::Test {
protected:
    // Clears any fault count set by InjectFileFault that a test did not use up, so it cannot fail
    // the next test's reads or writes.
    void TearDown() override { platform::ClearFileFaults(); }
    // Where the tests expect the settings file; the first test confirms GetPromptSettingsPath
    // agrees with it.
    std::string Ini() const { return dir_ / "Config/PromptSettings.ini"; }

    TempDir dir_;
    // Declared after dir_ because members are built in declaration order and this scope reads
    // dir_.path().
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
};

// The file a fresh start-up writes, kept as a fixture so that every one of
// the 84 default lines is checked byte for byte.
std::string DefaultFileFixture() {
    // The fixture sits in the source tree rather than the temporary folder, so it is read through
    // MARDOTEL_SOURCE_DIR.
    return ReadRaw(std::string(MARDOTEL_SOURCE_DIR) + "/tests/workspace/guides/data/PromptSettings.default.ini");
}

TEST_F(PromptGuides, StartUpCreatesTheDefaultFileOnceAndLeavesAnExistingOneAlone) {
    EXPECT_EQ(GetPromptSettingsPath(), dir_.path() + "/Config/PromptSettings.ini");
    ASSERT_TRUE(EnsurePromptSettings());
    const std::string expected = DefaultFileFixture();
    // If the fixture file were missing, ReadRaw would give an empty expectation that an empty
    // written file could match; this check stops that.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadRaw(Ini()), expected);

    // One user line replaces the whole file, so the second call shows that an existing file counts
    // as success and is not refilled with defaults.
    WriteRaw(Ini(), "GENERIC.REVIEW_GUIDE=mine");
    EXPECT_TRUE(EnsurePromptSettings());
    EXPECT_EQ(ReadRaw(Ini()), "GENERIC.REVIEW_GUIDE=mine");
}

TEST_F(PromptGuides, CreationFailsWhenTheFileCannotBeWritten) {
    // A file named Config stands where the folder must go, so the settings file cannot be created
    // and the call returns false.
    WriteRaw(dir_ / "Config", "a file where the folder should be");
    EXPECT_FALSE(EnsurePromptSettings());
}

TEST_F(PromptGuides, EditedAndResetGuidesKeepEveryOtherLine) {
    ASSERT_TRUE(EnsurePromptSettings());
    const std::string original = ReadRaw(Ini());

    // A multi-line text with a "|" and a backslash stays on its one line.
    ASSERT_TRUE(SavePromptGuide("python", "Review Guide", "- first | second\r\n- C:\\path"));
    std::string edited = original;
    // Rebuilds the default line in its escaped on-disk form so that its position in the file can
    // be found.
    const std::string oldLine = "PYTHON.REVIEW_GUIDE=" + EscapeFieldText(GetDefaultGuideText("PYTHON", "REVIEW_GUIDE"));
    const size_t at = edited.find(oldLine);
    ASSERT_NE(at, std::string::npos);
    // Shows the escaping: "|" is written as \p, the CRLF as \n, and each backslash is doubled, so
    // the multi-line value stays on one line.
    edited.replace(at, oldLine.size(), "PYTHON.REVIEW_GUIDE=- first \\p second\\n- C:\\\\path");
    EXPECT_EQ(ReadRaw(Ini()), edited);
    // Reading the guide back undoes the escaping and gives the original CRLF text.
    EXPECT_EQ(GetPromptGuide("Python", "REVIEW_GUIDE"), "- first | second\r\n- C:\\path");

    // Saving again replaces the same line; a new language goes to the end.
    ASSERT_TRUE(SavePromptGuide("PYTHON", "review-guide", "again"));
    ASSERT_TRUE(SavePromptGuide("Kotlin", "Custom Notes", "notes"));
    const std::string after = ReadRaw(Ini());
    // The second save rewrites the line in place, at the same offset `at` the default line had,
    // followed by the file's CRLF separator.
    EXPECT_EQ(after.find("PYTHON.REVIEW_GUIDE=again\r\n"), at);
    const std::string tail = "\r\nKOTLIN.CUSTOM_NOTES=notes";
    ASSERT_GT(after.size(), tail.size());
    // An unknown language key is appended after a CRLF, and the file ends without a trailing line
    // break.
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);

    // Resetting writes the default text back, and saving an empty text keeps the Kotlin line with
    // an empty value, so the file becomes the original plus that one line.
    ASSERT_TRUE(ResetPromptGuide("python", "review guide"));
    ASSERT_TRUE(SavePromptGuide("kotlin", "CUSTOM_NOTES", ""));
    EXPECT_EQ(ReadRaw(Ini()), original + "\r\nKOTLIN.CUSTOM_NOTES=");
}

TEST_F(PromptGuides, SaveReplacesEveryMatchingLineWhateverItsCaseOrIndent) {
    // Two lines for the same key, differing in case and indentation, an unrelated line and
    // trailing blank lines.
    WriteRaw(Ini(), "  generic.execution_guide=one\r\nOTHER=x\r\nGENERIC.EXECUTION_GUIDE=two\r\n\r\n");
    // An empty language stands for GENERIC.
    ASSERT_TRUE(SavePromptGuide("", "execution guide", "new"));
    // Both matching lines are rewritten in upper-case form, the unrelated line stays where it was,
    // and the trailing blank lines are dropped.
    EXPECT_EQ(ReadRaw(Ini()), "GENERIC.EXECUTION_GUIDE=new\r\nOTHER=x\r\nGENERIC.EXECUTION_GUIDE=new");
}

TEST_F(PromptGuides, SaveNeverRewritesAFileItCouldNotRead) {
    WriteRaw(Ini(), "GENERIC.REVIEW_GUIDE=keep");
    // The next read fails once; the save must return false instead of writing a file built from
    // nothing.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    EXPECT_FALSE(SavePromptGuide("GENERIC", "REVIEW_GUIDE", "lost"));
    EXPECT_EQ(ReadRaw(Ini()), "GENERIC.REVIEW_GUIDE=keep");

    // The next write fails once; the save reports false and the old text is still on disk.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(SavePromptGuide("GENERIC", "REVIEW_GUIDE", "lost"));
    EXPECT_EQ(ReadRaw(Ini()), "GENERIC.REVIEW_GUIDE=keep");
}

TEST_F(PromptGuides, LookupTakesTheLanguageThenGenericThenTheDefault) {
    // GENERIC holds escaped text, RUST its own value, GO an empty value and
    // GENERIC.VALIDATION_GUIDE only spaces.
    WriteRaw(Ini(),
             "GENERIC.REVIEW_GUIDE=generic\\nreview \\p text\r\n"
             "RUST.REVIEW_GUIDE=rust review\r\n"
             "GO.REVIEW_GUIDE=\r\n"
             "GENERIC.VALIDATION_GUIDE=   \r\n");
    struct Case {
        const char* language;
        const char* guide;
        std::string expected;
    } cases[] = {
        {"PYTHON", "REVIEW_GUIDE", "generic\r\nreview | text"},
        {"rust", "review guide", "rust review"},
        {"Go", "REVIEW_GUIDE", "generic\r\nreview | text"},  // stored empty counts as missing
        {"", "REVIEW_GUIDE", "generic\r\nreview | text"},
        {"JAVA", "VALIDATION_GUIDE", GetDefaultGuideText("JAVA", "VALIDATION_GUIDE")},
        {"PHP", "TARGET_ACCEPTANCE", GetDefaultGuideText("PHP", "TARGET_ACCEPTANCE")},
        {"PHP", "NO_SUCH_GUIDE", ""},
    };
    // Lookup order per the cases: PYTHON has no line and takes GENERIC; GO's empty value counts as
    // missing; the spaces-only GENERIC validation guide falls through to the built-in default; an
    // unknown guide key gives "".
    for (const Case& c : cases)
        EXPECT_EQ(GetPromptGuide(c.language, c.guide), c.expected) << c.language << " " << c.guide;

    // With no settings file at all, lookup still works and returns the built-in default.
    platform::RemoveFile(Ini());
    EXPECT_EQ(GetPromptGuide("RUST", "REVIEW_GUIDE"), GetDefaultGuideText("RUST", "REVIEW_GUIDE"));
}

// The same name gives different language and guide keys: "c#" becomes CSHARP but guide key "C#",
// "mingw-64" drops the hyphen as a language but turns it into an underscore as a guide, and a
// blank name is GENERIC as a language but "" as a guide.
TEST(PromptGuideKeys, NamesBecomeKeys) {
    struct Case {
        const char* name;
        const char* language;
        const char* guide;
    } cases[] = {
        {"c#", "CSHARP", "C#"},
        {".net", "DOTNET", ".NET"},
        {"c++", "CPP", "C++"},
        {"", "GENERIC", ""},
        {"   ", "GENERIC", ""},
        {"mingw-64", "MINGW64", "MINGW_64"},
        {" Type Script ", "TYPESCRIPT", "TYPE_SCRIPT"},
        {"C/C++", "C/C++", "C/C++"},
        {"Kotlin", "KOTLIN", "KOTLIN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeLanguageKey(c.name), c.language) << c.name;
        EXPECT_EQ(NormalizeGuideKey(c.name), c.guide) << c.name;
    }
    // Both parts are normalized and joined with a dot.
    EXPECT_EQ(BuildGuideSettingKey(" c# ", "review guide"), "CSHARP.REVIEW_GUIDE");
    // The language and guide key lists are in fixed order, CRLF-separated, with no trailing
    // separator.
    EXPECT_EQ(ListPromptLanguages(),
              "GENERIC\r\nPOWERBASIC\r\nMINGW32\r\nMINGW64\r\nPYTHON\r\nJAVASCRIPT\r\nTYPESCRIPT\r\nDOTNET\r\n"
              "CSHARP\r\nCPP\r\nRUST\r\nGO\r\nJAVA\r\nPHP");
    EXPECT_EQ(ListPromptGuideKeys(),
              "TARGET_ACCEPTANCE\r\nBUILD_SYSTEM\r\nBOARD_WORKORDER_GUIDE\r\nEXECUTION_GUIDE\r\nVALIDATION_GUIDE\r\n"
              "REVIEW_GUIDE");
}

// A known title, including an extended one like "build system evidence", maps to its key; an
// unknown title is normalized like any guide name.
TEST(PromptGuideKeys, TitlesAndKeysMapBothWays) {
    EXPECT_EQ(GetGuideKeyFromTitle("build system evidence"), "BUILD_SYSTEM");
    EXPECT_EQ(GetGuideKeyFromTitle("Board-Workorder_Guide"), "BOARD_WORKORDER_GUIDE");
    EXPECT_EQ(GetGuideKeyFromTitle("Custom Notes"), "CUSTOM_NOTES");
    // A known key, in any case or separator style, gives its display title; an unknown one comes
    // back as given.
    EXPECT_EQ(GetGuideTitle("target acceptance"), "Target Acceptance Rules");
    EXPECT_EQ(GetGuideTitle("review-guide"), "Review Guide");
    EXPECT_EQ(GetGuideTitle("Custom Notes"), "Custom Notes");
}

// The rules are three general lines, each ending in CRLF, followed by a group-specific block with
// no trailing line break.
TEST(PromptGuideDefaults, AcceptanceRulesFollowTheLanguageGroup) {
    const std::string general =
        "- Capture the exact command line, stdout, stderr, exit code, and artifact paths for every verification "
        "command.\r\n- Do not self-certify. If a required proof is missing, say it is missing.\r\n- Keep edits "
        "inside the active project root and list every changed file.\r\n";
    struct Case {
        const char* language;
        int groupLines;
        const char* firstGroupLine;
    } cases[] = {
        {"PowerBasic", 4, "- PowerBASIC: preserve CRLF"},
        {"python", 3, "- Python: prefer pytest"},
        {"JavaScript", 3, "- Node/Web: inspect package scripts"},
        {"TYPESCRIPT", 3, "- Node/Web: inspect package scripts"},
        {"C#", 2, "- .NET: prefer dotnet"},
        {".NET", 2, "- .NET: prefer dotnet"},
        {"c++", 2, "- C/C++: use the detected"},
        {"C/C++", 2, "- C/C++: use the detected"},
        {"rust", 2, "- Rust: prefer cargo"},
        {"go", 2, "- Go: prefer go test"},
        {"java", 2, "- Java: prefer Maven/Gradle"},
        {"php", 2, "- PHP: prefer Composer"},
        {"", 1, "- Unknown language: inspect the project"},
        {"MINGW32", 1, "- Unknown language: inspect the project"},
        {"Kotlin", 1, "- Unknown language: inspect the project"},
    };
    for (const Case& c : cases) {
        const std::string rules = BuildLanguageAcceptanceRules(c.language);
        // compare returns 0 only when the rules begin with the general text.
        ASSERT_EQ(rules.compare(0, general.size(), general), 0) << c.language;
        const std::string group = rules.substr(general.size());
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(group.rfind(c.firstGroupLine, 0), 0u) << c.language << ": " << group;
        int lines = 1;
        // Counts lines as CRLF separators plus one; "a\r\nb" gives 2.
        for (size_t p = group.find("\r\n"); p != std::string::npos; p = group.find("\r\n", p + 2)) ++lines;
        EXPECT_EQ(lines, c.groupLines) << c.language;
        // The group block must not end with a line break.
        EXPECT_NE(group.substr(group.size() - 1), "\n");
    }
}

// The field is checked for keywords in a fixed order: "cmd + powershell" gives the CMD rule, so
// CMD is tested before POWERSHELL.
TEST(PromptGuideDefaults, BuildSystemRuleTakesTheFirstWordFound) {
    struct Case {
        const char* field;
        const char* rulePrefix;
    } cases[] = {
        {"", "- No build system is recorded;"},
        {"   ", "- No build system is recorded;"},
        {"cmd + powershell", "- CMD build:"},
        {"PowerShell script", "- PowerShell build:"},
        {"msbuild", "- .NET build:"},
        {"dotnet", "- .NET build:"},
        {"pnpm", "- Node build:"},
        {"yarn", "- Node build:"},
        {"CMake", "- CMake build:"},
        {"Cargo", "- Cargo build:"},  // holds GO, but CARGO is tested first
        {"go modules", "- Go build:"},
        {"gradle", "- Java build:"},
        {"maven", "- Java build:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::BuildSystemRuleFor(c.field).rfind(c.rulePrefix, 0), 0u) << c.field;
    // An unrecognized build system is inserted as given, without trimming, so " Bazel " yields two
    // spaces after the colon.
    EXPECT_EQ(detail::BuildSystemRuleFor(" Bazel "),
              "- Build system:  Bazel . Capture the detected command output and exit code exactly.");
}

TEST_F(PromptGuides, AcceptanceBlockFollowsTheActiveProject) {
    // ActiveProject returns a reference to a shared record, so the test resets it at the end for
    // the tests that follow.
    ProjectRecord& project = ActiveProject();
    project = ProjectRecord{};
    project.ProjectFolder = dir_.path();
    project.TargetLanguage = "Rust";
    project.DetectedBuildSystem = "Cargo";
    const std::string cargo = "- Cargo build: capture cargo command, feature flags, crate names, and exit code.";
    // The block is a header, the TargetLanguage and BuildSystem lines, the language rules, a CRLF
    // and the build-system rule.
    EXPECT_EQ(BuildTargetAcceptanceBlock(), "Target acceptance rules:\r\nTargetLanguage=Rust\r\nBuildSystem=Cargo\r\n" +
                                                BuildLanguageAcceptanceRules("RUST") + "\r\n" + cargo);

    // A stored guide wins over the default; the stored build-system line is
    // the one the file was created with.
    ASSERT_TRUE(SavePromptGuide("RUST", "TARGET_ACCEPTANCE", "- rust rule"));
    // A stored GENERIC build-system guide replaces the rule computed from Cargo.
    ASSERT_TRUE(SavePromptGuide("GENERIC", "BUILD_SYSTEM", "- stored build rule"));
    EXPECT_EQ(BuildTargetAcceptanceBlock(),
              "Target acceptance rules:\r\nTargetLanguage=Rust\r\nBuildSystem=Cargo\r\n- rust rule\r\n- stored build rule");
    project = ProjectRecord{};
}

// With a blank record, the TargetLanguage and BuildSystem lines are left out and the GENERIC rules
// plus the no-build-system rule are used.
TEST_F(PromptGuides, AcceptanceBlockWithoutAProjectUsesGenericRules) {
    ActiveProject() = ProjectRecord{};
    EXPECT_EQ(BuildTargetAcceptanceBlock(),
              "Target acceptance rules:\r\n" + BuildLanguageAcceptanceRules("GENERIC") +
                  "\r\n- No build system is recorded; identify the safest available verification command before "
                  "executing work.");
}

}  // namespace
}  // namespace mardotel::workspace
