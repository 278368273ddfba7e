/*
 * Holds the project-specific rules applied to a model's tool plan, and fixed action sequences run
 * through the same argument builder and runner as a model's plan. ValidateToolPlanForLane applies
 * each lane check in a fixed order to the ASCII upper-cased plan text. It stops at the first
 * rejection and leaves that sentence in message. RunTrevikAuditFallback and RunOrvistanV4FixedRun
 * build their action configs themselves and run them through RunFixedAction, which writes into the
 * caller's four logs. Lane tests read the process-wide project record on each call.
 */
#include "tool_bridge/run/lane_rules.h"

#include <initializer_list>

#include "base/text.h"
#include "tool_bridge/project_lanes.h"
#include "tool_bridge/run/lane_tasks.h"
#include "tool_bridge/run/mcp_tool_arguments.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "workspace/cfg_format.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

// The tool folders of the fixed runs, apart from the model's passes 1..4.
constexpr int kFixedRunPass = 9;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Callers pass the upper-cased reply with upper-case parts, which makes these tests ignore ASCII
// case.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (Contains(text, part)) return true;
    return false;
}

bool Reject(std::string& message, std::string_view text) {
    message = text;
    return false;
}

// Adds CR LF only between entries, so an empty log gets no leading line break.
void AddLine(std::string& log, std::string_view line) {
    if (!log.empty()) log += "\r\n";
    log += line;
}

// One fixed action through the same arguments and runner as a model's. On a
// failure the errors log keeps what the runner wrote, else its message.
bool RunFixedAction(int action, std::string_view type, std::string_view config, std::string_view content,
                    std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                    std::string& errorsLog) {
    std::string message;
    const std::string json =
        BuildMcpToolArguments(type, config, content, "", ws::ActiveProject().ProjectFolder.str(), message);
    // An empty JSON means the arguments could not be built. The builder's message then replaces
    // the errors log and the runner is never called.
    if (json.empty()) {
        errorsLog = message;
        return false;
    }
    if (RunMcpToolAction(kFixedRunPass, action, type, json, commandsLog, fileChangesLog, artifactsLog, errorsLog,
                         message))
        return true;
    // Errors the runner wrote are kept; only a blank errors log takes the runner's message.
    if (ws::IsBlank(errorsLog)) errorsLog = message;
    return false;
}

bool CheckOrvistanV4Plan(std::string_view reply, std::string_view upper, std::string& message) {
    // Values are read from the reply as written and normalised before comparison. A missing
    // NeedGhidra reads as empty and is rejected below.
    const std::string need = ws::NormalizeMatchKey(ws::GetCfgValue(reply, "NeedGhidra", ""));
    const std::string lane = ws::NormalizeMatchKey(ws::GetCfgValue(reply, "PromotionLane", ""));
    if (need != "YES" && need != "NO")
        return Reject(message, "Tool plan rejected: Orvistan V4 requires NeedGhidra=YES or NO.");
    const bool repairLane =
        lane == "GHIDRAREPAIR" || lane == "BRANCHREPAIR" || lane == "DATAXREFREPAIR" || lane == "LARGEVERIFIED";
    // Example: PromotionLane=BRANCHREPAIR with NeedGhidra=NO is rejected here, although NO alone
    // passed the test above.
    if (repairLane && need != "YES")
        return Reject(message, "Tool plan rejected: repair and large-function lanes require NeedGhidra=YES.");
    // Saying YES obliges the plan to name both Ghidra wrappers; if either is missing, the plan is
    // rejected.
    if (need == "YES" &&
        (!Contains(upper, "V4_GHIDRA_TOOL_INVENTORY.CMD") || !Contains(upper, "V4_GHIDRA_FUNCTION_EVIDENCE.CMD")))
        return Reject(message, "Tool plan rejected: NeedGhidra=YES requires Ghidra inventory and per-function "
                               "evidence wrappers.");
    return true;
}

