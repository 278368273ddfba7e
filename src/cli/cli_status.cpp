/*
 * Reports a command-line run to its caller. Each status message replaces the status file whole and
 * is appended to one process-wide terminal text; WriteCliStatus also logs it as a single truncated
 * "CLI | " line. FlushCliTerminalText prints the gathered terminal text, normalised to LF and free
 * of escape codes, to standard output for verdict codes and to standard error otherwise, trimmed
 * and followed by hints after a failed step. One recursive lock guards the status file and the
 * terminal text: nested calls re-enter it on the same thread, and the two ending paths take it
 * without ever releasing it.
 */
#include "cli/cli_status.h"

#include <mutex>

#include <cstdio>

#include "base/terminal_text.h"
#include "base/utf.h"
#include "cli/terminal_hints.h"
#include "platform/process_exit.h"
#include "workspace/app_folders.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// Counted in bytes after CR LF pairs became " | ", so the log text can reach this limit plus the
// 15-byte " ...[truncated]" marker.
constexpr size_t kLogTextLimit = 2000;

// Written with '\n' for legibility; BuildCliUsageText turns each into CR LF.
constexpr const char kUsage[] = R"(Mardotel command-line options
--stage <goal|elaboration|experts|discussion|execution|
testing|review|cycle|autopilot|fullflow|completion|all>
--launch-dashboard  (open Mardotel dashboard
  after successful startup handling)
--smoke <providers|probe|minimal|local|all|full>
--smoke-profile <providers|probe|minimal|local|all|full>
  (legacy alias)
--require-live
  (fail instead of using smoke-only synthetic execution)
--instance-id "Orvistan-LMStudio"
  (isolate CLI logs/runs/config)
--config-file "Absolute/Path/Mardotel.cfg"
--no-save-config
  (runtime-only route/config overrides)
--project "CLI_Test_01"
  (project name; created under the workspaces root when new)
--project-folder "/Project"
  (project folder; wins over --project)
--adopt-folder "/Project"
  (existing folder to adopt as a project)
--adopt-auto-root
  (adopt the detected project root instead of the folder)
--adopt-then <goal|elaboration|experts|discussion|execution|
testing|review|cycle|fullflow|all>
--definition-provider "AUTO_LOCAL|CODEX|KIMI|OPENCODE|
LMSTUDIO|TAVENRIX"
--elaboration-provider "AUTO_LOCAL|CODEX|KIMI|OPENCODE|
LMSTUDIO|TAVENRIX"
--expert-board-provider "AUTO_LOCAL|BOARD_DEFAULT|CODEX|
KIMI|OPENCODE|LMSTUDIO|TAVENRIX"
--discussion-provider "AUTO_LOCAL|BOARD_DEFAULT|CODEX|
KIMI|OPENCODE|LMSTUDIO|TAVENRIX"
--execution-provider "AUTO_LOCAL|CODEX|KIMI|OPENCODE|
LMSTUDIO|TAVENRIX"
--review-provider "AUTO_LOCAL|BOARD_DEFAULT|CODEX|
KIMI|OPENCODE|LMSTUDIO|TAVENRIX"
--testing-provider "AUTO_LOCAL|CODEX|KIMI|OPENCODE|
LMSTUDIO|TAVENRIX"
--completion-provider "AUTO_LOCAL|CODEX|KIMI|OPENCODE|
LMSTUDIO|TAVENRIX"
--transcribe-provider "OPENAI"
--raw-text "Build a test harness"
--raw-file "/Project/raw_goal.txt"
  (replaces --raw-text with the file content)
--run-ai
  (refine the goal through the definition provider)
--approve
  (approve the goal package through its board gate)
--elab-text "Elaboration dossier text"
--elab-file "/Project/elaboration.md"
  (replaces --elab-text with the file content)
--expert-ids "E000001;E000002;E000003"
  (experts stage: board members)
--save-preset "CLI Board"
  (experts stage: save the board as a preset)
--load-preset "PRESET:P000001"
  (experts stage: load a preset by id or name)
--default-board "CURRENT|NONE|PRESET:P000001"
  (board used where a stage names DEFAULT)
--goal-board "DEFAULT|CURRENT|NONE|PRESET:P000001"
--elab-board "DEFAULT|CURRENT|NONE|PRESET:P000001"
--cycle-board "DEFAULT|CURRENT|NONE|PRESET:P000001"
--subgoal "SG0001"
--cycle-id "Cycle_0001"
--max-cycles "5"  (autopilot default)
--max-retries "2"  (autopilot default)
--provider-timeout "900"
  (seconds; overrides provider stages)
