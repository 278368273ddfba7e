/*
 * Writes provider job folders, runs each job in a worker process, and has the parent supervise the
 * workers by polling their job folders. WriteProviderQueueJob lays down the job file and prompt.
 * RunProviderQueue launches workers through the shell launcher and, on each pass, counts a job
 * done when its record file exists, when its worker's pid is no longer live and still no record
 * came, or when it outlived JobLimitSeconds; a late worker is then killed and a time-out record
 * written. RunProviderQueueJob is the worker side: it writes the result or error file before the
 * record, because the record's existence ends the job for the parent. The clock, poll interval and
 * launcher and kill waits come from one shared timing object that tests can replace.
 */
#include "providers/provider_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/process_tree.h"
#include "platform/write_failure.h"
#include "providers/detail/provider_queue_clock.h"
#include "providers/endpoint_runner.h"
#include "providers/stage_provider_run.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

namespace ws = mardotel::workspace;

namespace {

// Written as the error text of a job the parent stopped; the part before the bar is also the
// FinalDecision of its record.
constexpr const char* kTimeoutError = "PROVIDER_TIMEOUT | Parent queue timeout before worker completed.";

// A function-local static, built on first use; SetProviderQueueTimingForTesting overwrites it
// whole.
detail::ProviderQueueTiming& Timing() {
    static detail::ProviderQueueTiming timing;
    return timing;
}

// Uses the installed test clock when there is one, else the monotonic clock, so the time-out
// arithmetic of RunProviderQueue can be driven by tests.
std::uint64_t NowMs() {
    const auto& now = Timing().nowMs;
    return now ? now() : platform::MonotonicMilliseconds();
}

// Reads the job file again on each call; a missing key gives the job file's folder plus the
// standard name, for example .../Job_000003/40_Meta.cfg.
std::string JobPath(const std::string& jobFile, const char* key, const char* name) {
    return ReadCfgFileValue(jobFile, key, ws::GetParentFolder(jobFile) + "/" + name);
}

// The start of a result record: the fields both the worker and the queue
// take from the job file.
ws::CfgTextBuilder RecordHead(const ws::CfgLines& job, bool withItem) {
    ws::CfgTextBuilder record;
    record.Section("ProviderQueueResult")
        .Raw("QueueRunID", job.Get("QueueRunID", ""))
        .Raw("JobID", job.Get("JobID", ""))
        .Raw("SequenceIndex", job.Get("SequenceIndex", ""));
    // The queue's own lost and time-out records leave ItemID out; only the worker's record carries
    // it.
    if (withItem) record.Raw("ItemID", job.Get("ItemID", ""));
    return record;
}

// The reason the write of `path` just failed, naming it ("<path> is not a
// regular file."), or the path alone when the write gave none.
std::string WriteFailureOf(const std::string& path) {
    const std::string why = platform::LastWriteFailure();
    // A stored reason from an earlier write of some other path does not start with this path, so
    // it is dropped in favour of the bare path.
    return why.starts_with(path) ? why : path;
}

// Whole seconds a worker may run before the queue stops it.
long long JobLimitSeconds(const std::string& jobFile) {
    const std::string declared = ws::Trim(ReadCfgFileValue(jobFile, "TimeoutSeconds", ""));
    // A blank value means 900 s and an unparsable one gives 0 from strtod. With 900 the limit is
    // llround(930) = 930 s; with 20 it is 50, raised to the floor of 60.
    const double timeout = declared.empty() ? 900.0 : std::strtod(declared.c_str(), nullptr);
    return std::max(60LL, std::llround(30.0 + timeout));
}

// Parent-side state of one listed job: launched and done each turn true once, and startMs is taken
// from NowMs at launch for the time-out test.
struct QueueJob {
    std::string jobFile;
    bool launched = false;
    bool done = false;
    std::uint64_t startMs = 0;
};

// One option of the parent's instance that its workers must share to run on
// the same settings: the launcher's name for it, the worker's, and its value
// (none for the switch).
struct InstanceOption {
    const char* launcherName;
    const char* workerName;
    std::string value;
    bool isSwitch = false;
};

// Only the options the parent actually has are passed on, so a worker of a default instance gets
// no extra arguments.
std::vector<InstanceOption> InstanceOptions() {
    const ws::InstanceContext& instance = ws::Instance();
    std::vector<InstanceOption> options;
    if (!ws::Trim(instance.InstanceId).empty())
        options.push_back({"-InstanceId", "--instance-id", instance.InstanceId});
    if (!ws::Trim(instance.ConfigFilePath).empty())
        options.push_back({"-ConfigFile", "--config-file", instance.ConfigFilePath});
    // The switch carries "1" because the launcher is always given a name and a value, while
    // WorkerArguments gives the worker the name alone.
    if (instance.NoSaveConfig) options.push_back({"-NoSaveConfig", "--no-save-config", "1", true});
    return options;
}

// What a worker of this process runs: the program, the job, then the
// instance options; the checked kill expects exactly this.
std::vector<std::string> WorkerArguments(const std::string& jobFile) {
    // StopLateWorker gives this same vector to KillCheckedSessionTree, so it has to stay in step
    // with how workers are started.
    std::vector<std::string> argv = {platform::SelfExecutablePath(), "--provider-job", jobFile};
    for (const InstanceOption& option : InstanceOptions()) {
        argv.push_back(option.workerName);
        if (!option.isSwitch) argv.push_back(option.value);
    }
    return argv;
}

void LaunchWorker(const std::string& jobFile) {
    const std::string folder = ws::GetParentFolder(jobFile);
    // The launcher is told where to write worker.pid and worker_launcher.cfg in the job folder;
    // the parent later reads worker.pid to find and stop the worker.
    std::vector<std::string> launcher = {"/bin/sh",
                                         ws::GetAppFolder() + "/Tools/mardotel_provider_worker_launcher.sh",
                                         "-WorkerExe",
                                         platform::SelfExecutablePath(),
                                         "-JobCfg",
                                         jobFile,
                                         "-PidPath",
                                         folder + "/worker.pid",
                                         "-ExitPath",
                                         folder + "/worker_launcher.cfg"};
    for (const InstanceOption& option : InstanceOptions()) {
        launcher.push_back(option.launcherName);
        launcher.push_back(option.value);
    }
    // Waits at most launcherTimeoutMs for the launcher; a failure is only logged, the job stays
    // marked launched and is finished by the poll loop's pid or time-out checks.
    const platform::LauncherOutcome run = platform::RunBoundedLauncher(launcher, {}, Timing().launcherTimeoutMs);
    if (run.status == platform::LauncherStatus::TimedOut)
        ws::AppLog("Provider queue | worker launcher killed after " +
                   std::to_string(Timing().launcherTimeoutMs / 1000) + " s: " + jobFile);
    else if (run.status != platform::LauncherStatus::Ended || run.exitCode != 0)
        ws::AppLog("Provider queue | worker launcher failed: " + jobFile + " " +
                   ws::FlattenToSingleLine(run.errors));
}

// The worker's pid as its launcher wrote it; empty until then.
std::string WorkerPid(const std::string& jobFile) {
    // Line breaks are removed and blanks trimmed, so a trailing newline written with the pid does
    // not spoil it.
    return ws::Trim(ws::RemoveLineBreaks(ws::ReadTextFile(ws::GetParentFolder(jobFile) + "/worker.pid")));
}

// Stops the job's worker session when worker.pid still names it.
void StopLateWorker(const std::string& jobFile) {
    const std::string pid = WorkerPid(jobFile);
    // With no pid there is nothing to stop; the caller still writes the time-out record.
    if (pid.empty()) return;
    const platform::TreeKillOutcome kill = platform::KillCheckedSessionTree(
        pid, WorkerArguments(jobFile), Timing().killWaitMs);
    if (!kill.signalled)
        ws::AppLog("Provider queue | worker.pid " + ws::FlattenToSingleLine(pid) + " not signalled (" + kill.reason +
                   "): " + jobFile);
}

}  // namespace

