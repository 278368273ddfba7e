/*
 * Assembles the text sent to the execution provider when it must answer with a tool plan.
 * BuildToolPlanPrompt starts from the ordinary execution prompt and appends fixed line tables in a
 * set order, two of them gated on project checks, then the earlier passes' evidence. AddLines
 * turns each table into CR LF ended lines. RunModelPasses calls it once per pass, so within one
 * run only the evidence part changes between passes.
 */
#include "tool_bridge/run/tool_plan_prompt.h"

#include "cycle/steps/execution_step.h"
#include "tool_bridge/project_lanes.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace {

// Always added first and in this order; a doubled backslash in the source reaches the model as a
// single one, so the separator example reads Build\file.txt.
constexpr const char* kPlanLines[] = {
    "Mardotel will execute tools. The model does not directly access files, commands, Ghidra, or MCP; it writes a "
    "tool plan and Mardotel executes it.",
    "Never answer that you have no tool access when a ToolPlan can request evidence through approved wrappers.",
    "Return ONLY a Mardotel ToolPlanVersion=1 action plan.",
    "Header:",
    "ToolPlanVersion=1",
    "ToolUsePolicyVersion=1",
    "PlanStatus=READY or BLOCKED",
    "Summary=one concise plan summary",
    "TargetAddress=0x00000000 or UNKNOWN",
    "PromotionLane=SMALL_VERIFIED, LARGE_VERIFIED, GHIDRA_REPAIR, BRANCH_REPAIR, DATA_XREF_REPAIR, ACCEPTANCE_ONLY, "
    "or USER_HELP",
    "NeedGhidra=YES or NO",
    "RequiredGhidraQueries=comma-separated query list or NONE",
    "AllowedMcpTools=comma-separated tool names",
    "ExpectedEvidenceArtifacts=comma-separated paths",
    "VerificationCommands=comma-separated approved wrappers",
    "StopConditions=comma-separated stop reasons",
    "RetryBudget=N",
    "ActionCount=N",
    "For each action use blocks named Action_000001_Config.",
    "Supported ActionType values: WRITE_FILE, APPEND_FILE, READ_FILE, LIST_DIR, FILE_EXISTS, RUN_COMMAND, RUN_BATCH, "
    "RUN_LOCAL_WRAPPER.",
    "Write actions need Path, Encoding, LineEndings, Overwrite.",
    "Use relative Path values inside the project root, for example calc.c or build.cmd.",
    "Do not repeat the absolute project root in Path values.",
    "Preserve directory separators from the work order and listings; convert Build\\file.txt to Build/file.txt, never "
    "Buildfile.txt.",
    "Before checking or reading produced files inside a subdirectory, LIST_DIR that subdirectory and use exact "
    "returned names.",
    "Command actions need TimeoutSeconds.",
    "On Windows use powershell.exe, not pwsh.exe.",
    "Do not put cmd.exe /c or cd /d inside RUN_COMMAND; Mardotel already sets the working folder.",
    "Prefer RUN_BATCH with a relative Path for project-local .cmd or .bat verification wrappers.",
    "Prefer RUN_LOCAL_WRAPPER over RUN_BATCH when running a project-local wrapper.",
    "For PowerBASIC projects, prefer an existing project-local build.cmd when present; do not invent pbc.exe, bc.exe, "
    "or PATH compiler calls unless a prior LIST_DIR/RUN_COMMAND proves the executable exists.",
    "If a previous command failed with exit code 9009, choose an existing wrapper from the project listing instead of "
    "retrying the missing executable.",
    "Use forward slashes in relative paths, for example tools/v4_acceptance.cmd.",
    "RUN_BATCH needs Path only; put command line parameters in Arguments=...",
    "RUN_LOCAL_WRAPPER needs Path, Arguments, TimeoutSeconds, and optional ExpectedExitCode.",
    "For Orvistan V4 overlay promotion, run tools/v4_promote_one_ready_overlay.cmd with --limit 1 or no arguments; "
    "never use Count arguments or inline Python.",
    "For Orvistan V4 acceptance, run tools/v4_acceptance_next_mcp.cmd with no arguments; it reads "
    ".mardotel/50_Evidence/v4_next_target.cfg.",
    "For Orvistan V4 human-style repair, use tools/v4_ghidra_tool_inventory.cmd and "
    "tools/v4_ghidra_function_evidence.cmd before repair reasoning.",
    "For Orvistan V4 tool quality gates, write evidence through tools/v4_tool_use_audit.cmd; never hand-author "
    "tool_use_audit.md.",
    "If PromotionLane is GHIDRA_REPAIR, BRANCH_REPAIR, DATA_XREF_REPAIR, LARGE_VERIFIED, or USER_HELP, set "
    "NeedGhidra=YES unless Ghidra is explicitly unavailable.",
    "If NeedGhidra=YES, the plan must gather fresh Ghidra evidence before promotion or return BLOCKED with "
    "Summary=GHIDRA_UNAVAILABLE.",
};

