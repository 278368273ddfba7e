/*
 * Tests for the provider job queue, in three layers. WriteProviderQueueJob lays out a job folder
 * holding a job file and a prompt. RunProviderQueueJob runs one job in-process and writes the
 * result, error and record files. RunProviderQueue starts one worker process per job through the
 * launcher script and waits for each job's record. The test binary itself serves as that worker:
 * main spots --provider-job and runs a single job with the settings saved in a temporary program
 * folder. Helpers read /proc to count live processes, and a replaceable queue clock lets time-outs
 * fire without real waiting.
 */
#include "providers/provider_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process_tree.h"
#include "providers/detail/provider_queue_clock.h"
#include "providers/eligible_provider.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/settings_file.h"

// Where a worker started by the queue finds the test's program folder.
constexpr const char* kProgramVariable = "QUEUE_TEST_PROGRAM";

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Everything in /proc/<pid>/cmdline, split at its NULs.
std::vector<std::string> CommandLineOf(const std::string& pid) {
    // Splitting stops at the final NUL, so "a\0b\0" gives just a and b. An empty read gives no
    // entries.
    const std::string raw = ReadRaw("/proc/" + pid + "/cmdline");
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        start = end == std::string::npos ? raw.size() : end + 1;
    }
    return args;
}

// Live processes (not zombies) of a session.
int LiveInSession(long session) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the numeric names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadRaw("/proc/" + name + "/stat");
        // Fields are read after the last closing parenthesis, because the command name inside the
        // parentheses may itself hold spaces or parentheses. After it come state, parent pid,
        // process group and session.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = '?';
        long ppid = 0, group = 0, sid = 0;
        // Counts the process only when all four fields parse, its session matches and its state is
        // not Z (zombie).
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &group, &sid) == 4 &&
            sid == session && state != 'Z')
            ++count;
    }
    return count;
}

