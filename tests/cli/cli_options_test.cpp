// The option pass, the stage words, the status texts and the route and
// board operations, in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "boards/board_fixture.h"
#include "boards/board_members.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cli/cli_options.h"
#include "cli/cli_routes.h"
#include "cli/cli_status.h"
#include "cli/command_line_run.h"
#include "cli/stage_words.h"
#include "project/project_lifecycle.h"
#include "providers/eligible_provider.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"

namespace mardotel::cli {
namespace {

// Puts a program path in front of the tokens, in the first slot where a real argument vector holds
// the program, so the cursor reads the tokens as options. The vector is taken by value so callers
// can pass a brace list.
CliOptions Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/prog/mardotel");
    CommandLineCursor cursor(args);
    return ParseCliOptions(cursor);
}

TEST(CliOptions, KindsAndOrder) {
    // The count pins the parser's table of accepted option names. Adding or removing a name, alias
    // included, must change this number.
    EXPECT_EQ(CountCliOptionNames(), 113);

    // "--project" takes "--stage" as its value, so "x" is left as a stray token and Stage is never
    // set.
    CliOptions o = Parse({"--project", "--stage", "x"});
    EXPECT_EQ(o.Project, "--stage") << "a value takes the next token whatever it is";
    EXPECT_EQ(o.Stage, "");

    // Numbers are read from the front of the value and rounded half to even: 2.5 gives 2, 3.5
    // gives 4 and -1.5 gives -2. "abc" has no number and gives 0, and "12s" keeps its leading 12.
    o = Parse({"--max-cycles", "2.5", "--max-retries", "3.5", "--chapters", "abc", "--word-count", "-1.5",
               "--provider-timeout", "12s"});
    EXPECT_EQ(o.MaxCycles, 2);
    EXPECT_EQ(o.MaxRetries, 4);
    EXPECT_EQ(o.Chapters, 0);
    EXPECT_EQ(o.WordCount, -2);
    EXPECT_EQ(o.ProviderTimeout, 12);

    // A repeated --stage-workers adds to the earlier value, joined by ';', while a repeated
    // --project replaces the earlier value.
    o = Parse({"--stage-workers", "A=1", "--stage-workers", "B=2", "--project", "one", "--project", "two"});
    EXPECT_EQ(o.StageWorkers, "A=1;B=2");
    EXPECT_EQ(o.Project, "two") << "a later value wins";

    // Loose names: any dashes, slashes, case, underscores; a bare word too.
    o = Parse({"/Stage", "validation", "RAW_TEXT", "t", "--Execution-Provider", "codex", "stray", "-no-save-config"});
    // "/Stage" is matched through its slash and mixed case, and its value "validation" becomes the
    // stage word TESTING. "RAW_TEXT" is matched as a bare word with underscores.
    EXPECT_EQ(o.Stage, "TESTING");
    EXPECT_EQ(o.RawText, "t");
    // Routes holds one slot per stage. Slot 4 is the execution route, as the route tests below
    // also show, where slot 4's bad value is reported as the execution route.
    EXPECT_EQ(o.Routes[4], "codex");
    EXPECT_TRUE(o.NoSaveConfig);
    // AnySeen is set because known options were met; the stray bare word "stray" in between is
    // skipped and does not stop the parse.
    EXPECT_TRUE(o.AnySeen);

    // The batch name gathers the tokens after it up to the next option and joins them with one
    // space: "Two" and "words" give "Two words".
    o = Parse({"--batch-name", "Two", "words", "--batch-recursive"});
    EXPECT_EQ(o.BatchName, "Two words");
    EXPECT_TRUE(o.BatchRecursive);

    // An empty token where a name belongs ends the parse; --help stops it.
    o = Parse({"--project", "P", "", "--stage", "goal"});
    EXPECT_EQ(o.Project, "P");
    EXPECT_EQ(o.Stage, "");
    // "-?" counts as help. Like the empty token above, it stops the parse, so the --stage after it
    // is never read.
    o = Parse({"--project", "P", "-?", "--stage", "goal"});
    EXPECT_TRUE(o.Help);
    EXPECT_EQ(o.Stage, "");

    // Bare words that match no option leave AnySeen false, which is the case the end-to-end tests
    // treat as having no known option.
    o = Parse({"stray", "words"});
    EXPECT_FALSE(o.AnySeen);
    // A trailing --project with no token after it still leaves AnySeen true, but Project stays
    // empty.
    o = Parse({"--value-missing-at-end", "--project"});
    EXPECT_TRUE(o.AnySeen);
    EXPECT_EQ(o.Project, "");
}

TEST(CliOptions, StageWords) {
    const struct {
        const char* typed;
        const char* stage;
    } cases[] = {
        {"validation", "TESTING"}, {"loop", "AUTOPILOT"},     {"finalise", "COMPLETION"},
        {"batch-transform", "BATCH_RUN"}, {"Batch_Create_List", "BATCH_CREATE_LIST"}, {" status ", "LOGS"},
        {"main", "DASHBOARD"},     {"adopt", ""},             {"cycel", ""},
    };
    // Aliases map to one stage word, and case, underscores and surrounding spaces are ignored, so
    // " status " gives LOGS and "Batch_Create_List" gives BATCH_CREATE_LIST. An unknown word such
    // as "adopt", or a misspelling such as "cycel", gives an empty string.
    for (const auto& c : cases) EXPECT_EQ(NormalizeStageName(c.typed), c.stage) << c.typed;
}

TEST(CliStatus, LogTextJoinsLinesAndCutsOnACharacterBoundary) {
    // Only CR LF pairs become " | ". In the next case a lone CR and a lone LF are kept as they
    // are.
    EXPECT_EQ(BuildCliLogText("one\r\ntwo\r\nthree"), "one | two | three");
    EXPECT_EQ(BuildCliLogText("lone\rcr\nlf"), "lone\rcr\nlf");
    const std::string longText(5000, 'x');
    // 5000 bytes are cut to their first 2000, and " ...[truncated]" is added after them.
    EXPECT_EQ(BuildCliLogText(longText), std::string(2000, 'x') + " ...[truncated]");
    // A two-byte character across the 2000th byte is left out whole.
    const std::string utf8 = std::string(1999, 'x') + "\xC3\xA9" + "tail";
    // The two-byte character would occupy bytes 2000 and 2001, so the cut falls back to byte 1999
    // instead of splitting it.
    EXPECT_EQ(BuildCliLogText(utf8), std::string(1999, 'x') + " ...[truncated]");
}

// The status file keeps a message exactly; its "CLI | " log line joins the
// lines and is cut; the last-file writer leaves the log alone.
TEST(CliStatus, StatusFileAndLogLine) {
    mardotel::testing::TempDir dir;
    mardotel::testing::ProgramFolderScope program(dir.path());
    const auto log = [] { return mardotel::testing::ReadRaw(workspace::GetAppLogPath()); };

    WriteCliStatus("one\r\ntwo\r\nthree");
    EXPECT_EQ(mardotel::testing::ReadRaw(GetCliLastPath()), "one\r\ntwo\r\nthree");
    // The log line starts with a stamp and is checked only from " | CLI | " on. Its three lines
    // are joined and it ends with CR LF.
    EXPECT_TRUE(log().ends_with(" | CLI | one | two | three\r\n")) << log();

    const std::string longText(5000, 'x');
    WriteCliStatus(longText);
    // The status file keeps all 5000 bytes; only the log line below is cut to 2000.
    EXPECT_EQ(mardotel::testing::ReadRaw(GetCliLastPath()), longText);
    EXPECT_TRUE(log().ends_with(" | CLI | " + std::string(2000, 'x') + " ...[truncated]\r\n"));

    const std::string before = log();
    WriteCliLastFile("Report written.\r\nReportPath=x");
    EXPECT_EQ(mardotel::testing::ReadRaw(GetCliLastPath()), "Report written.\r\nReportPath=x");
    // The log is compared whole against its earlier copy, so any added line at all would fail
    // here.
    EXPECT_EQ(log(), before);
}

// The usage text line by line against the expected text (one line per
// fixture line): 214 lines, each ended by CR LF, the last too.
TEST(CliStatus, UsageText) {
    const std::string expected =
        mardotel::testing::ReadRaw(std::string(MARDOTEL_SOURCE_DIR) + "/tests/cli/fixtures/cli_usage.txt");
    std::vector<std::string> want;
    // The fixture is split on LF alone, so it must be stored with LF endings and end with one.
    // Text after its last LF is never compared.
    for (size_t start = 0, end; (end = expected.find('\n', start)) != std::string::npos; start = end + 1)
        want.push_back(expected.substr(start, end - start));
    ASSERT_EQ(want.size(), 214u);

    const std::string usage = BuildCliUsageText();
    ASSERT_TRUE(usage.ends_with("\r\n"));
    std::vector<std::string> got;
    // The usage text is split on CR LF. The ends_with check above makes sure no final piece is
    // left unsplit.
    for (size_t start = 0, end; (end = usage.find("\r\n", start)) != std::string::npos; start = end + 2)
        got.push_back(usage.substr(start, end - start));
    // The loop runs to the longer of the two lengths, so a missing or extra line is reported by
    // its number before any comparison goes past the end.
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        ASSERT_LT(i, got.size()) << "missing line " << i + 1 << ": " << want[i];
        ASSERT_LT(i, want.size()) << "extra line " << i + 1 << ": " << got[i];
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
        // After the split on CR LF, a CR or LF still inside a line means the usage text holds a
        // bare break.
        EXPECT_EQ(got[i].find_first_of("\r\n"), std::string::npos) << "a lone line break in line " << i + 1;
    }
}

