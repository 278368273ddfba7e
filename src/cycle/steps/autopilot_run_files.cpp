/*
 * Keeps the autopilot's files under the active data root's 80_Autopilot folder: the exclusive
 * lock, each run's config, pipe-separated cycle log, per-cycle status files and board plans, and
 * the locked-run report in the program folder's mirror. Every path passes through InFolder, so an
 * empty data root or run folder gives empty paths, which callers test before touching disk. The
 * lock is created exclusively, and its path is recorded under a mutex so another thread can
 * release it. The log and the plans are appended by reading the whole file and writing it back.
 * Classifiers map messages and the validation status to terminal reasons, and sub-goal counts come
 * from the normalized sub-goal statuses.
 */
#include "cycle/steps/autopilot_run_files.h"

#include <mutex>

#include "base/text.h"
#include "platform/published_file.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/run_limits.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Its eight columns follow the field order AppendCycleLogRow writes, so the two must change
// together.
constexpr const char* kCycleLogHeader = "CycleNo|CycleID|SubGoalID|Decision|RetryCount|TerminalReason|Summary|Stamp";

// With an empty folder the result is empty, not "/name". AcquireAutopilotLock,
// ReleaseAutopilotLock and ClearAutopilotLock rely on this to detect a missing data root.
std::string InFolder(std::string_view folder, std::string_view name) {
    if (folder.empty()) return {};
    return std::string(folder) + "/" + std::string(name);
}

using base::JoinLines;

// This text is also what a refused run shows, because AcquireAutopilotLock appends the held lock's
// contents to its message.
std::string BuildLockText(std::string_view runId) {
    return ws::CfgTextBuilder()
        .Section("AutopilotLock")
        .Raw("RunID", runId)
        .Raw("Owner", "Mardotel.exe")
        .Raw("ProjectFolder", ws::ActiveProject().ProjectFolder.str())
        .Raw("DataRoot", ws::GetActiveDataRoot())
        .Raw("StartedAt", ws::GetTimestamp())
        .Raw("Recovery", "Use --force-clear-autopilot-lock only after confirming no run is active.")
        .Text(false);
}

// Only spaces, CR and LF count as blank, so a tab is content. Empty text is blank.
bool IsBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\r' && c != '\n') return false;
    return true;
}

// Reads a run file that is about to be written back whole; false (with a log
// line) when it exists but cannot be read, so it is left as it is.
bool ReadForRewrite(const std::string& path, std::string& text, std::string_view what) {
    // Every other status, including a file that does not exist, lets the caller write the file
    // back. An unreadable file is left alone so its earlier rows are not lost.
    if (ws::ReadTextFileChecked(path, text) != ws::TextReadStatus::Unreadable) return true;
    ws::AppLog("Autopilot " + std::string(what) + " left unchanged: could not read " + path);
    return false;
}

// Keeps the last four characters of a zero-prefixed number: 7 gives "00007", whose last four are
// "0007".
std::string Pad4(int number) {
    const std::string digits = "0000" + std::to_string(number);
    return digits.substr(digits.size() - 4);
}

// Each word is normalized the same way as the text, so the test compares match keys. The first
// word found ends the search.
bool ContainsAny(std::string_view normalized, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (normalized.find(ws::NormalizeMatchKey(word)) != std::string_view::npos) return true;
    return false;
}

// Empty key or file gives an empty Status before normalization, which matches none of PASS, FAIL
// or NEEDS_EVIDENCE in the callers.
std::string CurrentValidationStatus() {
    return ws::NormalizeMatchKey(ws::GetCfgValue(ws::ReadTextFile(ws::GetTestEvidenceCfgPath()), "Status", ""));
}

}  // namespace

// The same ID names the run folder and is stored as RunID in the lock.
std::string BuildAutopilotRunID() { return "Run_" + ws::CompactStamp(ws::GetTimestamp()); }