--execution-timeout "1800"
  (seconds; execution-stage override)
--autopilot-cycle-timeout "900"
  (seconds; Autopilot cycle bound)
--parallel-workers "1..4"
  (safe queue worker cap)
--stage-workers "BatchFilter=4"
        (repeatable stage override)
--provider-workers "LMSTUDIO=4"
        (repeatable provider override)
--parallel-mode "off|safe"
--tool-bridge "off|tavenrix-mcp"
        (execution tool channel)
--mcp-url "http://127.0.0.1:5555/mcp"
--tool-bridge-key-provider "LMSTUDIO|TAVENRIX"
        (provider whose API key the MCP calls use)
--max-tool-passes "4"
        (tool repair pass cap)
--max-actions-per-plan "24"
--option-report  (write machine-readable CLI option inventory)
--ui-smoke <dashboard|settings|providers|routing|
goal|elaboration|experts|cycle|batch|logs|prompt-settings|
saveload|task-selector|all>
--settings-report  (write headless settings/provider report)
--prompt-settings-report  (write prompt settings report)
--experts-report  (write expert board report)
--logs-report  (write log path report)
--provider-job "Path/00_Job.cfg"
  (internal worker mode)
--force-clear-autopilot-lock  (clear stale lock after project load)
--route-report  (write native route report and exit)
--provider-acceptance --provider "LMSTUDIO" --work-dir "/Project"
--delivery-check --provider "LMSTUDIO" --work-dir "/Project"
--agent-campaign --campaign-file "Plan/Campaigns/job.cfg"
--discussion-mode "ROUND_ROBIN|ONE_SHOT|FREE_DEBATE"
--cycle-text "Implement the parser and its tests"
  (supplied work order of the cycle stages)
--cycle-file "/Project/work_order.md"
  (replaces --cycle-text with the file content)
--batch-name "Chapter Review"
  (batch to open or create; several words allowed)
--batch-source-folder "/Project/Input"
--batch-load-latest
  (open the newest batch of that name)
--batch-include-ext ".txt;.md"
--batch-exclude-ext ".tmp;.bak"
--batch-include-mask "chapter*"
--batch-exclude-mask "draft*"
--batch-recursive
  (include subfolders of the source folder)
--batch-filter-contains "TODO"
--batch-filter-not-contains "DONE"
--batch-filter-llm-prompt-file "/Project/filter_prompt.txt"
--batch-transform-prompt-file "/Project/transform_prompt.txt"
--batch-board-filter "CURRENT|NONE|PRESET:P000001"
--batch-board-transform "CURRENT|NONE|PRESET:P000001"
--batch-board-review "CURRENT|NONE|PRESET:P000001"
--batch-board-action-filter "
NONE|IMPROVE_RESULT|RETRY_WITH_REASON"
--batch-board-action-transform "
NONE|IMPROVE_RESULT|RETRY_WITH_REASON"
--batch-board-action-review "
NONE|IMPROVE_RESULT|RETRY_WITH_REASON"
--batch-provider-filter "AUTO_LOCAL|CODEX|LMSTUDIO"
--batch-provider-transform "AUTO_LOCAL|CODEX|LMSTUDIO"
--batch-provider-review "AUTO_LOCAL|BOARD_DEFAULT|LMSTUDIO"
--batch-run-target "raw|active"
--help  (write this usage file and exit)

Examples:
mardotel --stage goal --project "CLI_Test_01"
 --raw-text "Build a test harness"
 --run-ai --approve
mardotel --stage elaboration --project "CLI_Test_01"
mardotel --stage experts --project "CLI_Test_01"
 --expert-ids "E000001;E000002;E000003" --save-preset "CLI Board"
mardotel --stage cycle --project "CLI_Test_01"
 --execution-provider "LMSTUDIO" --review-provider "BOARD_DEFAULT"
 --cycle-board "CURRENT" --discussion-mode "ONE_SHOT"
mardotel --stage autopilot --project "CLI_Test_01"
 --max-cycles "5" --max-retries "2" --autopilot-cycle-timeout "900"
mardotel --adopt-folder "/Project" --adopt-auto-root
 --adopt-then "cycle" --execution-provider "CODEX"
 --tool-bridge "off" --provider-timeout "900"
 --instance-id "Orvistan-LMStudio" --no-save-config