bool Alive(long pid) {
    const std::string stat = ReadRaw("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // stat[close + 2] is the state letter that follows ") ". A missing or short stat counts as not
    // alive, and so does a zombie.
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A temporary program folder with the real worker launcher and settings in
// which Codex is the fake agent; the workers find the folder through the
// environment.
class ProviderQueue : public ::testing::Test {
protected:
    // Workers are separate processes that load settings afresh in main, so the settings are saved
    // to disk. CODEX_CLI and the eligibility entry both point Codex at MARDOTEL_FAKE_AGENT.
    // FAKE_AGENT_ECHO is what the "say hi" result check relies on.
    void SetUp() override {
        std::filesystem::create_directories(program_ + "/Tools");
        std::filesystem::copy_file(std::string(MARDOTEL_SOURCE_DIR) + "/resources/Tools/mardotel_provider_worker_launcher.sh",
                                   program_ + "/Tools/mardotel_provider_worker_launcher.sh");
        platform::SetEnvVar(kProgramVariable, program_);
        platform::SetEnvVar("FAKE_AGENT_ECHO", "1");
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        ws::InitAppSettings();
        mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
        ASSERT_TRUE(ws::SaveAppConfig());
        // The first member is the queue's clock, left empty here. SpeedUpClockWhen fills it in to
        // make time-outs fire early.
        detail::SetProviderQueueTimingForTesting({{}, 20, 30000, 10000});
    }
    void TearDown() override {
        // An empty timing set is restored, so later tests do not inherit a test clock.
        detail::SetProviderQueueTimingForTesting({});
        ws::InitAppSettings();
    }

    // Writes job n with n also as its sequence index and itemn as its item ID, for stage
    // EXECUTION, and returns the job file's path. A failed write is reported as a test failure,
    // but the path is still returned.
    std::string Job(int number, const std::string& provider = "CODEX", const std::string& prompt = "hello") {
        std::string path;
        EXPECT_TRUE(WriteProviderQueueJob(queue_, number, number, "item" + std::to_string(number), "EXECUTION",
                                          provider, work_, prompt, "", path));
        return path;
    }

    // Members are initialised in declaration order, so dir_ comes first and program_ comes before
    // scope_, which uses it.
    TempDir dir_;
    std::string program_ = dir_ / "program";
    std::string queue_ = dir_ / "Queue_Run_1";
    std::string work_ = dir_.path();
    mardotel::testing::ProgramFolderScope scope_{program_};
    // The agents' run folders go below the current folder, which the workers share.
    mardotel::testing::CurrentFolderScope current_{dir_ / "current"};
    // Lists every variable these tests set, including the fake agent's switches and the worker
    // argument record.
    mardotel::testing::EnvironmentScope environment_{kProgramVariable, "CODEX_CLI", "FAKE_AGENT_ECHO", "FAKE_AGENT_EXIT",
                                                     "FAKE_AGENT_STDERR", "FAKE_AGENT_SLEEP_MS",
                                                     "FAKE_AGENT_RECORD", "QUEUE_TEST_WORKER_ARGS"};
};

TEST_F(ProviderQueue, JobFolderAndJobFile) {
    std::string path;
    // The trailing slash on the queue folder does not change the queue ID. Job 7 is given sequence
    // index 3 to show the two are stored separately, and its folder name pads 7 to six digits.
    ASSERT_TRUE(WriteProviderQueueJob(queue_ + "/", 7, 3, "I-9", "EXECUTION", "CODEX", work_, "do it\r\n", "a.txt;b",
                                      path));
    const std::string folder = queue_ + "/Job_000007";
    EXPECT_EQ(GetQueueJobFolder(queue_, 7), folder);
    EXPECT_EQ(path, folder + "/00_Job.cfg");
    // The prompt is stored byte for byte, line break included.
    EXPECT_EQ(ReadRaw(folder + "/10_Prompt.txt"), "do it\r\n");
    // Every line of the job file ends in CRLF except the last. TimeoutSeconds comes from the
    // stage's configured limit.
    EXPECT_EQ(ReadRaw(path),
              "[ProviderQueueJob]\r\nQueueRunID=Queue_Run_1\r\nJobID=Job_000007\r\nSequenceIndex=3\r\nItemID=I-9\r\n"
              "StageKey=EXECUTION\r\nProviderKey=CODEX\r\nWorkDir=" + work_ + "\r\nPromptPath=" + folder +
                  "/10_Prompt.txt\r\nResultPath=" + folder + "/20_Result.txt\r\nErrorPath=" + folder +
                  "/30_Error.txt\r\nMetaPath=" + folder + "/40_Meta.cfg\r\nDeclaredWritePaths=a.txt;b\r\n"
                  "TimeoutSeconds=" + std::to_string(ws::GetStageTimeoutSeconds("EXECUTION")));

    // Paths missing from a job file fall back to the job file's folder.
    WriteRaw(dir_ / "bare/job.cfg", "[ProviderQueueJob]\r\nProviderKey=CODEX");
    EXPECT_EQ(GetQueueJobMetaPath(dir_ / "bare/job.cfg"), dir_ / "bare/40_Meta.cfg");
    EXPECT_EQ(GetQueueJobResultPath(dir_ / "bare/job.cfg"), dir_ / "bare/20_Result.txt");
    EXPECT_EQ(GetQueueJobErrorPath(dir_ / "bare/job.cfg"), dir_ / "bare/30_Error.txt");
}

TEST_F(ProviderQueue, WorkerWritesItsDataThenItsRecord) {
    // The job runs in-process, so the record's WorkerPID should be this test's own PID.
    const std::string job = Job(1, "CODEX", "say hi");
    const std::string folder = GetQueueJobFolder(queue_, 1);
    std::string status;
    EXPECT_EQ(RunProviderQueueJob(job, status), 0);
    EXPECT_EQ(status, "SUCCESS");
    EXPECT_NE(ReadRaw(folder + "/20_Result.txt").find("say hi"), std::string::npos);
    EXPECT_FALSE(RawExists(folder + "/30_Error.txt"));
    std::string meta = ReadRaw(folder + "/40_Meta.cfg");
    // DurationMs varies between runs, so the span from it up to TimedOut is checked for this
    // process's PID and then cut out. The rest of the record can then be compared whole.
    const size_t duration = meta.find("\r\nDurationMs=");
    const size_t timedOut = meta.find("\r\nTimedOut=");
    ASSERT_NE(duration, std::string::npos);
    ASSERT_NE(timedOut, std::string::npos);
    // Equal positions mean the first WorkerPID line is the one carrying this PID.
    EXPECT_EQ(meta.substr(duration, timedOut - duration).find("\r\nWorkerPID=" + std::to_string(::getpid())),
              meta.substr(duration, timedOut - duration).find("\r\nWorkerPID="));
    meta.erase(duration, timedOut - duration);
    EXPECT_EQ(meta,
              "[ProviderQueueResult]\r\nQueueRunID=Queue_Run_1\r\nJobID=Job_000001\r\nSequenceIndex=1\r\n"
              "ItemID=item1\r\nProviderUsed=CODEX\r\nProviderHealthy=1\r\nIsSynthetic=0\r\nTimeoutSeconds=" +
                  std::to_string(ws::GetStageTimeoutSeconds("EXECUTION")) +
                  "\r\nTimedOut=0\r\nFinalDecision=SUCCESS\r\nErrorText=");

    // An agent exit of 3 with multi-line standard error makes the job FAILED with
    // ProviderHealthy=0.
    platform::SetEnvVar("FAKE_AGENT_EXIT", "3");
    platform::SetEnvVar("FAKE_AGENT_STDERR", "broke\nbadly");
    const std::string failing = Job(2);
    EXPECT_NE(RunProviderQueueJob(failing, status), 0);
    EXPECT_EQ(status, "FAILED");
    const std::string failedMeta = ReadRaw(GetQueueJobMetaPath(failing));
    EXPECT_NE(failedMeta.find("\r\nProviderHealthy=0\r\n"), std::string::npos);
    EXPECT_NE(failedMeta.find("\r\nTimedOut=0\r\nFinalDecision=FAILED\r\nErrorText="), std::string::npos);
    EXPECT_EQ(failedMeta.find("badly\r\n"), std::string::npos) << "the error text stays on one line";
    EXPECT_FALSE(ReadRaw(GetQueueJobErrorPath(failing)).empty());

    // Jobs that cannot run write nothing.
    WriteRaw(dir_ / "blank/00_Job.cfg", " \r\n");
    // Code 1 with a message in status marks a job that never ran.
    EXPECT_EQ(RunProviderQueueJob(dir_ / "blank/00_Job.cfg", status), 1);
    EXPECT_EQ(status, "Provider job cfg is empty.");
    const std::string unknown = Job(3, "NOPE");
    EXPECT_EQ(RunProviderQueueJob(unknown, status), 1);
    EXPECT_EQ(status, "Unknown provider in queue job: NOPE");
    // Job 3's folder still holds only the two files Job wrote, the job file and the prompt. The
    // blank folder holds only its job file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(GetQueueJobFolder(queue_, 3)), {}), 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "blank"), {}), 1);
}

// A worker whose outcome cannot be stored must not report success: nobody
// would find its answer. Folders stand where the files go (a mode would not
// stop a test run as root).
TEST_F(ProviderQueue, AWorkerThatCannotStoreItsOutcomeFails) {
    // Each row puts a folder where one output file goes. The error file is written only when the
    // agent fails, so that row makes the agent exit with 3.
    const struct {
        const char* blocked;
        bool agentFails;
        const char* path;
    } cases[] = {
        {"20_Result.txt", false, "20_Result.txt"},
        {"30_Error.txt", true, "30_Error.txt"},
        {"40_Meta.cfg", false, "40_Meta.cfg"},
    };
    int number = 10;
    for (const auto& c : cases) {
        platform::SetEnvVar("FAKE_AGENT_EXIT", c.agentFails ? "3" : "0");
        // Incremented before use, giving jobs 11, 12 and 13.
        const std::string job = Job(++number);
        const std::string folder = GetQueueJobFolder(queue_, number);
        std::filesystem::create_directories(folder + "/" + c.blocked);
        std::string status;
        const ProviderRunCode code = RunProviderQueueJob(job, status);
        EXPECT_NE(code, 0) << c.blocked;
        EXPECT_TRUE(status.starts_with("FAILED | ")) << status;
        EXPECT_NE(status.find(folder + "/" + c.path), std::string::npos) << status;
        // The record, where it can be written, says so too.
        if (std::string(c.blocked) != "40_Meta.cfg") {
            EXPECT_NE(ReadRaw(folder + "/40_Meta.cfg").find("\r\nFinalDecision=FAILED\r\nErrorText=Provider job"),
                      std::string::npos)
                << c.blocked;
        }
    }

    // A job file that is no regular file is refused at once, with its path.
    const std::string fifo = dir_ / "pipe.cfg";
    // Opening a FIFO for reading blocks until a writer appears, so trying to read it would hang
    // the run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string status;
    EXPECT_EQ(RunProviderQueueJob(fifo, status), 1);
    EXPECT_EQ(status, "Provider job cfg could not be read: " + fifo);
}

// Six jobs (and blank lines) through the real launcher, watching how many
// workers run a job that has no record yet.
TEST_F(ProviderQueue, RunsEveryJobWithNeverMoreWorkersThanAllowed) {
    // Each agent sleeps 400 ms, so jobs overlap long enough for the 10 ms polling below to see
    // them.
    platform::SetEnvVar("FAKE_AGENT_SLEEP_MS", "400");
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        // Cleared between passes, so the second pass starts with jobs that have no record.
        std::filesystem::remove_all(queue_);
        std::string list = "\r\n";
        // Besides the leading blank line, a space-only line follows job 3. Status later reports 8
        // jobs for these six, so both blank lines are counted while the final line break adds
        // none.
        for (int k = 1; k <= 6; ++k) list += Job(k) + (k == 3 ? "\r\n \r\n" : "\r\n");

        std::atomic<bool> stop{false};
        std::atomic<int> most{0};
        std::thread watcher([&] {
            const std::string self = platform::SelfExecutablePath();
            while (!stop) {
                std::set<std::string> jobs;
                for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                    const auto args = CommandLineOf(entry.path().filename().string());
                    // Only a process whose command line is exactly this binary, --provider-job and
                    // a job file under this queue counts as a worker.
                    if (args.size() == 3 && args[0] == self && args[1] == "--provider-job" &&
                        args[2].rfind(queue_, 0) == 0)
                        jobs.insert(args[2]);
                }
                // Asked after the scan: a job whose record came during it
                // may already have made room for the next worker.
                int running = 0;
                for (const std::string& job : jobs) running += RawExists(GetQueueJobMetaPath(job)) ? 0 : 1;
                // most only grows. It ends as the largest number of record-less workers seen at
                // once.
                most = std::max(most.load(), running);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::string status;
        // Returns 1 once the whole list has been run.
        EXPECT_EQ(RunProviderQueue(list, workers, status), 1);
        stop = true;
        watcher.join();

        EXPECT_EQ(status, "Queue completed 8 jobs with workers=" + std::to_string(workers) + ".");
        EXPECT_LE(most.load(), workers);
        if (workers > 1) {
            // With four workers allowed, at least two must have been seen together, so jobs really
            // ran in parallel.
            EXPECT_GE(most.load(), 2);
        }
        for (int k = 1; k <= 6; ++k) {
            const std::string folder = GetQueueJobFolder(queue_, k);
            EXPECT_NE(ReadRaw(folder + "/40_Meta.cfg").find("FinalDecision=SUCCESS"), std::string::npos)
                << k << ": " << ReadRaw(folder + "/40_Meta.cfg") << "\n" << ReadRaw(ws::GetAppLogPath());
            // A WorkerPID in worker_launcher.cfg shows the job went through the launcher script.
            EXPECT_NE(ReadRaw(folder + "/worker_launcher.cfg").find("WorkerPID="), std::string::npos) << k;
        }
    }
    std::string status;
    // An empty list still returns 1 but leaves status empty.
    EXPECT_EQ(RunProviderQueue("", 2, status), 1);
    EXPECT_EQ(status, "");
}

// Once `trigger` exists, every reading of the queue's clock is a minute
// later than the one before.
void SpeedUpClockWhen(const std::string& trigger) {
    // The offset is shared so every copy of the lambda adds to the same value. Once the trigger
    // exists, the first reading is 60000 ms ahead, the next 120000 ms, and so on.
    auto offset = std::make_shared<std::uint64_t>(0);
    detail::SetProviderQueueTimingForTesting({[trigger, offset] {
                                                  if (RawExists(trigger)) *offset += 60000;
                                                  return platform::MonotonicMilliseconds() + *offset;
                                              },
                                              20, 30000, 10000});
}

// A worker that ends without its record (here: an unknown provider; and one
// whose job folder takes neither its result nor its record) has failed: the
// queue says so at once instead of waiting for the job's time-out (a minute
// at least), in the record when it can write it and in the log.
TEST_F(ProviderQueue, AWorkerThatEndsWithoutARecordFailsAtOnce) {
    // Job 1's unknown provider makes its worker exit without a record. Job 2's result and record
    // paths are folders, so its worker can store neither.
    const std::string unknown = Job(1, "NOPE");
    const std::string blocked = Job(2);
    const std::string blockedFolder = GetQueueJobFolder(queue_, 2);
    for (const char* name : {"20_Result.txt", "40_Meta.cfg"}) std::filesystem::create_directories(blockedFolder + "/" + name);
    std::string status;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunProviderQueue(unknown + "\r\n" + blocked, 2, status), 1);
    // Far below the one-minute time-out, so the queue did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(status, "Queue completed 2 jobs with workers=2.");

    const std::string folder = GetQueueJobFolder(queue_, 1);
    // Job 1's record is written by the queue itself, with zero duration and worker PID.
    EXPECT_EQ(ReadRaw(folder + "/40_Meta.cfg"),
              "[ProviderQueueResult]\r\nQueueRunID=Queue_Run_1\r\nJobID=Job_000001\r\nSequenceIndex=1\r\n"
              "ProviderUsed=NOPE\r\nProviderHealthy=0\r\nIsSynthetic=0\r\nTimeoutSeconds=" +
                  std::to_string(ws::GetStageTimeoutSeconds("EXECUTION")) +
                  "\r\nDurationMs=0\r\nWorkerPID=0\r\nTimedOut=0\r\nFinalDecision=FAILED\r\n"
                  "ErrorText=Worker ended without storing its result.");
    const std::string log = ReadRaw(ws::GetAppLogPath());
    EXPECT_NE(log.find("Provider queue | job failed, worker ended without storing its result: " + unknown),
              std::string::npos)
        << log;
    // The queue cannot write job 2's record either, so the log names the blocked record path.
    EXPECT_NE(log.find("Provider queue | job failed, worker ended without storing its result (the record could not "
                       "be written either: " +
                       blockedFolder + "/40_Meta.cfg): " + blocked),
              std::string::npos)
        << log;
}

TEST_F(ProviderQueue, ALateWorkerLosesItsAgentsToo) {
    platform::SetEnvVar("FAKE_AGENT_SLEEP_MS", "60000");
    // The agent writes this file when it starts. The clock only speeds up after that, so the
    // time-out strikes while the agent is running.
    platform::SetEnvVar("FAKE_AGENT_RECORD", dir_ / "agent_started.txt");
    const std::string job = Job(1);
    const std::string folder = GetQueueJobFolder(queue_, 1);
    SpeedUpClockWhen(dir_ / "agent_started.txt");
    std::string status;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunProviderQueue(job, 1, status), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));

    EXPECT_TRUE(RawExists(dir_ / "agent_started.txt"));
    // No "not signalled" line means the checked kill accepted the worker.
    EXPECT_EQ(ReadRaw(ws::GetAppLogPath()).find("not signalled"), std::string::npos);
    // The worker's PID also serves as its session ID here. No live process left in that session
    // means the agent was stopped together with the worker.
    const long worker = std::stol(ReadRaw(folder + "/worker.pid"));
    EXPECT_EQ(LiveInSession(worker), 0);
    EXPECT_EQ(ReadRaw(folder + "/30_Error.txt"), "PROVIDER_TIMEOUT | Parent queue timeout before worker completed.");
    // The queue writes the time-out record itself, with TimedOut=1 and a TimeoutReason line in
    // place of ErrorText.
    EXPECT_EQ(ReadRaw(folder + "/40_Meta.cfg"),
              "[ProviderQueueResult]\r\nQueueRunID=Queue_Run_1\r\nJobID=Job_000001\r\nSequenceIndex=1\r\n"
              "ProviderUsed=CODEX\r\nProviderHealthy=0\r\nIsSynthetic=0\r\nTimeoutSeconds=" +
                  std::to_string(ws::GetStageTimeoutSeconds("EXECUTION")) +
                  "\r\nDurationMs=0\r\nWorkerPID=0\r\nTimedOut=1\r\nFinalDecision=PROVIDER_TIMEOUT\r\n"
                  "TimeoutReason=Parent queue timeout");
}

