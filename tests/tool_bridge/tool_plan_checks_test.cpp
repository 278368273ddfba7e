/*
 * Tests the tool-plan validators against tables of replies and action configurations, where each
 * row gives the inputs, the expected pass or fail, and the exact message. The header check depends
 * on the active project's folder, so each case sets that folder before calling
 * ValidateToolPlanHeader. Action checks run once under the POSIX dialect and once under the
 * Windows dialect. Lane rules run on fixture projects under the lifecycle fixture's tmp folder,
 * after their wrappers, target file and reports are written. Every message starts as "stale", so a
 * passing check must overwrite it with the empty string.
 */
#include "tool_bridge/tool_plan_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/environment_scope.h"
#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using platform::ShellDialect;

// The fixed rejection sentence for a reply that claims it has no access. The phrase is matched in
// any letter case and anywhere in the reply, even inside a content block, as the "no access in
// file content" and "can't access" rows show.
constexpr const char* kNoAccess =
    "Tool plan rejected: the model claimed no access instead of returning a Mardotel tool plan.";

// The smallest reply that passes the header check outside V4. Other rows append lines to it.
const std::string kReady = "ToolPlanVersion=1\nPlanStatus=READY\nSummary=read it\n";

// Gives each test the lifecycle fixture's members, such as tmp and CreateLoaded, which the lane
// test uses. The class adds nothing of its own.
class ToolPlanChecks : public mardotel::testing::LifecycleTest {};

TEST_F(ToolPlanChecks, Header) {
    // Here v4 picks a project folder under Orvistan/V4, ok is the expected return value, and
    // message is the exact text expected back.
    struct Case {
        const char* name;
        std::string reply;
        bool v4;
        bool ok;
        std::string message;
    };
    // The version key is matched in any case, but the status key must be spelled exactly
    // (Plan_Status fails). The status value is loose ("Ready" passes). The version value is
    // trimmed, "1.0" is rejected, and only the first ToolPlanVersion line counts. A blocked plan
    // returns its Summary as the message, or a generic sentence if Summary is blank or missing.
    // ToolUsePolicyVersion=1 is required only in the V4 folder; elsewhere any value is ignored.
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
        // The V4 policy-version rule is keyed on the project folder path, so every case sets the
        // folder, even when it only wants to be outside V4.
        ws::ActiveProject().ProjectFolder = c.v4 ? "/work/Orvistan/V4/Main" : "/work/Other";
        // A preset value that a passing check must clear, proving that success writes an empty
        // message rather than leaving old text behind.
        std::string message = "stale";
        EXPECT_EQ(ValidateToolPlanHeader(c.reply, message), c.ok);
        EXPECT_EQ(message, c.message);
    }
}