namespace detail {
void SetProviderQueueTimingForTesting(const ProviderQueueTiming& timing) { Timing() = timing; }
}  // namespace detail

// %06d pads to six digits: job 7 gives Job_000007. Trailing backslashes of the queue folder are
// trimmed before the join.
std::string GetQueueJobFolder(const std::string& queueFolder, int jobNumber) {
    char name[32];
    std::snprintf(name, sizeof name, "Job_%06d", jobNumber);
    return ws::TrimTrailingBackslashes(queueFolder) + "/" + name;
}

bool WriteProviderQueueJob(const std::string& queueFolder, int jobNumber, int sequenceIndex,
                           const std::string& itemId, const std::string& stageKey, const std::string& providerKey,
                           const std::string& workingFolder, const std::string& prompt,
                           const std::string& declaredWritePaths, std::string& jobFilePath) {
    const std::string folder = GetQueueJobFolder(queueFolder, jobNumber);
    jobFilePath = folder + "/00_Job.cfg";
    // When the folder cannot be made nothing is written, but jobFilePath is already set.
    if (!ws::EnsureFolder(folder)) return false;
    const std::string promptPath = folder + "/10_Prompt.txt";
    ws::WriteTextFile(promptPath, prompt);
    ws::CfgTextBuilder job;
    job.Section("ProviderQueueJob")
        .Raw("QueueRunID", ws::GetFileNamePart(ws::TrimTrailingBackslashes(queueFolder)))
        .Raw("JobID", ws::GetFileNamePart(folder))
        .Int("SequenceIndex", sequenceIndex)
        .Raw("ItemID", itemId)
        .Raw("StageKey", stageKey)
        .Raw("ProviderKey", providerKey)
        .Raw("WorkDir", workingFolder)
        .Raw("PromptPath", promptPath)
        .Raw("ResultPath", folder + "/20_Result.txt")
        .Raw("ErrorPath", folder + "/30_Error.txt")
        .Raw("MetaPath", folder + "/40_Meta.cfg")
        .Raw("DeclaredWritePaths", declaredWritePaths)
        .Int("TimeoutSeconds", ws::GetStageTimeoutSeconds(stageKey));
    // TimeoutSeconds, taken from the stage's setting, is what JobLimitSeconds later reads to bound
    // the worker; only this write decides the return value.
    return ws::WriteTextFile(jobFilePath, job.Text(false));
}