// A worker gets its parent's instance, settings file and no-save switch,
// and the checked kill still knows it for the worker it started.
TEST_F(ProviderQueue, WorkersRunOnTheParentsInstanceAndStillStopWhenLate) {
    // Saved here and restored straight after the run, so the assertions below and later tests see
    // the original instance.
    const ws::InstanceContext saved = ws::Instance();
    ws::Instance().InstanceId = "beta";
    // The config path holds a space, so this checks it reaches the worker as one argument.
    ws::Instance().ConfigFilePath = dir_ / "odd name/Mardotel.cfg";
    ws::Instance().NoSaveConfig = true;
    platform::SetEnvVar("QUEUE_TEST_WORKER_ARGS", dir_ / "worker_args.txt");
    platform::SetEnvVar("FAKE_AGENT_SLEEP_MS", "60000");
    platform::SetEnvVar("FAKE_AGENT_RECORD", dir_ / "agent_started.txt");
    const std::string job = Job(1);
    const std::string folder = GetQueueJobFolder(queue_, 1);
    SpeedUpClockWhen(dir_ / "agent_started.txt");
    std::string status;
    EXPECT_EQ(RunProviderQueue(job, 1, status), 1);
    ws::Instance() = saved;

    // The worker records the arguments after its job file, one per line.
    EXPECT_EQ(ReadRaw(dir_ / "worker_args.txt"),
              "--instance-id\nbeta\n--config-file\n" + dir_ / "odd name/Mardotel.cfg" + "\n--no-save-config\n");
    EXPECT_EQ(ReadRaw(ws::GetAppLogPath()).find("not signalled"), std::string::npos);
    EXPECT_EQ(LiveInSession(std::stol(ReadRaw(folder + "/worker.pid"))), 0);
    EXPECT_NE(ReadRaw(folder + "/40_Meta.cfg").find("TimeoutReason=Parent queue timeout"), std::string::npos);
}

