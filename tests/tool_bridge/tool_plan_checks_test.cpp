#include "tool_bridge/tool_plan_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/lifecycle_fixture.h"
#include "workspace/project_record.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using platform::ShellDialect;

constexpr const char* kNoAccess =
    "Tool plan rejected: the model claimed no access instead of returning a Mardotel tool plan.";

const std::string kReady = "ToolPlanVersion=1\nPlanStatus=READY\nSummary=read it\n";

class ToolPlanChecks : public mardotel::testing::LifecycleTest {};

TEST_F(ToolPlanChecks, Header) {
    struct Case {
        const char* name;
        std::string reply;
        bool v4;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"ready", kReady, false, true, ""},
        {"key in any case, status loosely", "toolplanversion=1\nPlanStatus=Ready", false, true, ""},
        {"no access in file content", kReady + "<<Action_000001_Content\nusers have No Access here\n>>", false, false,
         kNoAccess},
        {"cannot access", "I cannot access files.", false, false, kNoAccess},
        {"can't access", kReady + "CAN'T ACCESS", false, false, kNoAccess},
        {"version 1.0", "ToolPlanVersion=1.0\nPlanStatus=READY", false, false,
         "Tool plan did not include ToolPlanVersion=1."},
        {"version value trimmed", "ToolPlanVersion= 1 \nPlanStatus=READY", false, true, ""},
        {"first line wins", "ToolPlanVersion=2\nToolPlanVersion=1\nPlanStatus=READY", false, false,
         "Tool plan did not include ToolPlanVersion=1."},
        {"no version", "PlanStatus=READY", false, false, "Tool plan did not include ToolPlanVersion=1."},
        {"blocked with summary", "ToolPlanVersion=1\nPlanStatus=blocked\nSummary=GHIDRA_UNAVAILABLE", false, false,
         "GHIDRA_UNAVAILABLE"},
        {"blocked, blank summary", "ToolPlanVersion=1\nPlanStatus=BLOCKED\nSummary=  ", false, false,
         "Tool plan is blocked."},
        {"the status key is not loose", "ToolPlanVersion=1\nPlan_Status=BLOCKED", false, false,
         "Tool plan did not include PlanStatus=READY."},
        {"blocked, no summary line", "ToolPlanVersion=1\nPlanStatus=BLOCKED", false, false, "Tool plan is blocked."},
        {"no status", "ToolPlanVersion=1", false, false, "Tool plan did not include PlanStatus=READY."},
        {"V4 needs the policy version", kReady, true, false,
         "Tool plan did not include ToolUsePolicyVersion=1 for Orvistan V4."},
        {"V4 with the policy version", kReady + "ToolUsePolicyVersion=1", true, true, ""},
        {"policy version elsewhere ignored", kReady + "ToolUsePolicyVersion=7", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ProjectFolder = c.v4 ? "/work/Orvistan/V4/Main" : "/work/Other";
        std::string message = "stale";
        EXPECT_EQ(ValidateToolPlanHeader(c.reply, message), c.ok);
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(ToolPlanChecks, ActionsInBothShellForms) {
    const std::string noneBlock = "Tool plan rejected: RUN_COMMAND contains None instead of a real command.";
    const std::string noCommand =
        "Tool plan rejected: RUN_COMMAND requires Command=... or a Command block; Path/Arguments are only valid for "
        "RUN_LOCAL_WRAPPER.";
    const std::string blank =
        "Tool plan rejected: RUN_LOCAL_WRAPPER Path must be only a relative wrapper path; put arguments in Arguments.";
    const std::string notWrapper = "Tool plan rejected: RUN_LOCAL_WRAPPER must point to an existing project wrapper file.";
    struct Case {
        const char* type;
        std::string config;
        std::string command;
        std::string posixMessage;  // empty: passes
        std::string windowsMessage;
    };
    const Case cases[] = {
        {"RUN_COMMAND", "", "None", noneBlock, noneBlock},
        {"run-command", "", " n o-n_e ", noneBlock, noneBlock},
        {"RUN_COMMAND", "Command=None", "", "", ""},  // left to the command check
        {"RUN_COMMAND", "Path=build.sh", "  ", noCommand, noCommand},
        {"RUN_COMMAND", "Command=make", "", "", ""},
        {"RUN_COMMAND", "", "make all", "", ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.cmd --fast", "", blank, blank},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.sh", "", "", notWrapper},
        {"RUN_LOCAL_WRAPPER", "Path= tools/run.sh ", "", "", notWrapper},
        {"RunLocalWrapper", "Path=tools/run.cmd", "", notWrapper, ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools\\run.BAT", "", notWrapper, ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.ps1", "", notWrapper, ""},
        {"RUN_LOCAL_WRAPPER", "", "", notWrapper, notWrapper},
        {"RUN_BATCH", "Path=tools/run.cmd --fast", "", "", ""},
        {"WRITE_FILE", "Path=a.txt", "", "", ""},
        {"READ_FILE", "", "None", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.config);
        std::string message = "stale";
        EXPECT_EQ(ValidateToolAction(c.type, c.config, "", c.command, message, ShellDialect::Posix()),
                  c.posixMessage.empty());
        EXPECT_EQ(message, c.posixMessage);
        EXPECT_EQ(ValidateToolAction(c.type, c.config, "", c.command, message, ShellDialect::Windows()),
                  c.windowsMessage.empty());
        EXPECT_EQ(message, c.windowsMessage);
    }
    std::string message;
    EXPECT_TRUE(ValidateToolAction("RUN_LOCAL_WRAPPER", "Path=tools/run.sh", "", "", message));  // native: POSIX
}

TEST(ToolPlanCommandCheck, FixedSentences) {
    struct Case {
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {"make test", ""},
        {"None", "RUN_COMMAND rejected: command text is None."},
        {" no_ne ", "RUN_COMMAND rejected: command text is None."},
        {"Pwsh -File x.ps1",
         "RUN_COMMAND rejected: pwsh.exe is not available in the MCP command environment. Use powershell.exe or "
         "RUN_BATCH."},
        {"cmd.exe /C dir", "RUN_COMMAND rejected: nested cmd.exe /c is unsafe. Use the command body only or RUN_BATCH."},
        {"cd /D sub", "RUN_COMMAND rejected: Mardotel already sets the working directory. Do not include cd /d."},
        {"make 2>> log.txt", "RUN_COMMAND rejected: command text still contains ToolPlan block markers."},
        {"cat <<EOF", "RUN_COMMAND rejected: command text still contains ToolPlan block markers."},
        {"cd sub && make", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string message = "stale";
        EXPECT_EQ(ValidateRunCommand(c.command, message), *c.message == '\0');
        EXPECT_EQ(message, c.message);
    }
}

TEST(ToolPlanMutation, WritesAndPromotingScripts) {
    struct Case {
        const char* type;
        const char* config;
        bool mutation;
    };
    const Case cases[] = {
        {"WRITE_FILE", "", true},
        {"append-file", "", true},
        {"RUN_BATCH", "Path=tools\\promote_all.cmd", true},
        {"RUN_LOCAL_WRAPPER", "Path=tools/Mutate.sh", true},
        {"RUN_LOCAL_WRAPPER", "Path=tools/check.sh", false},
        {"RUN_COMMAND", "Path=promote.sh", false},
        {"READ_FILE", "Path=promote.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IsMutationAction(c.type, c.config), c.mutation);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