// If the data root is empty, this root is empty, and so are the lock path and every run folder
// built from it.
std::string GetAutopilotRoot() { return InFolder(ws::GetActiveDataRoot(), "80_Autopilot"); }
std::string GetAutopilotLockPath() { return InFolder(GetAutopilotRoot(), "00_Autopilot.lock"); }
std::string GetAutopilotRunFolder(std::string_view runId) { return InFolder(GetAutopilotRoot(), runId); }
std::string GetRunConfigPath(std::string_view runFolder) { return InFolder(runFolder, "00_Run.cfg"); }
std::string GetCycleLogPath(std::string_view runFolder) { return InFolder(runFolder, "10_Cycle_Log.csv"); }
std::string GetBoardPlansPath(std::string_view runFolder) { return InFolder(runFolder, "20_Board_Plans.md"); }
std::string GetFinalReportPath(std::string_view runFolder) { return InFolder(runFolder, "30_Final_Report.md"); }
std::string GetCycleStatusPath(std::string_view runFolder, int cycleNumber) {
    return InFolder(runFolder, "Cycle_" + Pad4(cycleNumber) + ".cfg");
}
// Unlike the run files, the mirror depends on the program folder rather than the active data root.
// Trailing backslashes are trimmed so the separator is not doubled.
std::string GetAutopilotMirrorPath() {
    return ws::TrimTrailingBackslashes(ws::GetAppFolder()) + "/Build/Logs/Mardotel-Autopilot-last.txt";
}

namespace {

// The lock this process took, for the end of an interrupted run, which
// comes on another thread than the run's.
std::mutex g_heldLockMutex;
// Empty whenever this process holds no lock.
std::string g_heldLockPath;

void NoteHeldAutopilotLock(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_heldLockMutex);
    g_heldLockPath = path;
}

std::string HeldAutopilotLockPath() {
    std::lock_guard<std::mutex> guard(g_heldLockMutex);
    return g_heldLockPath;
}

}  // namespace

// Order of steps: ensure the root, create the lock exclusively, and on an AlreadyExists result
// remove the file only when it is blank and try once more. Any refusal also writes the locked
// report to the mirror.
bool AcquireAutopilotLock(std::string_view runId, std::string& message) {
    message.clear();
    const std::string root = GetAutopilotRoot();
    if (root.empty() || !ws::EnsureFolder(root)) {
        message = "Could not create Autopilot root: " + root;
        WriteLockedAutopilotReport(message);
        return false;
    }
    const std::string path = GetAutopilotLockPath();
    const std::string lockText = BuildLockText(runId);
    platform::CreateFileResult result = platform::PublishFileExclusive(path, lockText);
    // A blank file is an older program's leftover, never a held lock.
    if (result == platform::CreateFileResult::AlreadyExists && platform::RemoveFileIfStale(path, IsBlank))
        result = platform::PublishFileExclusive(path, lockText);
    // Only a fresh creation records the path for ReleaseHeldAutopilotLock. A second AlreadyExists,
    // or any other result, falls through to the refusal.
    if (result == platform::CreateFileResult::Created) {
        NoteHeldAutopilotLock(path);
        return true;
    }

    std::string held;
    // The read status is ignored. An unreadable lock leaves held empty, and the message then ends
    // after the path.
    ws::ReadTextFileChecked(path, held);
    // Both messages begin with LOCKED. ClassifyTerminalReason tests that word only after its
    // user-help, time-out and validation-status checks.
    message = result == platform::CreateFileResult::AlreadyExists
                  ? "LOCKED | Autopilot run lock exists: " + path + "\r\n" + held
                  : "LOCKED | Autopilot run lock could not be written: " + path;
    WriteLockedAutopilotReport(message);
    return false;
}

// The path is rebuilt from the active data root rather than taken from the recorded one. It can
// differ from ReleaseHeldAutopilotLock's path if the active project changed. The record is cleared
// in both cases.
void ReleaseAutopilotLock() {
    const std::string path = GetAutopilotLockPath();
    if (!path.empty()) ws::DeleteFileIfExists(path);
    NoteHeldAutopilotLock({});
}

// Reads the recorded path under the mutex, so it works from a thread other than the run's. It does
// nothing when no lock is recorded.
void ReleaseHeldAutopilotLock() {
    const std::string path = HeldAutopilotLockPath();
    if (!path.empty()) ws::DeleteFileIfExists(path);
    NoteHeldAutopilotLock({});
}

// Deletes whatever lock file exists without checking for a running run, and leaves this process's
// recorded lock path as it is. A lock that is already absent counts as success.
bool ClearAutopilotLock(std::string& message) {
    const std::string path = GetAutopilotLockPath();
    if (path.empty()) {
        message = "No active project Autopilot lock path is available.";
        return false;
    }
    if (!ws::FileExists(path)) {
        message = "No Autopilot lock existed: " + path;
        return true;
    }
    ws::DeleteFileIfExists(path);
    // DeleteFileIfExists reports nothing, so success is judged by checking whether the file is
    // still there.
    if (ws::FileExists(path)) {
        message = "Autopilot lock could not be removed: " + path;
        return false;
    }
    message = "Autopilot lock cleared: " + path;
    return true;
}