bool CheckTrevikAuditPlan(std::string_view upper, std::string& message) {
    // Paths are accepted with either separator. The tests run in order, so the first unmet
    // requirement is the one reported.
    if (!ContainsAny(upper, {"DOCS/CLI_AUDIT_MATRIX.MD", "DOCS\\CLI_AUDIT_MATRIX.MD"}))
        return Reject(message, "Tool plan rejected: Trevik audit must produce docs/cli_audit_matrix.md.");
    if (!ContainsAny(upper, {"TESTS/OUT/CLI_SMOKE_LOGS.TXT", "TESTS\\OUT\\CLI_SMOKE_LOGS.TXT"}))
        return Reject(message, "Tool plan rejected: Trevik audit must produce tests/out/cli_smoke_logs.txt.");
    if (!ContainsAny(upper, {"WRITE_FILE", "APPEND_FILE"}))
        return Reject(message, "Tool plan rejected: Trevik audit must include write actions for required artifacts.");
    if (!Contains(upper, "RUN_COMMAND"))
        return Reject(message, "Tool plan rejected: Trevik audit must run verification commands.");
    // A mention of any of these names anywhere in the plan rejects it.
    if (ContainsAny(upper, {"TREVIK_CLI", "BUILD\\DEBUG", "BUILD/DEBUG"}))
        return Reject(message, "Tool plan rejected: Trevik audit must use the existing build\\trevikc.exe target, "
                               "not invented CLI/debug binaries.");
    if (ContainsAny(upper, {"PATH=SRC/", "PATH=SRC\\"}))
        return Reject(message, "Tool plan rejected: Trevik audit cycles may not modify source files.");
    return true;
}

bool CheckPromotionPlan(std::string_view upper, std::string& message) {
    if (!ContainsAny(upper, {"VIRUD_V4_OVERLAYS.JSON", "V4_PROMOTE_ONE_READY_OVERLAY.CMD"}))
        return Reject(message, "Tool plan rejected: overlay promotion work must touch overlays\\virud_v4_overlays.json, "
                               "use the V4 promotion wrapper, or return BLOCKED.");
    // Progress needs either a file write, or a run of the promotion wrapper through RUN_BATCH or
    // RUN_LOCAL_WRAPPER. Naming the wrapper without one of those action types is not enough.
    const bool writes = ContainsAny(upper, {"WRITE_FILE", "APPEND_FILE"});
    const bool runsWrapper =
        Contains(upper, "V4_PROMOTE_ONE_READY_OVERLAY.CMD") && ContainsAny(upper, {"RUN_BATCH", "RUN_LOCAL_WRAPPER"});
    if (!writes && !runsWrapper)
        return Reject(message, "Tool plan rejected: overlay promotion requires a concrete file edit, the V4 promotion "
                               "wrapper, or a BLOCKED plan.");
    // The trailing space catches arguments written after the wrapper's path.
    if (Contains(upper, "V4_ACCEPTANCE.CMD "))
        return Reject(message, "Tool plan rejected: RUN_BATCH Path must not include arguments; use Arguments=136 for "
                               "tools\\v4_acceptance.cmd.");
    return true;
}

}  // namespace

bool ValidateToolPlanForLane(const cycle::WorkOrder& order, std::string_view extraText, std::string_view reply,
                             std::string& message) {
    // Cleared first, so an accepted plan leaves message empty.
    message.clear();
    const std::string upper = ws::UpperAscii(reply);
    // Applies to every plan while the Orvistan V4 project is loaded, whatever the work order.
    if (IsOrvistanV4Project() && !CheckOrvistanV4Plan(reply, upper, message)) return false;
    if (IsTrevikCliAuditTask(order, extraText) && !CheckTrevikAuditPlan(upper, message)) return false;
    // Promotion rules apply only while the target is unmet. Once the reports show it reached, a
    // plan need not promote.
    if (IsOrvistanPromotionTask(order, extraText) && !IsOrvistanV4TargetSatisfied() &&
        !CheckPromotionPlan(upper, message))
        return false;
    if (IsOrvistanAcceptanceTask(order, extraText) && !Contains(upper, "V4_ACCEPTANCE"))
        return Reject(message, "Tool plan rejected: required V4 acceptance wrapper was not planned.");
    // Applies in every lane: a plan naming VERIFY_ARTIFACTS or Get-FileHash passes only if it also
    // names the V4 acceptance wrapper.
    if (ContainsAny(upper, {"VERIFY_ARTIFACTS", "GET-FILEHASH"}) && !Contains(upper, "V4_ACCEPTANCE"))
        return Reject(message, "Tool plan rejected: generic artifact/hash verification is not valid progress for "
                               "this work order.");
    return true;
}

