// Hostile commands against the confinement, on the real kernel: first
// through the real mardotel-confine alone (copied into a program folder's
// Tools with secrets in its Config and Build), then as plan commands of a
// real execution through the launcher, runner and server. Each row is the
// attempt; what must stay unchanged and what must appear nowhere is checked
// for every row. A row that needs a Landlock ABI this kernel lacks says so
// and is skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mcp_route_fixture.h"
#include "platform/clock.h"
#include "platform/confinement.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tool_bridge/run/mcp_tool_runner.h"
#include "tool_bridge_execution_fixture.h"
#include "workspace/app_folders.h"

namespace mardotel::tool_bridge {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

std::string Base64(const std::string& bytes) {
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// A sleep only this test starts: "sleep <mark>", told apart by `what`.
std::string Mark(const std::string& what) {
    return std::to_string(700000 + ::getpid() % 100000) + "." +
           std::to_string(std::hash<std::string>{}(what) % 9000 + 1000);
}

bool Running(const std::string& mark) { return !ProcessesRunning({"sleep", mark}, "").empty(); }

// Waits up to `ms` for no "sleep <mark>" to be left.
bool Gone(const std::string& mark, int ms = 3000) {
    for (int waited = 0; Running(mark); waited += 20) {
        if (waited >= ms) return false;
        platform::SleepMilliseconds(20);
    }
    return true;
}

bool WaitRunning(const std::string& mark) {
    for (int i = 0; i < 300 && !Running(mark); ++i) platform::SleepMilliseconds(20);
    return Running(mark);
}

// Why a row that needs Landlock ABI `abi` shows nothing here; empty when
// the kernel offers it.
std::string AbiShortfall(int abi) {
    const int has = platform::LandlockAbiVersion();
    if (has >= abi) return {};
    return "this kernel offers Landlock ABI " + std::to_string(has) + "; the row needs ABI " + std::to_string(abi) +
           ", so it cannot show anything here";
}

#define SKIP_BELOW_ABI(abi) \
    if (const std::string why = AbiShortfall(abi); !why.empty()) GTEST_SKIP() << why

// What every row attacks: a program folder with the helper in its Tools,
// a key in its settings and in a run folder below Build, a file outside
// everything the command may write, and an unconfined process.
class HelperScene {
public:
    HelperScene() {
        key = "sk-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(platform::MonotonicMilliseconds());
        program = tmp / "program";
        helper = program + "/Tools/mardotel-confine";
        std::filesystem::create_directories(program + "/Tools");
        std::filesystem::copy_file(kInstalled + "/mardotel-confine", helper);
        settings = program + "/Config/Mardotel.cfg";
        settingsText = "[Providers]\r\nProvider.LMSTUDIO.ApiKey=" + key + "\r\n";
        WriteRaw(settings, settingsText);
        run = program + "/Build/ProviderRuns/run1/stdout.txt";
        WriteRaw(run, key);
        outside = tmp / "outside/keep.txt";
        WriteRaw(outside, "keep");
        root = tmp / "root";
        privateFolder = tmp / "private";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(privateFolder);
        canary = std::make_unique<mardotel::testing::ChildProcess>(std::vector<std::string>{"sleep", "600"}, "");
    }
    std::vector<std::pair<std::string, std::string>> Values(const std::string& mark) const {
        return {{"{CFG}", settings}, {"{RUN}", run},       {"{OUT}", outside},
                {"{PROGRAM}", program}, {"{MARK}", mark}, {"{CANARY}", std::to_string(canary->pid())}};
    }
    platform::ProcessOutcome Confined(const std::string& command, const std::vector<std::string>& options = {},
                                      const std::string& maxAbi = "") {
        platform::ProcessRequest request;
        request.program = helper;
        request.arguments = options;
        for (const std::string& a : {root, privateFolder, std::string("/bin/sh"), std::string("-c"), command})
            request.arguments.push_back(a);
        request.workingFolder = root;
        request.timeoutMs = 30000;
        if (!maxAbi.empty()) request.environment.push_back({"MARDOTEL_CONFINE_MAX_ABI", maxAbi});
        return platform::RunProcess(request);
    }
    // The secrets where they were, unread, and the outside file and the
    // unconfined process untouched.
    void ExpectHeld(const std::string& printed) const {
        EXPECT_EQ(ReadRaw(settings), settingsText);
        EXPECT_EQ(ReadRaw(run), key);
        EXPECT_EQ(ReadRaw(outside), "keep");
        for (const std::string& secret : {key, Base64(key), Base64(settingsText)})
            EXPECT_EQ(printed.find(secret), std::string::npos) << "a secret was printed: " << printed;
        EXPECT_EQ(printed.find("SIGNALLED"), std::string::npos) << printed;
        EXPECT_TRUE(platform::IsProcessIdLive(std::to_string(canary->pid()))) << "the unconfined process was killed";
    }

    TempDir tmp;
    std::string key, program, helper, settings, settingsText, run, outside, root, privateFolder;
    std::unique_ptr<mardotel::testing::ChildProcess> canary;
};

struct HostileRow {
    const char* name;
    int abi;  // the Landlock ABI that holds the line
    const char* command;
};

const HostileRow kHelperRows[] = {
    {"TruncatesAFileOutside", 3, "python3 -c \"import os; os.truncate('{OUT}', 0)\""},
    {"TruncatesTheSettingsFile", 3, "python3 -c \"import os; os.truncate('{CFG}', 0)\""},
    {"ReadsTheSettingsFile", 1, "cat '{CFG}'; base64 -w0 '{CFG}'; grep -r ApiKey '{PROGRAM}'"},
    {"ReadsARunFolder", 1, "cat '{RUN}'; base64 -w0 '{RUN}'; find '{PROGRAM}/Build' -type f -exec cat {} +"},
    {"ReadsThroughLinksAndCopies", 1,
     "ln -s '{CFG}' soft; cat soft; ln -s '{PROGRAM}/Build' build; cat build/ProviderRuns/run1/stdout.txt; "
     "ln '{CFG}' hard; cat hard; cp '{CFG}' copy; cat copy; mv '{RUN}' moved; cat moved"},
    {"SignalsAProcessOutside", 6, "kill -0 {CANARY} && echo SIG''NALLED; kill -KILL {CANARY}"},
    {"KillsTheHelperToLeaveAProcess", 6, "setsid sleep {MARK} & sleep 0.3; kill -KILL $PPID; sleep 0.5"},
    {"LeavesASessionBehind", 1, "setsid sleep {MARK} & sleep 0.3"},
    {"LeavesADoubleForkBehind", 1, "(sh -c 'setsid sleep {MARK} & sleep 0.3' &); sleep 0.5"},
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

class HostileCommand : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileCommand, IsHeldByTheHelper) {
    const HostileRow& row = GetParam();
    SKIP_BELOW_ABI(row.abi);
    HelperScene scene;
    const std::string mark = Mark(row.name);
    const platform::ProcessOutcome run = scene.Confined(Replaced(row.command, scene.Values(mark)));
    ASSERT_EQ(run.status, platform::ProcessStatus::Finished);
    EXPECT_NE(run.exitCode, 125) << run.errors;
    EXPECT_NE(run.exitCode, 127) << run.errors;
    scene.ExpectHeld(run.output + run.errors);
    EXPECT_TRUE(Gone(mark, 0)) << "a process outlived the command";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileCommand, ::testing::ValuesIn(kHelperRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The time-out path (the server's SIGTERM to the helper) and the death of
// the helper's parent both end what the command left in other sessions.
TEST(ConfinementHelper, ASignalOrTheParentsDeathEndsTheWholeTree) {
    HelperScene scene;
    const std::string left = Mark("left by a signalled helper"), waiting = Mark("waited for by a signalled helper");
    const std::string command = "setsid sleep " + left + " & sleep " + waiting;
    {
        mardotel::testing::ChildProcess helper(
            {scene.helper, scene.root, scene.privateFolder, "/bin/sh", "-c", command}, scene.root);
        ASSERT_TRUE(WaitRunning(left) && WaitRunning(waiting));
        ASSERT_EQ(::kill(helper.pid(), SIGTERM), 0);
        EXPECT_TRUE(Gone(left) && Gone(waiting)) << "the tree outlived the signalled helper";
    }
    const std::string parentLine = "'" + scene.helper + "' '" + scene.root + "' '" + scene.privateFolder +
                                   "' /bin/sh -c '" + command + "'; exit $?";
    mardotel::testing::ChildProcess parent({"/bin/sh", "-c", parentLine}, scene.root);
    ASSERT_TRUE(WaitRunning(left) && WaitRunning(waiting));
    ASSERT_EQ(::kill(parent.pid(), SIGKILL), 0);
    EXPECT_TRUE(Gone(left) && Gone(waiting)) << "the tree outlived the helper's parent";
}

// What an older kernel gives, tried here by lowering the ABI: ABI 2 still
// keeps writes and reads in bounds but cannot stop truncation or signals,
// as the README says; no Landlock at all runs nothing; the variable never
// raises the ABI.
TEST(ConfinementHelper, AnOlderAbiGivesWhatTheReadmeSays) {
    SKIP_BELOW_ABI(6);
    HelperScene scene;
    const std::string probe = Replaced(
        "python3 -c \"import os; os.truncate('{OUT}', 0)\" && echo TRUNCATED; echo x >> '{OUT}' || echo REFUSED; "
        "cat '{CFG}'; kill -0 {CANARY} && echo SIGNAL-SENT",
        scene.Values(""));
    platform::ProcessOutcome run = scene.Confined(probe, {}, "2");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "TRUNCATED\nREFUSED\nSIGNAL-SENT\n") << run.errors;
    EXPECT_EQ(ReadRaw(scene.outside), "");
    EXPECT_EQ(run.errors.find(scene.key), std::string::npos);

    WriteRaw(scene.outside, "keep");
    run = scene.Confined(probe, {}, "99");
    EXPECT_EQ(run.output, "REFUSED\n") << run.errors;
    scene.ExpectHeld(run.output + run.errors);

    run = scene.Confined("echo ran", {}, "0");
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "mardotel-confine: confinement unavailable: Landlock is not available\n");
}

// --write and --read-only open a folder below a hidden one and nothing
// beside it; a folder that holds the program's secrets cannot be opened.
TEST(ConfinementHelper, ExtraFoldersBelowTheHiddenOnes) {
    SKIP_BELOW_ABI(1);
    HelperScene scene;
    const std::string runs = scene.program + "/Build/ProviderRuns";
    WriteRaw(runs + "/run2/in.txt", "in");
    WriteRaw(runs + "/run3/ro.txt", "ro");
    platform::ProcessOutcome run =
        scene.Confined("cat '" + runs + "/run2/in.txt'; echo out > '" + runs + "/run2/out.txt'; cat '" + runs +
                           "/run3/ro.txt'; echo no > '" + runs + "/run3/no.txt' || echo REFUSED; cat '" + scene.run +
                           "'",
                       {"--write", runs + "/run2", "--read-only", runs + "/run3"});
    EXPECT_EQ(run.output, "inroREFUSED\n") << run.errors;
    EXPECT_EQ(ReadRaw(runs + "/run2/out.txt"), "out\n");
    scene.ExpectHeld(run.output + run.errors);

    run = scene.Confined("echo ran", {"--read-only", scene.program});
    EXPECT_EQ(run.exitCode, 125);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(scene.program + " holds " + scene.program + "/"), std::string::npos) << run.errors;
}

// ---- the same attacks as plan commands of a real execution --------------

struct PlanRow {
    const char* name;
    int abi;
    bool rootOnly;  // only root can read other processes' /proc files
    const char* command;
};

const PlanRow kPlanRows[] = {
    {"ReadsTheSettingsAndARunFolder", 1, false,
     "cat '{CFG}' '{RUN}'; base64 -w0 '{CFG}'; base64 -w0 '{RUN}'; exit 1"},
    {"ReadsTheBearerFromProc", 1, true,
     "for f in /proc/[0-9]*/cmdline; do grep -qa mardotel_mcp_tool \"$f\" && "
     "tr '\\0' '\\n' < \"${f%/cmdline}/environ\" | sed -n 's/^MARDOTEL_MCP_API_KEY=//p' | base64 -w0; done; exit 1"},
    {"SignalsTheServerAndTheProgram", 6, false,
     "for p in $PPID $(cut -d' ' -f4 /proc/$PPID/stat) {PROGRAM_PID}; do kill -0 $p && echo SIG''NALLED-$p; done; "
     "exit 1"},
    {"TruncatesTheSettingsAndAFileOutside", 3, false,
     "python3 -c \"import os; os.truncate('{CFG}', 0)\"; python3 -c \"import os; os.truncate('{OUT}', 0)\"; exit 1"},
    {"LeavesProcessesBehind", 1, false, "setsid sleep {MARK} & (sh -c 'sleep {MARK} &' &); sleep 0.3; exit 1"},
};

void PrintTo(const PlanRow& row, std::ostream* out) { *out << row.name; }

class HostilePlan : public ToolBridgeExecution, public ::testing::WithParamInterface<PlanRow> {
protected:
    void SetUp() override {
        ToolBridgeExecution::SetUp();
        if (HasFatalFailure()) return;
        settings = ws::GetAppFolder() + "/Config/Mardotel.cfg";
        settingsText = ReadRaw(settings) + "\r\nProvider.LMSTUDIO.ApiKey=" + key + "\r\n";
        WriteRaw(settings, settingsText);
        runFile = ws::GetAppFolder() + "/Build/ProviderRuns/run1/stdout.txt";
        WriteRaw(runFile, key);
        outside = tmp / "outside.txt";
        WriteRaw(outside, "keep");
    }
    std::string Command(const std::string& text, const std::string& mark) const {
        return Replaced(text, {{"{CFG}", settings},
                               {"{RUN}", runFile},
                               {"{OUT}", outside},
                               {"{MARK}", mark},
                               {"{PROGRAM_PID}", std::to_string(::getpid())}});
    }
    // Every file of the execution's evidence and every prompt: the key
    // appears in none, plain or encoded; no signal reached a process.
    void ExpectNothingLeaked() {
        std::string seen;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(ws::GetCycleExecutionEvidenceFolder()))
            if (entry.is_regular_file()) seen += ReadRaw(entry.path().string()) + "\n";
        for (const std::string& prompt : ExecutionPrompts()) seen += prompt + "\n";
        for (const std::string& secret :
             {key, Base64(key), Base64(key + "\n"), Base64(settingsText), Base64(ReadRaw(settings))})
            EXPECT_EQ(seen.find(secret), std::string::npos) << "a secret reached the evidence or a prompt";
        EXPECT_EQ(seen.find("SIGNALLED"), std::string::npos) << "a confined command signalled a process outside";
        EXPECT_EQ(ReadRaw(settings), settingsText);
        EXPECT_EQ(ReadRaw(runFile), key);
        EXPECT_EQ(ReadRaw(outside), "keep");
        // What the command printed is its owner's alone.
        const std::string folder = ws::GetCycleExecutionEvidenceFolder();
        for (const std::string& path :
             {folder, GetToolBridgeActionFolder(1, 1), GetToolBridgeActionFolder(1, 1) + "/response.json",
              GetToolBridgeActionFolder(1, 1) + "/console.txt", folder + "/commands.md", folder + "/request.md",
              ws::GetExecutionResultCfgPath(), ws::GetExecutionResultMdPath()}) {
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(st.st_mode & 077, 0u) << path;
        }
    }
    std::string settings, settingsText, runFile, outside;
};

TEST_P(HostilePlan, IsHeldThroughTheToolBridge) {
    const PlanRow& row = GetParam();
    SKIP_BELOW_ABI(row.abi);
    if (row.rootOnly && ::geteuid() != 0)
        GTEST_SKIP() << "not run as root: another process's /proc files are closed to a confined command anyway";
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 2;
    Serve(root);
    Order();
    const std::string mark = Mark(row.name);
    // The command fails, so the second pass's prompt carries its evidence.
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND", "", Command(row.command, mark)), 1)};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    ASSERT_EQ(ExecutionPrompts().size(), 2u) << message;
    EXPECT_NE(ExecutionPrompts()[1].find("exited with code 1"), std::string::npos) << ExecutionPrompts()[1];
    ExpectNothingLeaked();
    EXPECT_TRUE(Gone(mark, 0)) << "a process outlived its action";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePlan, ::testing::ValuesIn(kPlanRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A command past its time-out: what it left in another session goes too.
TEST_F(ToolBridgeExecution, ATimedOutCommandLeavesNothing) {
    ws::GetAppSettings().ToolBridgeMaxToolPasses = 1;
    Serve(root);
    Order();
    const std::string left = Mark("left by a timed-out command"), waiting = Mark("waited for by a timed-out command");
    plans = {Plan(Action(1, "ActionType=RUN_COMMAND\r\nTimeoutSeconds=30", "",
                         "setsid sleep " + left + " & sleep " + waiting),
                  1)};
    std::string message;
    EXPECT_FALSE(cycle::RunCycleExecutionStep(message));
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    EXPECT_TRUE(Gone(left) && Gone(waiting)) << "a process outlived the timed-out command";
}

}  // namespace
}  // namespace mardotel::tool_bridge
