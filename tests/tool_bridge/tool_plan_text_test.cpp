/*
 * Tests the text helpers that pull tool-plan pieces out of a reply: block names, block bodies,
 * action counts, inline content and the action type. Counting reads the app setting
 * ToolBridgeMaxActionsPerPlan, so that test initialises the settings first and restores them at
 * the end.
 */
#include "tool_bridge/tool_plan_text.h"

#include <gtest/gtest.h>

#include <string>

#include "workspace/app_settings.h"
#include "workspace/settings_file.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;

TEST(ToolPlanText, BlockNames) {
    // The number is zero-padded to six digits. Wider numbers are kept whole, so 1234567 gives
    // Action_1234567_Command.
    EXPECT_EQ(GetActionBlockName(1, "Config"), "Action_000001_Config");
    EXPECT_EQ(GetActionBlockName(42, "Content"), "Action_000042_Content");
    EXPECT_EQ(GetActionBlockName(1234567, "Command"), "Action_1234567_Command");
}

TEST(ToolPlanText, CutsBlocks) {
    struct Case {
        const char* name;
        std::string reply;
        std::string block;
        std::string body;
    };
    // A body ends at a line starting with ">>" or "<<Action_", or at the end of the text, and the
    // rest of the opening line is ignored. The first line after the opening is always taken, so a
    // ">>" there becomes body text. CRs are removed everywhere, so "a\rb" becomes "ab", and end
    // markers such as <<EndContent>> are stripped.
    const Case cases[] = {
        {"closed by >>", "<<Action_000001_Config\r\nActionType=READ_FILE\r\nPath=a.txt\r\n>>\r\n",
         "Action_000001_Config", "ActionType=READ_FILE\nPath=a.txt"},
        {"opening line with >> read alike", "<<Action_000001_Config>>\nPath=a\n>>", "Action_000001_Config", "Path=a"},
        {"opening mid-line, rest of line ignored", "text <<Action_000001_Config junk\nPath=a\n>>",
         "Action_000001_Config", "Path=a"},
        {"ended by the next action", "<<Action_000001_Config\nPath=a\n<<Action_000002_Config\nPath=b\n>>",
         "Action_000001_Config", "Path=a"},
        {"runs to the end", "<<Action_000001_Content\nline 1\nline 2", "Action_000001_Content", "line 1\nline 2"},
        {"opening line then >> at once is not empty", "<<Action_000001_Content\n>>\nbody\n>>\n",
         "Action_000001_Content", ">>\nbody"},
        {"content line starting >> ends it early", "<<Action_000001_Content\nint x;\n>> y\nmore\n>>",
         "Action_000001_Content", "int x;"},
        {"content line starting <<Action_ ends it", "<<Action_000001_Content\na\n<<Action_x\nb\n>>",
         "Action_000001_Content", "a"},
        {"end markers removed", "<<Action_000001_Content\nhello\n<<EndContent>>\nworld<<EndCommand>>\n>>",
         "Action_000001_Content", "hello\nworld"},
        {"config end marker", "<<Action_000001_Config\nPath=a<<EndConfig>>\n<<EndConfig>>\n>>", "Action_000001_Config",
         "Path=a"},
        {"no line after the opening", "<<Action_000001_Config", "Action_000001_Config", ""},
        {"missing", "Path=a", "Action_000001_Config", ""},
        {"CRs dropped everywhere", "<<Action_000001_Content\r\na\rb\r\n>>", "Action_000001_Content", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractToolPlanBlock(c.reply, c.block), c.body);
    }
}

// Builds one closed Config block for action n, in the form the count test expects.
std::string Config(int n, const std::string& lines) {
    return "<<" + GetActionBlockName(n, "Config") + "\n" + lines + "\n>>\n";
}

TEST(ToolPlanText, CountsConsecutiveConfigurationsUpToTheSetting) {
    ws::InitAppSettings();
    // Counting stops at the first missing number: blocks 1, 2 and 4 give 2. An ActionCount line is
    // ignored in favour of the blocks actually present, and a blank config at 1 gives 0.
    const std::string gap = Config(1, "Path=a") + Config(2, "Path=b") + Config(4, "Path=d");
    EXPECT_EQ(CountToolPlanActions(gap), 2);
    EXPECT_EQ(CountToolPlanActions("ActionCount=7\n" + Config(1, "a") + Config(2, "b") + Config(3, "c")), 3);
    EXPECT_EQ(CountToolPlanActions(Config(1, "  ") + Config(2, "b")), 0);
    EXPECT_EQ(CountToolPlanActions("ActionCount=1\nno blocks"), 0);
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += Config(i, "Path=" + std::to_string(i));
    // With 30 blocks present, the result is capped by the setting: 24 gives 24 and 5 gives 5.
    ws::GetAppSettings().ToolBridgeMaxActionsPerPlan = 24;
    EXPECT_EQ(CountToolPlanActions(thirty), 24);
    ws::GetAppSettings().ToolBridgeMaxActionsPerPlan = 5;
    EXPECT_EQ(CountToolPlanActions(thirty), 5);
    // Restores the default settings so later tests do not see the cap of 5.
    ws::InitAppSettings();
}

TEST(ToolPlanText, InlineContentAndType) {
    // Content= must open a line but may be in any case. Its value runs to the end of the text with
    // CRs removed.
    EXPECT_EQ(ExtractInlineContent("ActionType=WRITE_FILE\nContent="), "");
    EXPECT_EQ(ExtractInlineContent("ActionType=WRITE_FILE\r\nContent=abc\r\nline 2\r\nline 3"), "abc\nline 2\nline 3");
    EXPECT_EQ(ExtractInlineContent("content=x"), "x");
    EXPECT_EQ(ExtractInlineContent("Path=a\nCONTENT=y"), "y");
    EXPECT_EQ(ExtractInlineContent("Path=a\n  Content=indented"), "");  // at a line start only
    EXPECT_EQ(ExtractInlineContent("Path=a"), "");
    // ActionType is preferred and its value is returned as written. A blank ActionType falls back
    // to Type.
    EXPECT_EQ(GetToolActionType("Type=READ_FILE\nPath=a"), "READ_FILE");
    EXPECT_EQ(GetToolActionType("ActionType= \nType=READ_FILE"), "READ_FILE");
    EXPECT_EQ(GetToolActionType("ActionType=write-file\nType=READ_FILE"), "write-file");
}

}  // namespace
}  // namespace mardotel::tool_bridge