mardotel --route-report --instance-id "Orvistan-LMStudio"
Task Wizard options:
--task <book|existing-code|new-code-plan
|plan-then-code|
prompt|file-set|bug-fix|add-tests|write-docs>
--title "My Book"
  (book)
--author "A. Writer"
  (book)
--genre "Mystery"
  (book)
--chapters "12"
  (book)
--word-count "60000"
  (book)
--folder "MyApp"
  (existing-code, bug-fix, add-tests, write-docs; file-set: names it)
--description "Crash on empty input"
  (plan-then-code: the idea; bug-fix: the bug)
--plan-file "plan.md"
  (new-code-plan; a missing file: the goal without a plan)
--lang "C++"
  (new-code-plan, plan-then-code)
--prompt "A command-line timer"
  (prompt)
--name "NewProject"
  (new-code-plan, plan-then-code, prompt, file-set)
--output-folder "Projects"
  (book, new-code-plan, plan-then-code, prompt, file-set)
--task-dashboard  (all kinds: open the dashboard after the task)
--auto-run  (all kinds: run --stage after the task, cycle by default;
  a new project's board is empty: first the experts stage, below)

--task-dry-run
  (stop after task wizard creation and avoid
  launching dashboard)

Examples:
mardotel --task "book" --title "My Book" --author "A. Writer"
 --genre "Mystery" --chapters "12" --word-count "60000"
mardotel --task "existing-code" --folder "MyApp" --task-dashboard
mardotel --task "new-code-plan" --name "NewProject" --plan-file "plan.md"
mardotel --task "plan-then-code" --name "Planner" --lang "C++"
 --description "A week planner" --output-folder "Projects"
mardotel --task "prompt" --name "Timer" --prompt "A command-line timer"
 --auto-run --stage "experts" --expert-ids "E000001;E000002;E000003"
mardotel --task "file-set" --folder "MyApp" --output-folder "Projects"
mardotel --task "bug-fix" --folder "MyApp" --description "Crash on empty input" --auto-run
mardotel --task "add-tests" --folder "MyApp" --auto-run --stage "execution"
mardotel --task "write-docs" --folder "MyApp" --task-dry-run
mardotel --task "book" --title "Draft" --task-dry-run
mardotel --smoke "providers"

Snapshot options:
--save-snapshot "/Project/Snapshots/S1"
--load-snapshot "/Project/Snapshots/S1"
--snapshot-stages "state,goals,cycles"
 (default: all)
Stage names: state, goals, definition, experts, cycles, evidence,
 execution, batches, logs
)";

// A function-local static, built on its first call; in the shown code it is read or changed only
// by KeepCliTerminalText and FlushCliTerminalText, both under StatusLock.
std::string& TerminalText() {
    static std::string text;
    return text;
}

// The status file and the kept terminal text are the main thread's, but the
// interrupt watcher writes them once at the end: this lock keeps the two from
// mixing their writes. Recursive: a status write keeps its text under it.
std::recursive_mutex& StatusLock() {
    // Through WriteFinalCliStatus one thread holds this four levels deep: WriteFinalCliStatus,
    // then WriteCliStatus, WriteStatusFile and KeepCliTerminalText.
    static std::recursive_mutex lock;
    return lock;
}

// The file write and the kept copy happen under one hold, so the status file and the terminal text
// record messages in the same order. The write's result is not checked.
void WriteStatusFile(std::string_view message) {
    const std::lock_guard<std::recursive_mutex> hold(StatusLock());
    workspace::WriteTextFile(GetCliLastPath(), message);
    KeepCliTerminalText(message);
}

}  // namespace

// Used only after exit code 1. FailCliStep puts its sentence on the first line, so that sentence
// and the last 12 lines of the text are what LastMeaningfulLines is asked to keep.
constexpr std::size_t kFailureOpeningLines = 1;
constexpr std::size_t kFailureLastLines = 12;

// Both paths are rebuilt on each call from whatever GetLogsFolder returns at that moment; nothing
// is cached.
std::string GetCliLastPath() { return workspace::GetLogsFolder() + "/Mardotel-CLI-last.txt"; }
std::string GetCliUsagePath() { return workspace::GetLogsFolder() + "/Mardotel-CLI-usage.txt"; }

// Only CR LF pairs are joined, so a lone LF stays in the log text. For example, "Snapshot
// saved.\r\nok" becomes "Snapshot saved. | ok".
std::string BuildCliLogText(std::string_view message) {
    std::string text = workspace::ReplaceText(message, "\r\n", " | ");
    // The size is checked after the replacement, because each two-byte pair has become three
    // bytes.
    if (text.size() > kLogTextLimit) {
        text.resize(base::Utf8CutLength(text, kLogTextLimit));
        text += " ...[truncated]";
    }
    return text;
}