// Goes between the plan lines and the block lines, and only while IsOrvistanV4TargetSatisfied
// holds.
constexpr const char* kTargetMetLine =
    "Current Orvistan V4 target is already satisfied. Do not promote another overlay; run only "
    "tools/v4_acceptance_next_mcp.cmd and evidence reads.";

// Added after the plan lines in every prompt; in the C string lines, the source's four backslashes
// before n reach the model as two.
constexpr const char* kBlockLines[] = {
    "Use <<Action_000001_Content>> for file text.",
    "Use <<Action_000001_Command>> for command text, or Command=... in the action config.",
    "Never put block markers such as <<EndContent>> inside file content.",
    "For C strings, emit escaped \\\\n inside the string literal, never a literal newline inside quotes.",
    "For C code, never split a quoted string across physical lines; use printf(\"text\\\\n\"); style literals.",
    "For Windows C build scripts, prefer gcc when available; do not use cl.exe unless evidence proves it exists.",
    "Build and smoke scripts must exit nonzero on failure and must not echo PASS after any failed check.",
    "If the work order names several required files, create all of them in one ToolPlan.",
    "For expected-failure tests, write a smoke script that interprets nonzero exits; do not make the tool action "
    "itself fail.",
};

// Added last among the fixed tables, only when IsTrevikProject holds, and before any prior
// evidence.
constexpr const char* kTrevikLines[] = {
    "Trevik audit lane: use the existing CMake target and build\\trevikc.exe; do not invent trevik_cli.exe, "
    "trevik.exe, build\\Debug, or generated wrapper scripts.",
    "Trevik audit lane: do not write under src\\ or scripts\\; this is an audit-only cycle.",
    "Trevik audit lane: write docs/cli_audit_matrix.md and tests/out/cli_smoke_logs.txt in the ToolPlan, and run "
    "verification through RUN_COMMAND only.",
    "Trevik audit lane: use cmd-compatible commands only; do not use powershell -Command, Select-Object, "
    "ForEach-Object, Tee-Object, or Unix tee.",
};

// Works for any of the tables above, since each is iterated as const char pointers; every line
// gets its own CR LF, so each table ends on a line end.
template <class Lines>
void AddLines(std::string& prompt, const Lines& lines) {
    for (const char* line : lines) {
        prompt += line;
        prompt += "\r\n";
    }
}

}  // namespace

// Never fails; a project that neither check selects gets only the plan lines and the block lines
// after the base prompt.
std::string BuildToolPlanPrompt(const cycle::WorkOrder& order, std::string_view summary,
                                std::string_view priorEvidence) {
    // Two CR LF pairs leave an empty line between the execution prompt and the plan rules.
    std::string prompt = cycle::BuildExecutionPrompt(order, summary) + "\r\n\r\n";
    AddLines(prompt, kPlanLines);
    if (IsOrvistanV4TargetSatisfied()) prompt += std::string(kTargetMetLine) + "\r\n";
    AddLines(prompt, kBlockLines);
    if (IsTrevikProject()) AddLines(prompt, kTrevikLines);
    // Blank evidence adds no heading. The pass log starts with CR LF, so the heading is followed
    // by an empty line, and nothing follows the evidence. Pass 1 rejected with X gives "Prior tool
    // evidence:", an empty line, "Pass 1 plan rejected:", then X.
    if (!workspace::IsBlank(priorEvidence)) {
        prompt += "\r\nPrior tool evidence:\r\n";
        prompt += priorEvidence;
    }
    return prompt;
}

}  // namespace mardotel::tool_bridge
