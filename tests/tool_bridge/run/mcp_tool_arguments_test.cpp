/*
 * Tests the building of MCP tool arguments from a plan action: type-to-tool names, the text
 * helpers for JSON escaping, quote doubling, encoding names and split string literals, and
 * BuildMcpToolArguments for writes, reads, commands and batches. Each build is checked in the
 * POSIX form against a real temporary root and in the Windows form against C:\P. A refused action
 * yields empty JSON and a message; the fixture sets the message to "stale" before each build, so
 * an empty message shows the builder cleared it. The command switch and default timeout set in
 * SetUp decide several outcomes.
 */
#include "tool_bridge/run/mcp_tool_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/utf8_api.h"
#include "platform/canonical_path.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;
using platform::ShellDialect;

// Reads a key's value back out of built JSON, so escaped texts can be compared with what they were
// built from.
std::string Field(const std::string& json, const char* key) { return json::JSON_GetValueFromTextA(json, key); }

TEST(McpToolText, ToolNamesByLooseKey) {
    // Keys match loosely: case, hyphens, underscores and outer spaces are ignored, so " Read File
    // " finds ReadFile. The three run types share one tool, and an unknown or empty type maps to
    // "".
    const std::pair<const char*, const char*> cases[] = {
        {"WRITE_FILE", "FileTools::WriteFile"},
        {"append-file", "FileTools::AppendToFile"},
        {" Read File ", "FileTools::ReadFile"},
        {"FILE_EXISTS", "FileTools::FileExists"},
        {"LIST_DIR", "FileTools::GetDirectoryListing"},
        {"RUN_COMMAND", "SystemTools::ExecuteCommand"},
        {"run_batch", "SystemTools::ExecuteCommand"},
        {"RUN_LOCAL_WRAPPER", "SystemTools::ExecuteCommand"},
        {"DELETE_FILE", ""},
        {"", ""},
    };
    for (const auto& [type, tool] : cases) EXPECT_EQ(GetMcpToolName(type), tool) << type;
}

TEST(McpToolText, EscapingQuotingEncodingAndSplitLiterals) {
    EXPECT_EQ(EscapeJsonText("a\\b\"c\r\nd\te\x01"), "a\\\\b\\\"c\\r\\nd\\u0009e\\u0001");
    EXPECT_EQ(EscapeJsonText("\xC3\xA9"), "\xC3\xA9");  // bytes above 127 pass as they are
    // Each double quote is doubled, the form cmd.exe reads inside a quoted string.
    EXPECT_EQ(DoubleQuoteChars("echo \"a b\""), "echo \"\"a b\"\"");
    // Only spellings of UTF-8 map to "utf8"; everything else, "Unicode" and "" included, maps to
    // "ansi".
    const std::pair<const char*, const char*> encodings[] = {
        {"UTF-8", "utf8"}, {"utf_8", "utf8"}, {"Utf8", "utf8"}, {"Unicode", "ansi"}, {"", "ansi"}, {"ANSI", "ansi"}};
    for (const auto& [in, out] : encodings) EXPECT_EQ(NormalizeEncodingName(in), out) << in;
    // A line break inside a string literal, LF or CRLF, becomes a \n escape; a line break outside
    // quotes is kept.
    EXPECT_EQ(RepairSplitStringLiterals("printf(\"x\r\n\");\nputs(\"y\n\");\n"),
              "printf(\"x\\n\");\nputs(\"y\\n\");\n");
    EXPECT_EQ(RepairSplitStringLiterals("no quotes\nhere"), "no quotes\nhere");
}