class CliSettings : public ::testing::Test {
protected:
    // Settings and the run context are reset before each test. TearDown repeats the reset, so
    // routes and overrides set by one case never reach the next test.
    void SetUp() override {
        workspace::InitAppSettings();
        workspace::ResetRunContext();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(CliSettings, RouteKeysByStage) {
    const struct {
        const char* stage;
        const char* value;
        const char* key;
    } cases[] = {
        {"EXECUTION", "lm-studio", "LMSTUDIO"}, {"EXECUTION", "Lm_Studio", "LMSTUDIO"},
        {"EXECUTION", "lmstudio", "LMSTUDIO"}, {"execution", " LmStudio ", "LMSTUDIO"},
        {"EXECUTION", "BOARD_DEFAULT", ""},    {"REVIEW", "BOARD_DEFAULT", "BOARD_DEFAULT"},
        {"TRANSCRIBE", "AUTO_LOCAL", ""},      {"TRANSCRIBE", "openai", "OPENAI"},
        {"DEFINITION", "auto(localfirst)", "AUTO_LOCAL"}, {"REVIEW", "UseBoardDefault", "BOARD_DEFAULT"},
        {"EXECUTION", "OPENAI", ""},           {"EXECUTION", "codex", "CODEX"},
        {"EXECUTION", "", ""},
    };
    // Each stage has its own set of allowed keys. Spellings are folded and the stage name is
    // matched case-insensitively. BOARD_DEFAULT is accepted only for REVIEW, AUTO_LOCAL is refused
    // for TRANSCRIBE, and a key that TRANSCRIBE accepts is refused for EXECUTION. A refused or
    // empty value gives an empty key.
    for (const auto& c : cases) EXPECT_EQ(ValidateCliRouteKey(c.stage, c.value), c.key) << c.stage << " " << c.value;
}

TEST_F(CliSettings, ProviderRoutesStopAtTheFirstInvalidOne) {
    // Slot 0, the definition route, is valid; slot 4, the execution route, is not.
    std::string routes[9] = {"codex", "", "", "", "bogus", "", "", "", ""};
    std::string message;
    EXPECT_FALSE(ApplyCliProviderRoutes(routes, message));
    EXPECT_EQ(message, "Invalid execution provider route: bogus");
    // Routes are applied in slot order and the work stops at the first bad one, so the definition
    // route set before the failure is not undone.
    EXPECT_EQ(workspace::GetStageRoute("DEFINITION"), "CODEX") << "an earlier route stays set";

    std::string none[9];
    // With every slot empty the call still succeeds and only reports that nothing changed.
    EXPECT_TRUE(ApplyCliProviderRoutes(none, message));
    EXPECT_EQ(message, "Provider routing unchanged.");
    std::string two[9] = {"", "", "", "", "", "board_default", "", "", "openai"};
    EXPECT_TRUE(ApplyCliProviderRoutes(two, message));
    // The message lists only the slots that changed, in slot order (5 for review, 8 for
    // transcribe), each in its display form and separated by CR LF.
    EXPECT_EQ(message, "Provider routing updated.\r\nReview=" + workspace::RouteKeyToDisplay("BOARD_DEFAULT") +
                           "\r\nTranscribe=" + workspace::RouteKeyToDisplay("OPENAI"));
}

TEST_F(CliSettings, DiscussionMode) {
    boards::ActiveBoard& board = boards::GetActiveBoardSettings();
    board.DiscussionMode = "ONE_SHOT";
    board.DecisionPolicy = "";
    board.MaxRounds = 0;
    std::string message = "kept";
    // A value of spaces alone counts as no option: the call succeeds, and both the message and the
    // board are left untouched.
    EXPECT_TRUE(ApplyCliDiscussionMode("  ", message));
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(board.DiscussionMode, "ONE_SHOT") << "no option leaves the mode alone";
    EXPECT_TRUE(ApplyCliDiscussionMode("free-debate", message));
    EXPECT_EQ(message, "Discussion mode set to " + board.DiscussionMode.str() + ".");
    EXPECT_EQ(board.DiscussionMode, boards::NormalizeDiscussionMode("free-debate"));
    // Setting a mode also resets the decision policy and the round limit to their defaults. The
    // message quotes the stored, normalized mode rather than the typed text.
    EXPECT_EQ(board.DecisionPolicy, boards::GetDefaultDecisionPolicy());
    EXPECT_EQ(board.MaxRounds, boards::GetDefaultMaxRounds());
}

TEST_F(CliSettings, ToolBridgeSwitch) {
    workspace::AppSettings& s = workspace::GetAppSettings();
    const struct {
        const char* mode;
        int enabled;
        const char* route;
        bool on;
    } cases[] = {
        {"OFF", 1, "LMSTUDIO", false},   {"tavenrix-mcp", 0, "CODEX", true}, {"TAVENRIX_MCP", 0, "CODEX", true},
        {"maybe", 0, "LMSTUDIO", false}, {"maybe", 1, "lm-studio", true},    {"", 1, "TAVENRIX", true},
        {"", 1, "CODEX", false},         {"", 0, "LMSTUDIO", false},
    };
    for (const auto& c : cases) {
        // The run-only override mode is checked first. OFF turns the bridge off even when the
        // setting enables it, and the named bridge mode turns it on with the setting off and a
        // coding-agent route. An unknown or empty mode falls back to the enabled flag together
        // with the execution route, where a local model server route, in any spelling, turns the
        // bridge on.
        workspace::Overrides().ToolBridgeMode = c.mode;
        s.ToolBridgeEnabled = c.enabled;
        workspace::SetStageRoute("EXECUTION", c.route);
        EXPECT_EQ(tool_bridge::ShouldUseToolBridge(), c.on) << c.mode << " " << c.enabled << " " << c.route;
    }

    s.ToolBridgeMcpUrl = "   ";
    // A URL made only of spaces falls back to the built-in loopback default; the next case shows
    // that surrounding spaces are trimmed.
    EXPECT_EQ(tool_bridge::GetToolBridgeMcpUrl(), "http://127.0.0.1:5555/mcp");
    s.ToolBridgeMcpUrl = " http://127.0.0.1:7000/mcp ";
    EXPECT_EQ(tool_bridge::GetToolBridgeMcpUrl(), "http://127.0.0.1:7000/mcp");
    s.ToolBridgeMaxToolPasses = 9;
    // A value of 9 comes back as 4, and 0 actions per plan comes back as 1.
    EXPECT_EQ(tool_bridge::GetMaxToolPasses(), 4);
    s.ToolBridgeMaxActionsPerPlan = 0;
    EXPECT_EQ(tool_bridge::GetMaxActionsPerPlan(), 1);
    s.ToolBridgeCommandTimeoutSeconds = 10;
    EXPECT_EQ(tool_bridge::GetToolCommandTimeout(), 30);
    s.ToolBridgeCommandTimeoutSeconds = 0;
    // A timeout of 10 is raised to 30, while 0 gives 300, so zero is handled differently from a
    // small value.
    EXPECT_EQ(tool_bridge::GetToolCommandTimeout(), 300);
}

// Under AUTO_LOCAL the switch follows the local provider the execution
// would get: only a local model server counts, never a coding agent.
TEST_F(CliSettings, ToolBridgeUnderAutoLocal) {
    workspace::GetAppSettings().ToolBridgeEnabled = 1;
    workspace::SetStageRoute("EXECUTION", "AUTO_LOCAL");
    const struct {
        int eligible;  // 0: none
        bool on;
    } cases[] = {{0, false},
                 {workspace::kProviderKimi, false},
                 {workspace::kProviderOpenCode, false},
                 {workspace::kProviderLmStudio, true},
                 {workspace::kProviderTavenrix, true}};
    for (const auto& c : cases) {
        // All six provider records are switched off before each case, so only the one made
        // eligible can be found. The assert proves that the search found it, which leaves only the
        // bridge choice under test.
        for (int i = 1; i <= 6; ++i) {
            workspace::FindProviderRecord(i)->Enabled = 0;
            workspace::FindProviderRecord(i)->WorkflowEligible = 0;
        }
        if (c.eligible) mardotel::testing::MakeProviderEligible(c.eligible, MARDOTEL_FAKE_AGENT);
        ASSERT_EQ(workspace::FindFirstAutoLocalProvider("EXECUTION"), c.eligible);
        EXPECT_EQ(tool_bridge::ShouldUseToolBridge(), c.on) << c.eligible;
    }
}

// Two stored presets, P000001 "Core Review" and P000002 "Second Board".
class CliBoards : public boards::testing::BoardTest {
protected:
    void SetUp() override {
        // One member is added, and the same board is saved twice as presets. The count of 2 pins
        // the two identifiers that the specs below resolve to.
        BoardTest::SetUp();
        std::string message;
        ASSERT_TRUE(boards::AddBoardMember("E000001", message)) << message;
        ASSERT_TRUE(boards::SaveBoardAsPreset("Core Review", message)) << message;
        ASSERT_TRUE(boards::SaveBoardAsPreset("Second Board", message)) << message;
        ASSERT_EQ(boards::BoardPresetCount(), 2);
    }
};

TEST_F(CliBoards, BoardSpecs) {
    const struct {
        const char* spec;
        bool allowDefault;
        const char* ref;
    } cases[] = {
        {"default", false, ""},
        {"default", true, "DEFAULT"},
        {" none ", false, "NONE"},
        {"Current", true, "CURRENT"},
        {"preset:P000009", true, "preset:P000009"},  // as typed, never looked up
        {"  core-review ", false, "PRESET:P000001"},  // a preset's name, loosely
        {"SECOND_BOARD", true, "PRESET:P000002"},
        {"preset : p000002", false, "PRESET:P000002"},  // a reference typed loosely
        {"P000001", true, ""},                          // a bare identifier is no name
        {"no such board", true, ""},
        {"  ", true, ""},
    };
    // "default" resolves only where allowDefault is true. Keywords come back upper-cased. A
    // reference typed as "preset:..." is kept exactly as typed and is not checked, while a loosely
    // typed reference is folded to upper case. A preset's name is matched ignoring case, dashes,
    // underscores and outer spaces. A bare identifier, an unknown name or a blank spec gives an
    // empty string.
    for (const auto& c : cases) EXPECT_EQ(ResolveBoardSpec(c.spec, c.allowDefault), c.ref) << c.spec;
}

class CliProjectLoad : public mardotel::testing::LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        // It runs after the lifecycle setup, so it sees the fixture's program folder.
        workspace::InitAppSettings();  // the workspaces root below this program folder
    }
    void TearDown() override {
        LifecycleTest::TearDown();
        // Settings are reset after the lifecycle teardown, so the next test starts from defaults.
        workspace::InitAppSettings();
    }
};