std::string ReadCfgFileValue(const std::string& path, const std::string& key, const std::string& defaultValue) {
    return ws::GetCfgValue(ws::ReadTextFile(path), key, defaultValue);
}

std::string GetQueueJobMetaPath(const std::string& jobFile) { return JobPath(jobFile, "MetaPath", "40_Meta.cfg"); }
std::string GetQueueJobResultPath(const std::string& jobFile) {
    return JobPath(jobFile, "ResultPath", "20_Result.txt");
}
std::string GetQueueJobErrorPath(const std::string& jobFile) { return JobPath(jobFile, "ErrorPath", "30_Error.txt"); }

ProviderRunCode RunProviderQueueJob(const std::string& jobFile, std::string& status) {
    status.clear();
    std::string text;
    const ws::TextReadStatus read = ws::ReadTextFileChecked(jobFile, text);
    // These early returns write no result, error or record, so the parent finishes such a job only
    // through its lost-pid or time-out checks.
    if (read == ws::TextReadStatus::Unreadable) {
        status = "Provider job cfg could not be read: " + jobFile;
        return 1;
    }
    if (ws::Trim(ws::RemoveLineBreaks(text)).empty()) {
        status = "Provider job cfg is empty.";
        return 1;
    }
    const ws::CfgLines job(text);
    const std::string providerKey = job.Get("ProviderKey", "");
    const int index = ws::FindProviderByKey(providerKey);
    if (index == 0) {
        status = "Unknown provider in queue job: " + providerKey;
        return 1;
    }
    const std::string stage = job.Get("StageKey", "");
    std::string workDir = job.Get("WorkDir", "");
    // A blank working folder falls back to the application folder.
    if (ws::Trim(workDir).empty()) workDir = ws::GetAppFolder();
    const std::string folder = ws::GetParentFolder(jobFile);
    const std::string prompt = ws::ReadTextFile(job.Get("PromptPath", ""));
    const std::string resultPath = job.Get("ResultPath", folder + "/20_Result.txt");
    const std::string errorPath = job.Get("ErrorPath", folder + "/30_Error.txt");
    const std::string metaPath = job.Get("MetaPath", folder + "/40_Meta.cfg");

    const std::uint64_t start = platform::MonotonicMilliseconds();
    std::string reply, error;
    // The agent may write its evidence into the job's own folder.
    const ProviderRunCode code = RunProviderRequest(index, stage, workDir, prompt, reply, error, {}, folder);
    // The duration covers the provider run only, not the file writes that follow.
    const std::uint64_t durationMs = platform::MonotonicMilliseconds() - start;

    std::string decision = "SUCCESS";
    // A worker whose outcome cannot be stored has failed whatever the agent
    // did: nobody could read its answer.
    std::string unstored;
    if (code == 0) {
        if (!ws::WriteTextFile(resultPath, reply)) unstored = resultPath;
    } else {
        // A failure counts as a time-out when IsTimeoutOutcome sees code 124 or time-out wording
        // in the error text.
        decision = IsTimeoutOutcome(code, error) ? "PROVIDER_TIMEOUT" : "FAILED";
        if (!ws::WriteTextFile(errorPath, error)) unstored = errorPath;
    }
    // From here the decision is FAILED whatever the provider returned, and the error names the
    // file that could not be written.
    if (!unstored.empty()) {
        decision = "FAILED";
        error = "Provider job result could not be written: " + WriteFailureOf(unstored);
        // The failure goes to the error file too, when that is not the file
        // that failed.
        if (unstored != errorPath) ws::WriteTextFile(errorPath, error);
    }
    // The record is written last: its appearance tells the parent the job is done, so the result
    // or error file has to be in place before it.
    ws::CfgTextBuilder record = RecordHead(job, true);
    record.Raw("ProviderUsed", ws::GetProviderKey(index))
        .Flag("ProviderHealthy", code == 0)
        .Flag("IsSynthetic", false)
        .Raw("TimeoutSeconds", job.Get("TimeoutSeconds", ""))
        .Int("DurationMs", static_cast<long long>(durationMs))
        .Int("WorkerPID", platform::CurrentProcessId())
        .Flag("TimedOut", decision == "PROVIDER_TIMEOUT")
        .Raw("FinalDecision", decision)
        .Raw("ErrorText", ws::EscapeFieldText(error));
    // A failed record write is reported only when nothing failed before, so the first failure's
    // message is the one kept.
    if (!ws::WriteTextFile(metaPath, record.Text(false)) && unstored.empty()) {
        unstored = metaPath;
        error = "Provider job record could not be written: " + WriteFailureOf(metaPath);
    }
    if (unstored.empty()) {
        status = decision;
        return code;
    }
    status = "FAILED | " + error;
    // A failed run keeps its own code; a successful run whose outcome could not be stored returns
    // kProviderRunNotStored, so the caller does not take it for success.
    return code != 0 ? code : kProviderRunNotStored;
}