// A project folder with a few files, in the native form; the Windows form is
// checked against C:\P, where no file exists.
class McpToolArguments : public mardotel::testing::LifecycleTest {
protected:
    // The files serve the path-repair test, and 300 seconds is the timeout the command cases
    // expect when a plan gives none.
    void SetUp() override {
        LifecycleTest::SetUp();
        ASSERT_TRUE(platform::CanonicalPath(tmp / "ws", base));
        root = base + "/P";
        WriteRaw(root + "/src/main.c", "int main;");
        WriteRaw(root + "/build.sh", "echo ok");
        WriteRaw(root + "/docs/my_build_log.txt", "x");
        ws::GetAppSettings().ToolBridgeAllowCommandExec = 1;
        ws::GetAppSettings().ToolBridgeCommandTimeoutSeconds = 300;
    }
    // Only the POSIX form points at the real root; the Windows form uses C:\P, where nothing
    // exists.
    std::string Build(const char* type, const std::string& config, const std::string& content = "",
                      const std::string& command = "", const ShellDialect& dialect = ShellDialect::Native()) {
        message = "stale";
        return BuildMcpToolArguments(type, config, content, command,
                                     dialect.IsPosix() ? root : std::string("C:\\P"), message, dialect);
    }
    std::string base;
    std::string root;
    std::string message;
};