// Goes only to the mirror, since no run folder exists yet. The decision is LOCKED whatever the
// cause, including a root folder that could not be created.
void WriteLockedAutopilotReport(std::string_view statusText) {
    ws::WriteTextFile(GetAutopilotMirrorPath(),
                      JoinLines({"Mardotel Autopilot Report", "RunID: (not started)", "Cycles Attempted: 0",
                                 "Final Decision: LOCKED",
                                 "Last SubGoal: " + ws::ActiveProject().ActiveSubGoalID.str(),
                                 "Counts: " + FormatSubGoalCounts(), "Status: " + std::string(statusText),
                                 "Lock Path: " + GetAutopilotLockPath()}));
}

void WriteAutopilotRunConfig(std::string_view runFolder, std::string_view runId, int maxCycles, int maxRetries,
                             int timeoutSeconds) {
    // Written once when the run folder opens. TimeoutSeconds is recorded as given and not checked
    // here.
    ws::WriteTextFile(GetRunConfigPath(runFolder),
                      ws::CfgTextBuilder()
                          .Section("Autopilot")
                          .Raw("RunID", runId)
                          .Raw("ProjectFolder", ws::ActiveProject().ProjectFolder.str())
                          .Raw("StartedAt", ws::GetTimestamp())
                          .Int("MaxCycles", maxCycles)
                          .Int("MaxRetries", maxRetries)
                          .Int("TimeoutSeconds", timeoutSeconds)
                          .Text(false));
}

// Keeps each row on one line with eight fields: "a|b\r\nc" becomes "a/b  c".
std::string CleanCycleLogField(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
        else if (c == '|') c = '/';
    }
    return out;
}

// Replaces any existing log with the header alone.
void StartCycleLog(std::string_view runFolder) { ws::WriteTextFile(GetCycleLogPath(runFolder), kCycleLogHeader); }

// Note the argument order: the summary comes before the terminal reason here, but the row places
// the terminal reason first, matching the header.
void AppendCycleLogRow(std::string_view runFolder, int cycleNumber, std::string_view cycleId,
                       std::string_view subGoalId, std::string_view decision, std::string_view summary,
                       std::string_view terminalReason) {
    const std::string path = GetCycleLogPath(runFolder);
    std::string text;
    if (!ReadForRewrite(path, text, "cycle log")) return;
    // A log that is missing or blank gets its header back before the first row.
    if (ws::Trim(text).empty()) text = kCycleLogHeader;
    // RetryCount is read from the active project when the row is appended; it is not passed in.
    text += "\r\n" + std::to_string(cycleNumber) + "|" + CleanCycleLogField(cycleId) + "|" +
            CleanCycleLogField(subGoalId) + "|" + CleanCycleLogField(decision) + "|" +
            std::to_string(ws::ActiveProject().RetryCount) + "|" + CleanCycleLogField(terminalReason) + "|" +
            CleanCycleLogField(summary) + "|" + CleanCycleLogField(ws::GetTimestamp());
    ws::WriteTextFile(path, text);
}

// A cycle number that repeats overwrites its earlier status file. The evidence files are read at
// call time, so they show whatever the latest cycle left.
void WriteCycleStatus(std::string_view runFolder, int cycleNumber, std::string_view cycleId,
                      std::string_view subGoalId, std::string_view decision, std::string_view terminalReason,
                      std::string_view summary) {
    const ws::CfgLines execution(ws::ReadTextFile(ws::GetExecutionResultCfgPath()));
    const ws::CfgLines validation(ws::ReadTextFile(ws::GetTestEvidenceCfgPath()));
    const bool timedOut = decision == "PROVIDER_TIMEOUT";
    // Uses ProviderUsed, falling back to ProviderKey, and is empty when both are missing.
    const std::string provider = execution.Get("ProviderUsed", execution.Get("ProviderKey", ""));
    ws::WriteTextFile(
        GetCycleStatusPath(runFolder, cycleNumber),
        ws::CfgTextBuilder()
            .Section("AutopilotCycleStatus")
            .Int("CycleNo", cycleNumber)
            .Raw("CycleID", cycleId)
            .Raw("SubGoalID", subGoalId)
            .Raw("Decision", decision)
            .Raw("TerminalReason", terminalReason)
            .Raw("Summary", ws::FlattenToSingleLine(summary))
            .Int("TimeoutSeconds", ws::GetAutopilotCycleTimeout())
            .Flag("TimedOut", timedOut)
            .Raw("TimeoutReason", timedOut ? terminalReason : std::string_view())
            .Raw("ExecutionProvider", provider)
            .Raw("ExecutionSynthetic", execution.Get("SyntheticOutput", "false"))
            .Raw("ExecutionEvidencePath", execution.Get("EvidencePath", ""))
            .Raw("ValidationStatus", validation.Get("Status", ""))
            .Raw("ValidationEvidencePath", validation.Get("EvidencePath", ""))
            .Raw("Stamp", ws::GetTimestamp())
            .Text(false));
}