// The outer hold keeps the status file, the kept text and the log line together. WriteStatusFile
// locks again on the same thread, which the recursive lock allows.
void WriteCliStatus(std::string_view message) {
    const std::lock_guard<std::recursive_mutex> hold(StatusLock());
    WriteStatusFile(message);
    workspace::AppLog("CLI | " + BuildCliLogText(message));
}

// Returns 1 so a caller can end a step with return FailCliStep(...).
int FailCliStep(std::string_view sentence, std::string_view message) {
    WriteCliStatus(std::string(sentence) + "\r\n" + std::string(message));
    return 1;
}

// Unlike WriteCliStatus it writes no log line, but the message still joins the terminal text.
void WriteCliLastFile(std::string_view message) { WriteStatusFile(message); }

// The literal has no newline after R"( and ends with one before )", so the replacement gives every
// line, the last included, a CR LF end.
std::string BuildCliUsageText() { return workspace::ReplaceText(kUsage, "\n", "\r\n"); }

// Each kept text starts on its own line. For example, kept "A\r\n" plus "B" becomes "A\r\nB\n".
// The mix of CR LF and LF is evened out later by BuildCliTerminalCopy.
void KeepCliTerminalText(std::string_view text) {
    const std::lock_guard<std::recursive_mutex> hold(StatusLock());
    std::string& kept = TerminalText();
    kept.append(text);
    // An empty text still adds one '\n' when the kept text is empty or does not end with one.
    if (kept.empty() || kept.back() != '\n') kept += '\n';
}

// Any other code, 1 or a negative one alike, is not a verdict, and its text goes to standard
// error.
bool IsVerdictExitCode(int exitCode) { return exitCode == 0 || exitCode == 2 || exitCode == 3; }

std::string BuildCliTerminalCopy(std::string_view kept, int exitCode) {
    // What another program wrote (an agent's colours, its whole log) reaches
    // the terminal readable: no escape codes, and of a failure's long text
    // the sentence and the last lines, where a tool puts its cause. The
    // status file and the run folders keep the text as it came.
    std::string text = base::WithoutEscapeCodes(workspace::ReplaceText(kept, "\r\n", "\n"));
    // Only code 1 is shortened; other codes that are not verdicts print the whole text. For
    // example, a 30-line failure keeps its opening sentence and its last 12 lines.
    if (exitCode == 1) text = base::LastMeaningfulLines(text, kFailureOpeningLines, kFailureLastLines);
    // Restores the final LF in case the escape stripping or the line selection dropped it; an
    // empty text stays empty.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Only a failed step gets hints: a finished run's summary lists every
    // route, ready or not, and its output is what scripts read.
    return exitCode == 1 ? text + BuildTerminalHints(text) : text;
}

void FlushCliTerminalText(int exitCode) {
    const std::lock_guard<std::recursive_mutex> hold(StatusLock());
    std::string& kept = TerminalText();
    // An empty kept text skips BuildCliTerminalCopy, so no hints are printed when nothing was
    // kept; the fwrite then writes zero bytes.
    const std::string text = kept.empty() ? std::string() : BuildCliTerminalCopy(kept, exitCode);
    std::FILE* stream = IsVerdictExitCode(exitCode) ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), stream);
    // Cleared so that a later flush, such as TerminateWithCode after an earlier flush, does not
    // print the same text twice.
    kept.clear();
    // Both streams are flushed whatever the code, so all output is out before a caller ends the
    // process at once.
    std::fflush(stdout);
    std::fflush(stderr);
}

void TerminateWithCode(int exitCode) {
    // Held to the end: no other thread's status can follow this one.
    StatusLock().lock();
    FlushCliTerminalText(exitCode);
    // Nothing after this call runs. The lock taken above is never released, so a status write from
    // any other thread blocks until the process is gone.
    platform::EndProcessNow(exitCode);
}

void WriteFinalCliStatus(std::string_view message, int exitCode) {
    // Taken and never given back: the caller ends the process, and no other
    // thread's status may follow this one meanwhile.
    StatusLock().lock();
    // Re-enters the lock already held here, so this message is the last status any thread can
    // write.
    WriteCliStatus(message);
    FlushCliTerminalText(exitCode);
}

}  // namespace mardotel::cli
