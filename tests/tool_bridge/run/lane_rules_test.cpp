/*
 * Tests ValidateToolPlanForLane, which checks a plan's raw text against rules chosen by the active
 * project and the task words in the summary. It returns true with an empty message, or false with
 * the first failing rule's "Tool plan rejected:" message. Each case sets the project folder and
 * rewrites the recovery-status report, so only that report decides whether the V4 target is met.
 */
#include "tool_bridge/run/lane_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::WriteRaw;

class LaneRules : public mardotel::testing::LifecycleTest {};

// The plan rules on fixture projects; the first failing rule wins.
TEST_F(LaneRules, PlanRulesByProjectAndWorkOrder) {
    CreateLoaded();
    const std::string trevik = tmp / "Testproject/Trevik/Trevik";
    const std::string v4 = tmp / "Work/Orvistan/V4/Main";
    const std::string other = tmp / "Work/Other";
    // The expected count is 2 and the V4 compare report shows no differing bytes, so an overlay
    // count of 2 in the status report meets the target and 1 does not.
    WriteRaw(ws::GetEvidenceFolder() + "/v4_next_target.cfg", "ExpectedOverlayCount=2\r\n");
    WriteRaw(v4 + "/reports/virud_v4_binary_compare.md", "Total differing bytes: 0");
    WriteRaw(other + "/reports/virud_v4_binary_compare.md", "Total differing bytes: 0");

    const std::string reject = "Tool plan rejected: ";
    const std::string audit = "Write docs/cli_audit_matrix.md";
    // The smallest plan that passes the audit rules. It names the matrix, has a WRITE_FILE and a
    // RUN_COMMAND, and writes the smoke log by running the existing build\trevikc.exe.
    const std::string goodAudit =
        "Path=docs/cli_audit_matrix.md\nActionType=WRITE_FILE\nActionType=RUN_COMMAND\n"
        "Command=build\\trevikc.exe --help > tests\\out\\cli_smoke_logs.txt\n";
    const std::string overlay = "Draw an overlay window";
    const std::string promotionPlan = "ActionType=RUN_LOCAL_WRAPPER\nPath=tools/v4_promote_one_ready_overlay.cmd";
    const std::string ghidra = "tools/v4_ghidra_tool_inventory.cmd tools/v4_ghidra_function_evidence.cmd";
    struct Case {
        const char* name;
        std::string folder;
        bool targetMet;
        std::string summary;
        std::string plan;
        std::string message;  // empty: passes
    };
    // Several rules can be read from these cases. NeedGhidra is matched ignoring case and spaces
    // ("Y E S", "no"). The audit accepts backslash paths, and APPEND_FILE counts as a write. A
    // promotion wrapper that is only read does not count as run. Generic hash or verify_artifacts
    // steps fail in any project unless the V4 acceptance wrapper is also planned.
    const Case cases[] = {
        {"plain plan elsewhere", other, false, "fix a bug", "ActionType=WRITE_FILE", ""},
        {"V4: NeedGhidra missing", v4, false, "", "PromotionLane=NONE",
         reject + "Orvistan V4 requires NeedGhidra=YES or NO."},
        {"V4: repair lane without Ghidra", v4, false, "", "NeedGhidra=no\nPromotionLane=Ghidra_Repair",
         reject + "repair and large-function lanes require NeedGhidra=YES."},
        {"V4: Ghidra without its wrappers", v4, false, "", "NeedGhidra=YES\n" + promotionPlan,
         reject + "NeedGhidra=YES requires Ghidra inventory and per-function evidence wrappers."},
        {"V4: Ghidra with its wrappers", v4, false, "", "NeedGhidra=Y E S\nPromotionLane=LargeVerified\n" + ghidra, ""},
        {"Trevik audit: no matrix", trevik, false, "Audit CLI capability gaps", "WRITE_FILE",
         reject + "Trevik audit must produce docs/cli_audit_matrix.md."},
        {"Trevik audit: no smoke log", trevik, false, audit, "docs\\cli_audit_matrix.md",
         reject + "Trevik audit must produce tests/out/cli_smoke_logs.txt."},
        {"Trevik audit: no write", trevik, false, audit, "docs/cli_audit_matrix.md tests/out/cli_smoke_logs.txt",
         reject + "Trevik audit must include write actions for required artifacts."},
        {"Trevik audit: no command", trevik, false, audit,
         "docs/cli_audit_matrix.md tests/out/cli_smoke_logs.txt APPEND_FILE",
         reject + "Trevik audit must run verification commands."},
        {"Trevik audit: invented binary", trevik, false, audit, goodAudit + "trevik_cli.exe",
         reject + "Trevik audit must use the existing build\\trevikc.exe target, not invented CLI/debug binaries."},
        {"Trevik audit: debug build", trevik, false, audit, goodAudit + "build/Debug/trevikc",
         reject + "Trevik audit must use the existing build\\trevikc.exe target, not invented CLI/debug binaries."},
        {"Trevik audit: good plan", trevik, false, audit, goodAudit, ""},
        {"Trevik audit: writes src", trevik, false, audit, goodAudit + "Path=src\\cli.c",
         reject + "Trevik audit cycles may not modify source files."},
        {"Trevik, no audit task", trevik, false, "fix the parser", "Path=src/cli.c", ""},
        {"overlay task touching no overlays", other, false, overlay, "ActionType=WRITE_FILE\nPath=ui/window.c",
         reject + "overlay promotion work must touch overlays\\virud_v4_overlays.json, use the V4 promotion wrapper, "
                  "or return BLOCKED."},
        {"overlay task in V4, target met", v4, true, overlay, "NeedGhidra=NO\nActionType=WRITE_FILE\nPath=ui/window.c",
         ""},
        {"overlay task in V4, target unmet", v4, false, overlay,
         "NeedGhidra=NO\nActionType=WRITE_FILE\nPath=ui/window.c",
         reject + "overlay promotion work must touch overlays\\virud_v4_overlays.json, use the V4 promotion wrapper, "
                  "or return BLOCKED."},
        {"overlay task, wrapper named but not run", other, false, overlay,
         "ActionType=READ_FILE\nPath=tools/v4_promote_one_ready_overlay.cmd",
         reject + "overlay promotion requires a concrete file edit, the V4 promotion wrapper, or a BLOCKED plan."},
        {"overlay task, wrapper run", other, false, overlay, promotionPlan, ""},
        {"overlay task, acceptance with arguments", other, false, overlay,
         promotionPlan + "\nPath=tools\\v4_acceptance.cmd 136",
         reject + "RUN_BATCH Path must not include arguments; use Arguments=136 for tools\\v4_acceptance.cmd."},
        {"acceptance task without the wrapper", other, false, "Run the acceptance wrapper", "ActionType=READ_FILE",
         reject + "required V4 acceptance wrapper was not planned."},
        {"acceptance task with it", other, false, "Run the acceptance wrapper", "Path=tools/v4_acceptance.cmd", ""},
        {"generic hashes anywhere", other, false, "fix a bug", "Command=Get-FileHash a.txt",
         reject + "generic artifact/hash verification is not valid progress for this work order."},
        {"verify artifacts anywhere", trevik, false, "fix a bug", "Path=tools/verify_artifacts.ps1",
         reject + "generic artifact/hash verification is not valid progress for this work order."},
        {"verify artifacts with acceptance", other, false, "fix a bug",
         "Path=tools/verify_artifacts.ps1\nPath=tools/v4_acceptance.cmd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ProjectFolder = c.folder;
        // The status report is rewritten for every case, so a met target from one case never
        // carries into the next.
        WriteRaw(c.folder + "/reports/virud_v4_recovery_status.md",
                 c.targetMet ? "V4 overlay count: 2" : "V4 overlay count: 1");
        cycle::WorkOrder order;
        order.Objective = "objective";
        // Starting with "stale" shows that the message is cleared when a plan passes.
        std::string message = "stale";
        EXPECT_EQ(ValidateToolPlanForLane(order, c.summary, c.plan, message), c.message.empty());
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