// Sections are separated by a blank line, except before the first section of a blank file.
void AppendBoardPlan(std::string_view runFolder, std::string_view heading, std::string_view text) {
    const std::string path = GetBoardPlansPath(runFolder);
    std::string plans;
    if (!ReadForRewrite(path, plans, "board plans")) return;
    if (!ws::Trim(plans).empty()) plans += "\r\n\r\n";
    plans += "## " + std::string(heading) + "\r\n\r\n" + std::string(text);
    ws::WriteTextFile(path, plans);
}

// Earlier checks win. User-help words come first, then time-out words, then the validation status
// file, then lock, provider or route words, then validation, evidence and execution words, and
// BLOCKED when nothing matches. A message that names a timeout and execution therefore gives
// PROVIDER_TIMEOUT.
std::string ClassifyTerminalReason(std::string_view text) {
    const std::string key = ws::NormalizeMatchKey(text);
    if (ContainsAny(key, {"USERHELPREQUIRED", "LOGIN", "CAPTCHA", "CREDENTIAL", "APIKEY", "PERMISSIONDENIED"}))
        return "USER_HELP_REQUIRED";
    if (ContainsAny(key, {"PROVIDER_TIMEOUT", "timed out", "timeout"})) return "PROVIDER_TIMEOUT";
    // The file status is tested before the remaining words. A FAIL status with a message about a
    // provider route gives VALIDATION_FAILED, not NO_ELIGIBLE_PROVIDER.
    const std::string status = CurrentValidationStatus();
    if (status == ws::NormalizeMatchKey("NEEDS_EVIDENCE")) return "NEEDS_EVIDENCE";
    if (status == ws::NormalizeMatchKey("FAIL")) return "VALIDATION_FAILED";
    if (ContainsAny(key, {"LOCKED", "lock exists", "lock file"})) return "LOCKED";
    if (ContainsAny(key, {"provider", "eligible", "route"})) return "NO_ELIGIBLE_PROVIDER";
    if (ContainsAny(key, {"validation"})) return "VALIDATION_FAILED";
    if (ContainsAny(key, {"evidence"})) return "NEEDS_EVIDENCE";
    if (ContainsAny(key, {"execution"})) return "EXECUTION_FAILED";
    return "BLOCKED";
}

// The validation file's status wins over the text. RunOneAutopilotCycle passes an empty text, so
// its outcome is either the file's status or BLOCKED.
std::string ClassifyValidationOutcome(std::string_view text) {
    const std::string status = CurrentValidationStatus();
    if (status == ws::NormalizeMatchKey("PASS")) return "VALIDATION_PASSED";
    if (status == ws::NormalizeMatchKey("NEEDS_EVIDENCE")) return "NEEDS_EVIDENCE";
    if (status == ws::NormalizeMatchKey("FAIL")) return "VALIDATION_FAILED";
    return ws::Trim(text).empty() ? "BLOCKED" : ClassifyTerminalReason(text);
}

// Both sides pass through NormalizeSubGoalStatus, so any spellings it maps to the same status
// count together. An empty list counts zero.
int CountSubGoalsWithStatus(std::string_view status) {
    const std::string wanted = ws::NormalizeSubGoalStatus(status);
    int count = 0;
    for (const ws::SubGoalRecord& goal : ws::SubGoalList())
        if (ws::NormalizeSubGoalStatus(goal.Status.str()) == wanted) ++count;
    return count;
}

// Each sub-goal has one status, so none is counted in both terms.
int CountOpenSubGoals() { return CountSubGoalsWithStatus("OPEN") + CountSubGoalsWithStatus("IN_PROGRESS"); }

// For example "Done=2, Blocked=0, Open=3". Statuses other than these four appear in no figure.
std::string FormatSubGoalCounts() {
    return "Done=" + std::to_string(CountSubGoalsWithStatus("DONE")) +
           ", Blocked=" + std::to_string(CountSubGoalsWithStatus("BLOCKED")) +
           ", Open=" + std::to_string(CountOpenSubGoals());
}

}  // namespace mardotel::cycle