// Each row is checked under both dialects. An empty expected message means the action passes under
// that dialect.
TEST_F(ToolPlanChecks, ActionsInBothShellForms) {
    // Expected when the command body reads as None, matched loosely: case, spaces, hyphens and
    // underscores are ignored, as " n o-n_e " shows. "Command=None" in the config passes here
    // because the config value is left to ValidateRunCommand.
    const std::string noneBlock = "Tool plan rejected: RUN_COMMAND contains None instead of a real command.";
    const std::string noCommand =
        "Tool plan rejected: RUN_COMMAND requires Command=... or a Command block; Path/Arguments are only valid for "
        "RUN_LOCAL_WRAPPER.";
    // Expected when the wrapper Path carries more than a path, such as a trailing "--fast".
    // Arguments belong in their own key.
    const std::string blank =
        "Tool plan rejected: RUN_LOCAL_WRAPPER Path must be only a relative wrapper path; put arguments in Arguments.";
    // Expected when the wrapper path is empty or names a file the dialect cannot run.
    const std::string notWrapper = "Tool plan rejected: RUN_LOCAL_WRAPPER must point to an existing project wrapper file.";
    struct Case {
        const char* type;
        std::string config;
        std::string command;
        std::string posixMessage;  // empty: passes
        std::string windowsMessage;
    };
    // Action types are matched loosely (run-command, RunLocalWrapper). The rows show that .cmd and
    // .BAT pass both dialects, .sh passes only POSIX, .ps1 passes only Windows, and .py passes
    // neither, with no file written by this test. Path checks apply only to RUN_LOCAL_WRAPPER, so
    // RUN_BATCH with arguments in its Path and READ_FILE with a None command both pass.
    const Case cases[] = {
        {"RUN_COMMAND", "", "None", noneBlock, noneBlock},
        {"run-command", "", " n o-n_e ", noneBlock, noneBlock},
        {"RUN_COMMAND", "Command=None", "", "", ""},  // left to the command check
        {"RUN_COMMAND", "Path=build.sh", "  ", noCommand, noCommand},
        {"RUN_COMMAND", "Command=make", "", "", ""},
        {"RUN_COMMAND", "", "make all", "", ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.cmd --fast", "", blank, blank},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.sh --fast", "", blank, blank},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.sh", "", "", notWrapper},
        {"RUN_LOCAL_WRAPPER", "Path= tools/run.sh ", "", "", notWrapper},
        {"RunLocalWrapper", "Path=tools/run.cmd", "", "", ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools\\run.BAT", "", "", ""},
        // No PowerShell along PATH here.
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.ps1", "", notWrapper, ""},
        {"RUN_LOCAL_WRAPPER", "Path=tools/run.py", "", notWrapper, notWrapper},
        {"RUN_LOCAL_WRAPPER", "", "", notWrapper, notWrapper},
        {"RUN_BATCH", "Path=tools/run.cmd --fast", "", "", ""},
        {"WRITE_FILE", "Path=a.txt", "", "", ""},
        {"READ_FILE", "", "None", "", ""},
    };
    // PATH is scoped for the loop. The .ps1 row expects no PowerShell to be found on it under
    // POSIX.
    mardotel::testing::EnvironmentScope path({"PATH"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.config);
        // The same message variable serves both calls, so the Windows expectation also proves the
        // second call overwrote the POSIX result.
        std::string message = "stale";
        EXPECT_EQ(ValidateToolAction(c.type, c.config, "", c.command, message, ShellDialect::Posix()),
                  c.posixMessage.empty());
        EXPECT_EQ(message, c.posixMessage);
        EXPECT_EQ(ValidateToolAction(c.type, c.config, "", c.command, message, ShellDialect::Windows()),
                  c.windowsMessage.empty());
        EXPECT_EQ(message, c.windowsMessage);
    }
    std::string message;
    // Leaving out the dialect must give the same result as the POSIX column of the run.sh row.
    EXPECT_TRUE(ValidateToolAction("RUN_LOCAL_WRAPPER", "Path=tools/run.sh", "", "", message));  // native: POSIX
}

// The lanes' action rules on fixture projects: wrappers that exist or not,
// and the V4 target met or not.
TEST_F(ToolPlanChecks, LaneActionRules) {
    CreateLoaded();
    // The Trevik and V4 rules are keyed on these folder paths. The "other" folder matches no lane,
    // so no lane rules apply to it.
    const std::string trevik = tmp / "Testproject/Trevik/Trevik";
    const std::string v4 = tmp / "Work/Orvistan/V4/Main";
    const std::string other = tmp / "Work/Other";
    using mardotel::testing::WriteRaw;
    // These wrappers exist so that "existing wrapper" rows find them, while gen.sh is never
    // written. run_smoke and Build-Baseline exist yet are still rejected by name, and
    // Build-Baseline is matched despite its case and hyphen.
    for (const char* wrapper : {"tools/smoke.sh", "tools/run_smoke.sh", "tools/Build-Baseline.sh"})
        WriteRaw(trevik + "/" + wrapper, "true\n");
    // other.cmd is written so that its rejection comes from the approved-wrapper rule, not from a
    // missing file.
    for (const char* wrapper : {"v4_promote_one_ready_overlay.cmd", "v4_acceptance_next_mcp.cmd",
                                "v4_ghidra_tool_inventory.cmd", "v4_ghidra_function_evidence.cmd",
                                "v4_tool_use_audit.cmd", "other.cmd"})
        WriteRaw(v4 + "/tools/" + wrapper, "true\n");
    const std::string target = ws::GetEvidenceFolder() + "/v4_next_target.cfg";
    // Paired with the overlay count in the recovery status that each row writes: a count of 2
    // meets ExpectedOverlayCount=2, and 1 does not.
    WriteRaw(target, "ExpectedOverlayCount=2\r\n");
    // Written once with zero differing bytes as part of the V4 fixture state; no row changes it.
    WriteRaw(v4 + "/reports/virud_v4_binary_compare.md", "Total differing bytes: 0");

    const std::string reject = "Tool plan rejected: ";
    const std::string onlyApproved = reject + "Orvistan V4 may only run approved wrappers: promotion, acceptance, "
                                              "Ghidra evidence, and tool-use audit.";
    struct Case {
        const char* name;
        std::string folder;
        bool targetMet;
        const char* type;
        std::string config;
        std::string message;  // empty: passes
    };
    // In Trevik, writing or appending a script extension inside a scripts folder at any depth is
    // rejected, matched in any case and with backslashes. Notes (.md) and a folder named myscripts
    // pass. In V4, RUN_COMMAND is rejected, and so are writes under tools, evidence or reports.
    // Each approved wrapper has its own argument rule, and a missing wrapper is named in the
    // message.
    const Case cases[] = {
        {"Trevik: existing wrapper", trevik, false, "RUN_LOCAL_WRAPPER", "Path=tools/smoke.sh", ""},
        {"Trevik: generated wrapper", trevik, false, "RUN_LOCAL_WRAPPER", "Path=tools/gen.sh",
         reject + "Trevik RUN_LOCAL_WRAPPER must use an existing project wrapper, not a generated wrapper."},
        {"Trevik: run_smoke", trevik, false, "RUN_LOCAL_WRAPPER", "Path=tools/run_smoke.sh",
         reject + "Trevik must use the existing CMake/build smoke surface, not generated build_baseline/run_smoke "
                  "wrappers."},
        {"Trevik: build baseline, loosely", trevik, false, "RUN_LOCAL_WRAPPER", "Path=tools/Build-Baseline.sh",
         reject + "Trevik must use the existing CMake/build smoke surface, not generated build_baseline/run_smoke "
                  "wrappers."},
        {"Trevik: script under scripts", trevik, false, "WRITE_FILE", "Path=scripts/build.cmd",
         reject + "Trevik may not generate ad-hoc build wrapper scripts."},
        {"Trevik: nested scripts, backslash", trevik, false, "APPEND_FILE", "Path=tools\\Scripts\\x.PS1",
         reject + "Trevik may not generate ad-hoc build wrapper scripts."},
        {"Trevik: a note under scripts", trevik, false, "WRITE_FILE", "Path=scripts/notes.md", ""},
        {"Trevik: myscripts is not scripts", trevik, false, "WRITE_FILE", "Path=myscripts/x.bat", ""},
        {"other project: missing wrapper", other, false, "RUN_LOCAL_WRAPPER", "Path=tools/gen.sh", ""},
        {"other project: command", other, false, "RUN_COMMAND", "Command=make", ""},
        {"V4: missing wrapper", v4, false, "RUN_LOCAL_WRAPPER", "Path=tools/gone.cmd",
         reject + "RUN_LOCAL_WRAPPER path does not exist: tools/gone.cmd"},
        {"V4: command", v4, false, "RUN_COMMAND", "Command=make",
         reject + "Orvistan V4 may not use RUN_COMMAND; use approved RUN_LOCAL_WRAPPER actions only."},
        {"V4: write under tools", v4, false, "WRITE_FILE", "Path=Tools\\helper.cmd",
         reject + "V4 execution may not generate ad-hoc helper scripts under tools."},
        {"V4: write evidence", v4, false, "APPEND_FILE", "Path=.mardotel/50_Evidence/x.cfg",
         reject + "V4 target evidence is supervisor-owned and may not be overwritten by the model."},
        {"V4: write a report", v4, false, "WRITE_FILE", "Path=reports/status.md",
         reject + "V4 report files must be generated by approved verification wrappers, not model-authored text."},
        {"V4: write elsewhere", v4, false, "WRITE_FILE", "Path=overlays/virud_v4_overlays.json", ""},
        {"V4: promote", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_promote_one_ready_overlay.cmd\nArguments=--limit 1", ""},
        {"V4: promote, no arguments", v4, false, "RUN_LOCAL_WRAPPER", "Path=tools/v4_promote_one_ready_overlay.cmd",
         ""},
        {"V4: promote two", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_promote_one_ready_overlay.cmd\nArguments=--limit 2",
         reject + "V4 promotion wrapper only accepts no arguments or --limit 1."},
        {"V4: promote with target met", v4, true, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_promote_one_ready_overlay.cmd",
         reject + "V4 target is already satisfied; run acceptance-only evidence instead of promoting another "
                  "overlay."},
        {"V4: acceptance", v4, true, "RUN_LOCAL_WRAPPER", "Path=tools/v4_acceptance_next_mcp.cmd\nArguments=", ""},
        {"V4: acceptance with arguments", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_acceptance_next_mcp.cmd\nArguments=136",
         reject + "V4 acceptance wrapper must run with no arguments; it reads v4_next_target.cfg."},
        {"V4: inventory with arguments", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_ghidra_tool_inventory.cmd\nArguments=--all",
         reject + "V4 Ghidra inventory wrapper must run with no arguments."},
        {"V4: function evidence bare", v4, false, "RUN_LOCAL_WRAPPER", "Path=tools/v4_ghidra_function_evidence.cmd",
         reject + "V4 Ghidra function evidence wrapper requires --address 0x... or --auto."},
        {"V4: function evidence auto", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_ghidra_function_evidence.cmd\nArguments=--auto", ""},
        {"V4: function evidence with a count", v4, false, "RUN_LOCAL_WRAPPER",
         "Path=tools/v4_ghidra_function_evidence.cmd\nArguments=--auto --count 3",
         reject + "V4 promotion wrapper does not accept Count arguments; use --limit 1 or no arguments."},
        {"V4: audit bare", v4, false, "RUN_LOCAL_WRAPPER", "Path=tools/v4_tool_use_audit.cmd",
         reject + "V4 tool-use audit wrapper requires cycle/audit arguments."},
        {"V4: unapproved wrapper", v4, false, "RUN_LOCAL_WRAPPER", "Path=tools/other.cmd", onlyApproved},
        {"V4: batch is no wrapper", v4, false, "RUN_BATCH", "Path=tools/other.cmd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ProjectFolder = c.folder;
        // Rewritten on every row so each row sets targetMet on its own. "V4 overlay count: 2"
        // meets the target written above.
        WriteRaw(v4 + "/reports/virud_v4_recovery_status.md", c.targetMet ? "V4 overlay count: 2" : "V4 overlay count: 1");
        // Trevik wrappers are shell scripts here, the V4 ones the project's own .cmd files.
        const ShellDialect& dialect = c.folder == v4 ? ShellDialect::Windows() : ShellDialect::Posix();
        std::string message = "stale";
        // The command is always empty here, so every rule is driven by the type, the config text
        // and the project folder.
        EXPECT_EQ(ValidateToolAction(c.type, c.config, "", "", message, dialect), c.message.empty());
        EXPECT_EQ(message, c.message);
    }
}

// The rows show that None is matched loosely, Pwsh in any case, and cmd.exe /C and cd /D are
// rejected while a plain cd passes. Any text holding "<<" or ">>", even a shell append redirect
// such as "2>>", counts as a leftover block marker.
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
        // An empty expected message means the command must pass.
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
    // Writes and appends count as mutations under either type spelling. RUN_BATCH and
    // RUN_LOCAL_WRAPPER count when the path names promote or mutate, in any case. RUN_COMMAND and
    // READ_FILE rows with such paths do not count.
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