namespace {

// A worker that ended without its record (it could not store it, or died):
// the job failed, which its record says when the queue can write it, and
// the log says in any case.
void WriteQueueJobLost(const std::string& jobFile) {
    const std::string text = ws::ReadTextFile(jobFile);
    const ws::CfgLines job(text);
    const std::string folder = ws::GetParentFolder(jobFile);
    // Only the record is written here; unlike the time-out path, no error file is touched.
    const std::string metaPath = job.Get("MetaPath", folder + "/40_Meta.cfg");
    ws::CfgTextBuilder record = RecordHead(job, false);
    record.Raw("ProviderUsed", job.Get("ProviderKey", ""))
        .Flag("ProviderHealthy", false)
        .Flag("IsSynthetic", false)
        .Raw("TimeoutSeconds", job.Get("TimeoutSeconds", ""))
        .Int("DurationMs", 0)
        .Int("WorkerPID", 0)
        .Flag("TimedOut", false)
        .Raw("FinalDecision", "FAILED")
        .Raw("ErrorText", "Worker ended without storing its result.");
    // The log line is written either way and notes when the record could not be written as well.
    const bool stored = ws::WriteTextFile(metaPath, record.Text(false));
    ws::AppLog("Provider queue | job failed, worker ended without storing its result" +
               std::string(stored ? "" : " (the record could not be written either: " + metaPath + ")") + ": " +
               jobFile);
}

}  // namespace