TEST_F(ProviderQueue, AForeignPidIsLeftAlone) {
    // The shell starts sleep in the background in a new session and prints its PID. This gives a
    // live process that has nothing to do with the queue.
    FILE* started = ::popen("setsid sleep 30 > /dev/null 2>&1 & echo $!", "r");
    ASSERT_NE(started, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, started), nullptr);
    ::pclose(started);
    const long sleeper = std::stol(line);

    // The real worker runs on meanwhile (its agent sleeps), so the queue
    // waits for the time-out, then finds the foreign pid in worker.pid.
    platform::SetEnvVar("FAKE_AGENT_SLEEP_MS", "60000");
    const std::string job = Job(1);
    const std::string folder = GetQueueJobFolder(queue_, 1);
    const std::string swapped = dir_ / "swapped";
    SpeedUpClockWhen(swapped);
    std::string worker;
    // Waits up to 1000 × 10 ms = 10 s for the launcher's file and keeps the real worker PID. It
    // then puts the sleeper's PID in worker.pid and only afterwards creates the trigger, so the
    // time-out comes after the swap.
    std::thread swapper([&] {
        for (int i = 0; i < 1000 && !RawExists(folder + "/worker_launcher.cfg"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        worker = ReadRaw(folder + "/worker.pid");
        WriteRaw(folder + "/worker.pid", std::to_string(sleeper) + "\n");
        WriteRaw(swapped, "");
    });
    std::string status;
    EXPECT_EQ(RunProviderQueue(job, 1, status), 1);
    swapper.join();
    while (!worker.empty() && (worker.back() == '\n' || worker.back() == '\r')) worker.pop_back();
    // The real worker is still running, so the test stops it here with its expected command line.
    // signalled shows the check accepts that match.
    EXPECT_TRUE(platform::KillCheckedSessionTree(worker, {platform::SelfExecutablePath(), "--provider-job", job}, 10000)
                    .signalled);

    // The sleeper survives because its command line does not match a worker's. The log records
    // that the PID in worker.pid was not signalled.
    EXPECT_TRUE(Alive(sleeper));
    EXPECT_NE(ReadRaw(ws::GetAppLogPath()).find("worker.pid " + std::to_string(sleeper) + " not signalled"),
              std::string::npos);
    EXPECT_NE(ReadRaw(folder + "/40_Meta.cfg").find("TimeoutReason=Parent queue timeout"), std::string::npos);
    ::kill(static_cast<pid_t>(sleeper), SIGKILL);
}

}  // namespace
}  // namespace mardotel::providers

// A worker: the settings of the test's program folder, then one job. The
// options after the job file (the parent's instance) are written, one a
// line, to the file QUEUE_TEST_WORKER_ARGS names.
int main(int argc, char** argv) {
    // Started as a worker, argv[2] is the job file. Any further arguments are only recorded, not
    // parsed.
    if (argc >= 3 && std::string(argv[1]) == "--provider-job") {
        if (const char* record = std::getenv("QUEUE_TEST_WORKER_ARGS")) {
            std::string args;
            for (int i = 3; i < argc; ++i) args += std::string(argv[i]) + "\n";
            mardotel::testing::WriteRaw(record, args);
        }
        const char* program = std::getenv(kProgramVariable);
        // Points the program folder at the test's temporary one, so LoadAppConfig reads the
        // settings the fixture saved.
        if (program != nullptr) mardotel::platform::SetProgramFolderForTesting(program);
        mardotel::workspace::LoadAppConfig();
        std::string status;
        // The job's run code becomes this process's exit status.
        return mardotel::providers::RunProviderQueueJob(argv[2], status);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