TEST_F(CliProjectLoad, FolderWinsOverNameAndANewNameIsCreatedOnce) {
    const std::string alpha = CreateLoaded("Alpha");
    project::ResetProjectState();
    std::string message;
    // A folder, with its spaces trimmed, is chosen over the name: the existing project "Alpha" is
    // loaded and no "Beta" folder is made.
    ASSERT_TRUE(LoadCliProject("Beta", " " + alpha + " ", message)) << message;
    EXPECT_EQ(workspace::ActiveProject().ProjectName, "Alpha");
    EXPECT_FALSE(std::filesystem::exists(Root() + "/Beta")) << "the name is ignored";

    project::ResetProjectState();
    // A name alone, with no folder, creates the project under the workspaces root the first time.
    ASSERT_TRUE(LoadCliProject("Gamma", "", message)) << message;
    EXPECT_EQ(workspace::ActiveProject().ProjectFolder, Root() + "/Gamma");
    workspace::ActiveProject().AnalysisSummary = "kept";
    ASSERT_TRUE(workspace::SaveProjectState());
    project::ResetProjectState();
    // The second load with the same name finds the saved state, so the summary written in between
    // survives. A blank folder counts as no folder.
    ASSERT_TRUE(LoadCliProject("Gamma", "  ", message)) << message;
    EXPECT_EQ(workspace::ActiveProject().AnalysisSummary, "kept") << "loaded, not created again";

    project::ResetProjectState();
    // A name and a folder that are both blank fail before any project is touched.
    EXPECT_FALSE(LoadCliProject(" ", " ", message));
    EXPECT_EQ(message, "Provide --project or --project-folder.");
    EXPECT_FALSE(workspace::IsProjectLoaded());
}

}  // namespace
}  // namespace mardotel::cli