bool RunTrevikAuditFallback(std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                            std::string& errorsLog) {
    // Cleared so that errors seen after this call come only from these steps.
    errorsLog.clear();
    const std::string matrix =
        "# Trevik CLI Audit Matrix\r\n\r\n"
        "Generated by Mardotel Trevik acceptance fallback after LM Studio returned a structurally invalid "
        "ToolPlan.\r\n\r\n"
        "| Area | Required Evidence | Status | Notes |\r\n"
        "| --- | --- | --- | --- |\r\n"
        "| CLI parser | src/driver/cli.c option surface | CAPTURED | Audit cycle records CLI evidence without "
        "modifying src. |\r\n"
        "| Options structure | trv_build_options_t mapping | PENDING_REVIEW | Matrix artifact created for follow-up "
        "field-by-field review. |\r\n"
        "| Compiler pipeline | src/driver/compiler.c stage wiring | PENDING_REVIEW | Pipeline audit remains "
        "documentation-only in this cycle. |\r\n"
        "| Verification | build/trevikc.exe --help | CAPTURED | See tests/out/cli_smoke_logs.txt. |\r\n";
    struct Step {
        const char* type;
        std::string config;
        std::string content;
    };
    // Run in order as actions 1, 2 and 3 of the fixed pass: write the matrix, create tests/out,
    // then capture the compiler's help output into the smoke log.
    const Step steps[] = {
        {"WRITE_FILE",
         base::JoinLines({"ActionType=WRITE_FILE", "Path=docs/cli_audit_matrix.md", "Encoding=UTF-8",
                          "LineEndings=CRLF", "Overwrite=true"}),
         matrix},
        {"RUN_COMMAND",
         base::JoinLines({"ActionType=RUN_COMMAND", "Command=mkdir -p tests/out", "TimeoutSeconds=30"}), ""},
        {"RUN_COMMAND",
         base::JoinLines({"ActionType=RUN_COMMAND",
                          "Command=build/trevikc.exe --help > tests/out/cli_smoke_logs.txt 2>&1",
                          "TimeoutSeconds=60"}),
         ""},
    };
    int action = 0;
    // The first failing step stops the sequence. The summary lines below are added only after all
    // three steps succeed.
    for (const Step& step : steps)
        if (!RunFixedAction(++action, step.type, step.config, step.content, commandsLog, fileChangesLog, artifactsLog,
                            errorsLog))
            return false;
    AddLine(fileChangesLog,
            "Trevik acceptance fallback produced docs/cli_audit_matrix.md and tests/out/cli_smoke_logs.txt.");
    AddLine(artifactsLog, "docs/cli_audit_matrix.md\r\ntests/out/cli_smoke_logs.txt");
    return true;
}

void RunOrvistanV4FixedRun(std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                           std::string& errorsLog) {
    // One overlay is promoted only while the target is unmet; otherwise the run goes straight to
    // acceptance.
    if (!IsOrvistanV4TargetSatisfied()) {
        const std::string config =
            base::JoinLines({"ActionType=RUN_LOCAL_WRAPPER", "Path=tools/v4_promote_one_ready_overlay.cmd",
                             "Arguments=--limit 1", "TimeoutSeconds=120", "ExpectedExitCode=0"});
        if (RunFixedAction(1, "RUN_LOCAL_WRAPPER", config, "", commandsLog, fileChangesLog, artifactsLog, errorsLog))
            fileChangesLog += "\r\nDeterministic V4 promotion wrapper executed for one overlay.";
    }
    // Any text in the errors log skips the acceptance run, whether it came from the promotion or
    // was already there on entry.
    if (!ws::IsBlank(errorsLog)) return;
    const std::string config = base::JoinLines({"ActionType=RUN_LOCAL_WRAPPER",
                                                "Path=tools/v4_acceptance_next_mcp.cmd", "Arguments=",
                                                "TimeoutSeconds=120", "ExpectedExitCode=0"});
    // Acceptance is numbered action 2 even when the promotion was skipped.
    if (RunFixedAction(2, "RUN_LOCAL_WRAPPER", config, "", commandsLog, fileChangesLog, artifactsLog, errorsLog))
        artifactsLog += "\r\nDeterministic V4 acceptance passed for the current target.";
}

}  // namespace mardotel::tool_bridge