// Writes the fixed time-out text into the error file and a record with TimedOut set and zero
// duration and pid; neither write's result is checked, as the caller counts the job done
// regardless.
void WriteQueueJobTimeout(const std::string& jobFile) {
    const std::string text = ws::ReadTextFile(jobFile);
    const ws::CfgLines job(text);
    const std::string folder = ws::GetParentFolder(jobFile);
    ws::WriteTextFile(job.Get("ErrorPath", folder + "/30_Error.txt"), kTimeoutError);
    ws::CfgTextBuilder record = RecordHead(job, false);
    record.Raw("ProviderUsed", job.Get("ProviderKey", ""))
        .Flag("ProviderHealthy", false)
        .Flag("IsSynthetic", false)
        .Raw("TimeoutSeconds", job.Get("TimeoutSeconds", ""))
        .Int("DurationMs", 0)
        .Int("WorkerPID", 0)
        .Flag("TimedOut", true)
        .Raw("FinalDecision", "PROVIDER_TIMEOUT")
        .Raw("TimeoutReason", "Parent queue timeout");
    ws::WriteTextFile(job.Get("MetaPath", folder + "/40_Meta.cfg"), record.Text(false));
}

int RunProviderQueue(const std::string& jobList, long long maximumWorkers, std::string& status) {
    status.clear();
    std::vector<QueueJob> jobs;
    // Each line becomes one job, blank ones included; a blank entry is marked done on the first
    // pass without taking a worker slot.
    ws::ForEachLine(jobList, [&](std::string_view line) {
        jobs.push_back({ws::RemoveLineBreaks(line)});
        return false;
    });
    const int n = static_cast<int>(jobs.size());
    // An empty list returns 1 at once and leaves status empty.
    if (n == 0) return 1;
    const int workers = ws::ClampWorkerCount(maximumWorkers, 1);
    int done = 0;
    int running = 0;
    while (done < n) {
        for (QueueJob& job : jobs) {
            // Jobs are launched in list order into free slots only; once all slots are taken the
            // rest wait for a later pass.
            if (running >= workers) break;
            if (job.launched || job.done) continue;
            if (ws::Trim(job.jobFile).empty()) {
                job.done = true;
                ++done;
                continue;
            }
            LaunchWorker(job.jobFile);
            job.launched = true;
            job.startMs = NowMs();
            ++running;
        }
        for (QueueJob& job : jobs) {
            if (!job.launched || job.done) continue;
            // A job is done as soon as its record file exists, whether the worker or the queue
            // wrote it.
            bool finished = ws::FileExists(GetQueueJobMetaPath(job.jobFile));
            // A worker that is gone without a record will write none: the
            // record is looked for again after, as it may have come just then.
            // (An id taken over by another process waits for the time-out.)
            const std::string pid = finished ? std::string() : WorkerPid(job.jobFile);
            // All three must hold: a pid was written, no live process has it, and the record is
            // still absent when looked for again; only then does the queue write the lost record
            // itself.
            if (!pid.empty() && !platform::IsProcessIdLive(pid) && !ws::FileExists(GetQueueJobMetaPath(job.jobFile))) {
                WriteQueueJobLost(job.jobFile);
                finished = true;
            }
            // The limit is read from the job file on each pass; with a 900 s stage time-out the
            // worker is stopped once more than 930 s have passed since launch.
            if (!finished && NowMs() - job.startMs > static_cast<std::uint64_t>(JobLimitSeconds(job.jobFile)) * 1000) {
                StopLateWorker(job.jobFile);
                WriteQueueJobTimeout(job.jobFile);
                finished = true;
            }
            // Each way of finishing frees one slot, so the next pass can launch another waiting
            // job.
            if (finished) {
                job.done = true;
                ++done;
                --running;
            }
        }
        // No sleep follows the pass that finishes the last job, so the call returns as soon as all
        // are done.
        if (done < n) platform::SleepMilliseconds(Timing().pollMs);
    }
    // The status names the job count, blank lines included, and the clamped number of workers.
    status = "Queue completed " + std::to_string(n) + " jobs with workers=" + std::to_string(workers) + ".";
    return 1;
}

}  // namespace mardotel::providers