TEST_F(McpToolArguments, WritesInBothForms) {
    struct Case {
        const char* type;
        std::string config;
        std::string content;
        std::string posix;  // the root written as {R}
        const char* windows;
    };
    // Defaults: encoding ansi, CRLF line endings and overwrite on; create_dirs is always true. A
    // whitespace-only content block falls back to Content= in the config.
    const Case cases[] = {
        {"WRITE_FILE", "Path=out.txt\nEncoding=UTF-8\nLineEndings=LF\nOverwrite=0", "hello",
         R"({"path":"{R}/out.txt","text":"hello","encoding":"utf8","line_endings":"LF","create_dirs":"true","overwrite":"false"})",
         R"({"path":"C:\\P\\out.txt","text":"hello","encoding":"utf8","line_endings":"LF","create_dirs":"true","overwrite":"false"})"},
        // Inline content; no encoding, line endings or overwrite: the defaults.
        {"WRITE_FILE", "Path=a/b.txt\nContent=hello", "  ",
         R"({"path":"{R}/a/b.txt","text":"hello","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})",
         R"({"path":"C:\\P\\a\\b.txt","text":"hello","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})"},
        // Only "0" turns overwriting off; tabs and backspaces.
        {"APPEND_FILE", "Path=log.txt\nOverwrite=false\nEncoding=Unicode", "a\tb\bc",
         R"({"path":"{R}/log.txt","text":"a\u0009b\\bc","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})",
         R"({"path":"C:\\P\\log.txt","text":"a\u0009b\\bc","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})"},
        // A C file gets its split string literals joined; the same text to a .txt does not.
        {"WRITE_FILE", "Path=src/main.C", "puts(\"x\n\");",
         R"({"path":"{R}/src/main.C","text":"puts(\"x\\n\");","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})",
         R"({"path":"C:\\P\\src\\main.C","text":"puts(\"x\\n\");","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})"},
        {"WRITE_FILE", "Path=main.txt", "puts(\"x\n\");",
         R"({"path":"{R}/main.txt","text":"puts(\"x\n\");","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})",
         R"({"path":"C:\\P\\main.txt","text":"puts(\"x\n\");","encoding":"ansi","line_endings":"CRLF","create_dirs":"true","overwrite":"true"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // The expected POSIX JSON has {R} where the root goes.
        std::string posix = ws::ReplaceText(c.posix, "{R}", root);
        const std::string built = Build(c.type, c.config, c.content);
        EXPECT_EQ(built, posix);
        EXPECT_EQ(message, "");
        // The Windows form writes backslash separators, doubled by JSON escaping.
        EXPECT_EQ(Build(c.type, c.config, c.content, "", ShellDialect::Windows()), c.windows);
        // The JSON parses back to the texts it was built from.
        EXPECT_EQ(Field(built, "path"), Field(posix, "path"));
        EXPECT_EQ(Field(built, "create_dirs"), "true");
    }
    // Tab, CRLF, quote and backslash all survive escaping and parse back unchanged.
    const std::string tabbed = Build("WRITE_FILE", "Path=t.txt", "a\tb\r\n\"q\"\\");
    EXPECT_EQ(Field(tabbed, "text"), "a\tb\r\n\"q\"\\");
}

TEST_F(McpToolArguments, RefusedWritesAndReads) {
    struct Case {
        const char* type;
        const char* config;
        const char* content;
        std::string message;  // {R} is the root
    };
    // A "../" path is reported with nothing after the colon, an absolute one with the path as
    // given. DELETE_FILE shows its key with the underscore removed.
    const Case cases[] = {
        {"WRITE_FILE", "Path=x.txt", " ",
         "Write action rejected: file content is empty. Use BLOCKED if no safe content is available."},
        {"WRITE_FILE", "Path=../x.txt", "x", "Write path is outside allowed roots: "},
        {"WRITE_FILE", "Path=/etc/x.txt", "x", "Write path is outside allowed roots: /etc/x.txt"},
        {"READ_FILE", "Path=../secret.txt", "", "Read/list path is outside allowed roots: "},
        {"LIST_DIR", "Path=/etc", "", "Read/list path is outside allowed roots: /etc"},
        {"DELETE_FILE", "Path=x", "", "Unsupported action type: DELETEFILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(Build(c.type, c.config, c.content), "");
        EXPECT_EQ(message, c.message);
    }
    // A link inside the root that leads out is refused by its canonical path.
    WriteRaw(base + "/outside/secret.txt", "s");
    // root/out links to a folder beside the root, so its files lie outside it once the path is
    // made canonical.
    ASSERT_EQ(symlink((base + "/outside").c_str(), (root + "/out").c_str()), 0);
    EXPECT_EQ(Build("READ_FILE", "Path=out/secret.txt"), "");
    EXPECT_EQ(message, "Read/list path is outside allowed roots: " + root + "/out/secret.txt");
    // The same link is refused for a write, though the target file does not exist.
    EXPECT_EQ(Build("WRITE_FILE", "Path=out/new.txt", "x"), "");
}

TEST_F(McpToolArguments, ReadingPathsAreRepairedAndLogged) {
    const std::string log = ws::GetAppLogPath();
    // The path as written exists: nothing to log.
    EXPECT_EQ(Build("READ_FILE", "Path=src/main.c"), R"({"path":")" + root + R"(/src/main.c"})");
    // Separators alone are no repair worth a line.
    EXPECT_EQ(Build("FILE_EXISTS", "Path=src\\main.c"), R"({"path":")" + root + R"(/src/main.c"})");
    EXPECT_EQ(ws::ReadTextFile(log).find("path repaired"), std::string::npos);
    // A name remembered almost right is found and logged with the loose key.
    EXPECT_EQ(Build("READ_FILE", "Path=docs/build_log.txt"), R"({"path":")" + root + R"(/docs/my_build_log.txt"})");
    EXPECT_NE(ws::ReadTextFile(log).find("ToolBridge path repaired | action=READFILE | from=docs/build_log.txt | to=docs/my_build_log.txt"),
              std::string::npos);
    // Folders only for listings; a missing file stays as written.
    EXPECT_EQ(Build("LIST_DIR", "Path=docs"), R"({"path":")" + root + R"(/docs"})");
    EXPECT_EQ(Build("FILE_EXISTS", "Path=nothing.txt"), R"({"path":")" + root + R"(/nothing.txt"})");
    EXPECT_EQ(Build("LIST_DIR", "Path=.", "", "", ShellDialect::Windows()), R"({"path":"C:\\P\\."})");
}

TEST_F(McpToolArguments, CommandsAndBatchesInBothForms) {
    // POSIX commands enter the root with cd and the root single-quoted.
    const std::string q = "'" + root + "'";
    struct Case {
        const char* type;
        std::string config;
        std::string command;
        std::string posix;  // command line
        std::string windows;
        int timeoutSeconds;
    };
    // Timeouts: 5 is raised to 30, 999999 is cut to 7200, and a missing or non-numeric value falls
    // back to the 300 from settings. A blank command block falls back to Command= in the config.
    // On POSIX every batch runs with sh, whatever its extension, and its arguments are trimmed;
    // Arguments="" adds nothing. An empty windows field skips the Windows check.
    const Case cases[] = {
        {"RUN_COMMAND", "TimeoutSeconds=5", "echo \"a b\"", "cd -- " + q + " && echo \"a b\"",
         "cmd.exe /c cd /d \"C:\\P\" && echo \"\"a b\"\"", 30},
        {"RUN_COMMAND", "TimeoutSeconds=999999\nCommand=make all", "", "cd -- " + q + " && make all",
         "cmd.exe /c cd /d \"C:\\P\" && make all", 7200},
        {"RUN_COMMAND", "Command=ls", " ", "cd -- " + q + " && ls", "cmd.exe /c cd /d \"C:\\P\" && ls", 300},
        {"RUN_COMMAND", "TimeoutSeconds=abc\nCommand=ls", "", "cd -- " + q + " && ls",
         "cmd.exe /c cd /d \"C:\\P\" && ls", 300},
        {"RUN_BATCH", "Path=build.sh\nArguments= --all ", "", "cd -- " + q + " && sh '" + root + "/build.sh' --all",
         "", 300},
        {"RUN_BATCH", "Path=build.cmd\nArguments=--all", "", "cd -- " + q + " && sh '" + root + "/build.cmd' --all",
         "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\" --all", 300},
        {"RUN_LOCAL_WRAPPER", "Path=build.cmd\nArguments=\"\"\nTimeoutSeconds=60", "",
         "cd -- " + q + " && sh '" + root + "/build.cmd'", "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\"", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // timeout_ms is the clamped seconds times 1000, and use_shell is always "false" in these
        // cases.
        const std::string tail = ",\"timeout_ms\":" + std::to_string(c.timeoutSeconds * 1000) + ",\"use_shell\":\"false\"}";
        const std::string built = Build(c.type, c.config, "", c.command);
        EXPECT_EQ(built, "{\"command\":\"" + EscapeJsonText(c.posix) + "\"" + tail) << message;
        EXPECT_EQ(Field(built, "command"), c.posix);
        if (!c.windows.empty()) {
            EXPECT_EQ(Build(c.type, c.config, "", c.command, ShellDialect::Windows()),
                      "{\"command\":\"" + EscapeJsonText(c.windows) + "\"" + tail);
        }
    }
    // A root with a quote in it stays one word.
    const std::string odd = base + "/it's";
    // The root's single quote becomes '\'' inside the quotes, so the path stays one shell word.
    EXPECT_EQ(Field(BuildMcpToolArguments("RUN_COMMAND", "Command=ls", "", "", odd, message), "command"),
              "cd -- '" + base + "/it'\\''s' && ls");
}

TEST_F(McpToolArguments, CommandRulesAndTheSwitch) {
    // Parameters written into the path, for every wrapper kind of each form.
    const std::string inPath =
        "RUN_BATCH rejected: Path must contain only the batch file path. Put parameters in Arguments=...";
    // Parameters in the path are refused for .sh, .cmd, .BAT and .ps1 alike; .sh paths are not
    // tried in the Windows form.
    for (const char* path : {"Path=build.sh --all", "Path=tools/run.cmd --all", "Path=build.BAT x", "Path=run.ps1 -x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Build("RUN_BATCH", path), "");
        EXPECT_EQ(message, inPath);
        if (std::string_view(path).find(".sh") != std::string_view::npos) continue;
        EXPECT_EQ(Build("RUN_BATCH", path, "", "", ShellDialect::Windows()), "");
        EXPECT_EQ(message, inPath);
    }
    EXPECT_EQ(Build("RUN_BATCH", "Path=../x.sh"), "");
    EXPECT_EQ(message, "Batch path is outside allowed roots: ");

    // With the switch off, RUN_COMMAND is refused, and the two batch types give their own message.
    ws::GetAppSettings().ToolBridgeAllowCommandExec = 0;
    EXPECT_EQ(Build("RUN_COMMAND", "Command=ls"), "");
    EXPECT_EQ(message, "Command execution is disabled in ToolBridge settings.");
    for (const char* type : {"RUN_BATCH", "RUN_LOCAL_WRAPPER"}) {
        // Before any other check: the parameters in the path are not the reason.
        EXPECT_EQ(Build(type, "Path=build.sh --all"), "");
        EXPECT_EQ(message, "Batch execution is disabled in ToolBridge settings.");
    }
    // Reads do not depend on the switch, and the message is cleared.
    EXPECT_NE(Build("READ_FILE", "Path=src/main.c"), "");
    EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace mardotel::tool_bridge
