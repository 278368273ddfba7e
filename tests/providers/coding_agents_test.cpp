/*
 * Tests the coding-agent adapters RunCodexCli, RunKimiCli and RunOpenCodeCli, and the Locate
 * functions that find their programs. The fixture gives each test a temporary current folder, a
 * working folder with a space in its name, a private HOME, a PATH holding only dir_/bin, and a
 * Tools/mardotel-confine script in a temporary program folder. Agents are symlinks to
 * MARDOTEL_FAKE_AGENT, steered through FAKE_AGENT_ variables. The tests read back the prefixed
 * lines it appends to record.txt and the run folders each adapter makes under
 * Build/agent-runs/<tool> in the current folder.
 */
#include "providers/coding_agents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/process_stamp.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"

namespace mardotel::providers {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

using Adapter = std::function<ProviderRunCode(std::string_view, std::string_view, std::string&, std::string&,
                                              std::int32_t)>;
using AdapterCall = ProviderRunCode (*)(std::string_view, std::string_view, std::string&, std::string&, std::int32_t);
// The adapters without a run folder, as the tables take them.
const AdapterCall Codex = RunCodexCli;
const AdapterCall OpenCode = RunOpenCodeCli;

// A temporary current folder, working folder, HOME and an empty PATH; every
// variable the adapters or the fake agent read is restored afterwards.
class CodingAgents : public ::testing::Test {
protected:
    // HOME and PATH point inside dir_, so a Locate search sees only the links a test makes. The
    // XDG variables are unset, so OpenCode's state folders are taken under HOME, as the argument
    // test expects.
    void SetUp() override {
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "bin");
        Set("HOME", dir_ / "home");
        Set("PATH", dir_ / "bin");
        Set("FAKE_AGENT_RECORD", record_);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            platform::UnsetEnvVar(name);
        // A stand-in for the confinement helper that OpenCode runs under:
        // it records its command line, then runs the command unconfined.
        WriteRaw(program_ / "Tools/mardotel-confine",
                 "#!/bin/sh\nfor a in \"$@\"; do printf 'confine=%s\\n' \"$a\" >> \"$FAKE_AGENT_RECORD\"; done\n"
                 "while [ \"$1\" = --write ] || [ \"$1\" = --read-only ]; do shift 2; done\nshift 2\nexec \"$@\"\n");
        ::chmod((program_ / "Tools/mardotel-confine").c_str(), 0755);
    }

    static void Set(const char* name, const std::string& value) { platform::SetEnvVar(name, value); }

    // A link to the fake agent at dir_/relative.
    std::string Agent(const std::string& relative) const {
        // Makes a link rather than a copy, so a located path is the link itself and can be
        // compared with dir_/relative; missing parent folders are made first.
        const std::string path = dir_ / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_symlink(MARDOTEL_FAKE_AGENT, path);
        return path;
    }

    // Returns, in order, the rest of each record line that starts with prefix; a last line without
    // a newline still counts.
    std::vector<std::string> Record(const std::string& prefix) const {
        std::vector<std::string> lines;
        const std::string text = ReadRaw(record_);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
            start = end + 1;
        }
        return lines;
    }

    // The run folders made below the current folder for a tool, in no order.
    std::vector<std::string> RunFolders(const std::string& tool) const {
        std::vector<std::string> found;
        // Run folders sit below the current folder, not the working folder; an absent tool folder
        // gives an empty list.
        const std::string parent = current_ + "/Build/agent-runs/" + tool;
        if (!std::filesystem::is_directory(parent)) return found;
        for (const auto& e : std::filesystem::directory_iterator(parent)) found.push_back(e.path().string());
        return found;
    }

    TempDir dir_;
    std::string current_ = dir_ / "current";
    std::string work_ = dir_ / "work folder";
    std::string record_ = dir_ / "record.txt";
    mardotel::testing::CurrentFolderScope scope_{current_};
    // A second temporary folder is the program folder and holds only Tools/mardotel-confine.
    TempDir program_;
    mardotel::testing::ProgramFolderScope programScope_{program_.path()};
    // Lists every variable the adapters, the Locate functions and the agent read, including HOME
    // and PATH, which SetUp replaces.
    mardotel::testing::EnvironmentScope environment_{
        "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
        "CODEX_CLI", "CODEX_PATH", "KIMI_CLI", "KIMI_PATH", "OPENCODE_CLI", "OPENCODE_PATH", "APPDATA", "HOME", "PATH",
        "MARDOTEL_CODEX_MODEL", "MARDOTEL_KIMI_MODEL", "MARDOTEL_OPENCODE_MODEL", "MARDOTEL_AGENT_FULL_ACCESS",
        "OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_API_BASE", "FAKE_AGENT_RECORD", "FAKE_AGENT_ECHO",
        "FAKE_AGENT_STDOUT", "FAKE_AGENT_STDERR", "FAKE_AGENT_LAST_MESSAGE", "FAKE_AGENT_SLEEP_MS", "FAKE_AGENT_EXIT",
        "FAKE_AGENT_REPLIES"};
};

TEST_F(CodingAgents, LookupOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> agents;                            // links made below dir_
        std::vector<std::pair<const char*, std::string>> settings;  // "@" stands for dir_
        std::function<std::string()> locate;
        std::string expected;  // below dir_; empty: nothing found
    };
    // Examples: a CODEX_CLI naming no file falls through to CODEX_PATH, whose surrounding spaces
    // are trimmed. A .cmd launcher beats the bare name in the same folder. The APPDATA npm folder
    // is searched only when APPDATA is set. A CODEX_CLI naming a folder finds nothing, since
    // dir_/bin is empty.
    const std::vector<Case> cases = {
        {"missing CLI, existing PATH variable", {"tools/codex-b"},
         {{"CODEX_CLI", "@/tools/none"}, {"CODEX_PATH", " @/tools/codex-b "}}, LocateCodexCli, "tools/codex-b"},
        {"CLI variable first", {"tools/a", "tools/b"}, {{"CODEX_CLI", "@/tools/a"}, {"CODEX_PATH", "@/tools/b"}},
         LocateCodexCli, "tools/a"},
        {"npm launcher before PATH", {"appdata/npm/codex.cmd", "appdata/npm/codex", "bin/codex"},
         {{"APPDATA", "@/appdata"}}, LocateCodexCli, "appdata/npm/codex.cmd"},
        {"npm tool without launcher", {"appdata/npm/opencode", "bin/opencode"}, {{"APPDATA", "@/appdata"}},
         LocateOpenCodeCli, "appdata/npm/opencode"},
        {"npm folder ignored without APPDATA", {"appdata/npm/codex", "bin/codex"}, {}, LocateCodexCli, "bin/codex"},
        {"PATH launcher before tool", {"bin/opencode.cmd", "bin/opencode"}, {}, LocateOpenCodeCli,
         "bin/opencode.cmd"},
        {"nothing", {}, {{"CODEX_CLI", "@/bin"}}, LocateCodexCli, ""},
        {"Kimi in HOME before PATH", {"home/.local/bin/kimi-cli", "bin/kimi"}, {}, LocateKimiCli,
         "home/.local/bin/kimi-cli"},
        {"Kimi by variable", {"tools/k", "home/.local/bin/kimi"}, {{"KIMI_PATH", "@/tools/k"}}, LocateKimiCli,
         "tools/k"},
        {"Kimi along PATH", {"bin/kimi-cli"}, {}, LocateKimiCli, "bin/kimi-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case. dir_/bin is emptied rather than removed because PATH names it.
        std::filesystem::remove_all(dir_ / "tools");
        std::filesystem::remove_all(dir_ / "appdata");
        std::filesystem::remove_all(dir_ / "home/.local");
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "bin")) std::filesystem::remove(e.path());
        for (const char* name : {"CODEX_CLI", "CODEX_PATH", "KIMI_CLI", "KIMI_PATH", "APPDATA"})
            platform::UnsetEnvVar(name);
        for (const std::string& a : c.agents) Agent(a);
        for (const auto& [name, value] : c.settings) {
            std::string v = value;
            // Replaces only the first '@' with dir_.
            if (const size_t at = v.find('@'); at != std::string::npos) v.replace(at, 1, dir_.path());
            Set(name, v);
        }
        // An empty expectation means the Locate function returns an empty string.
        EXPECT_EQ(c.locate(), c.expected.empty() ? "" : dir_ / c.expected);
    }
}

TEST_F(CodingAgents, ArgumentVectorsWithFullAccessOffAndOn) {
    Set("CODEX_CLI", Agent("bin/codex"));
    Set("OPENCODE_CLI", Agent("bin/opencode"));
    Set("KIMI_CLI", Agent("bin/kimi"));
    // Quotes, percent, a glob, an ampersand, a variable and backquotes: the argument vectors must
    // carry the prompt unchanged, with no shell in between.
    const std::string prompt = "Say \"hi\" to 100% of *.txt & $HOME `x`";
    std::string reply, error;

    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full access" : "default");
        // MARDOTEL_AGENT_FULL_ACCESS stays set after the loop, so the model checks below run with
        // full access.
        if (full) Set("MARDOTEL_AGENT_FULL_ACCESS", "1");
        std::filesystem::remove(record_);
        std::filesystem::remove_all(current_ + "/Build");
        ASSERT_EQ(RunCodexCli(work_, prompt, reply, error, 5000), 0) << error;
        // Build was just cleared, so the only run folder is this call's.
        std::string folder = RunFolders("codex").back();
        // Codex runs with approvals off, in the working folder, with the default model and a
        // sandbox chosen by full access. Its last message goes to a file in the run folder, and
        // "-" makes it read the prompt from its input.
        std::vector<std::string> codex{"-a", "never", "exec", "--skip-git-repo-check", "-C", work_, "-m", "gpt-5.4",
                                       "--sandbox", full ? "danger-full-access" : "workspace-write"};
        const std::vector<std::string> tail{"--output-last-message", folder + "/last_message.txt", "-"};
        std::vector<std::string> expected = codex;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Record("argv="), expected);
        // The prompt reaches Codex on standard input, and the agent runs with the working folder
        // as its current folder.
        EXPECT_EQ(Record("input="), std::vector<std::string>{prompt});
        EXPECT_EQ(Record("cwd="), std::vector<std::string>{work_});

        // A job's folder outside the working folder joins the sandbox's
        // writable roots; full access needs none.
        std::filesystem::remove(record_);
        ASSERT_EQ(RunCodexCli(work_, prompt, reply, error, 5000, dir_ / "job"), 0) << error;
        folder = RunFolders("codex").back();
        // Two run folders exist now; the test takes the greatest name as this call's.
        for (const std::string& f : RunFolders("codex"))
            if (f > folder) folder = f;
        expected = codex;
        // --add-dir appears only without full access, after the sandbox flag and before the
        // last-message pair.
        if (!full) expected.insert(expected.end(), {"--add-dir", dir_ / "job"});
        expected.insert(expected.end(), {"--output-last-message", folder + "/last_message.txt", "-"});
        EXPECT_EQ(Record("argv="), expected);

        // OpenCode's prompts are off either way; by default it runs under
        // the confinement helper, which opens its own folders, a private
        // temporary folder and the job's folder besides the working folder.
        for (const std::string job : {std::string(), dir_ / "job"}) {
            std::filesystem::remove(record_);
            std::filesystem::remove_all(current_ + "/Build/agent-runs/opencode");
            ASSERT_EQ(RunOpenCodeCli(work_, prompt, reply, error, 5000, job), 0) << error;
            // OpenCode gets the prompt as its last argument, so its input stays empty, and
            // permission prompts are skipped in both modes.
            EXPECT_EQ(Record("argv="), (std::vector<std::string>{"run", "--dir", work_, "--model", "openai/gpt-5.4-mini",
                                                                  "--dangerously-skip-permissions", "--format",
                                                                  "default", prompt}));
            EXPECT_EQ(Record("input="), std::vector<std::string>{""});
            std::vector<std::string> confine;
            if (!full) {
                // Without full access the helper gets a --write pair for each of OpenCode's four
                // state folders under HOME, which the adapter creates. A --write pair for the job
                // folder follows when one is given, then the working and temporary folders and the
                // command.
                for (const char* state : {".config", ".local/share", ".cache", ".local/state"}) {
                    confine.insert(confine.end(), {"--write", dir_ / ("home/" + std::string(state) + "/opencode")});
                    EXPECT_TRUE(std::filesystem::is_directory(confine.back())) << "made for the confinement";
                }
                if (!job.empty()) confine.insert(confine.end(), {"--write", job});
                const std::string runFolder = RunFolders("opencode").at(0);
                confine.insert(confine.end(), {work_, runFolder + "/tmp", dir_ / "bin/opencode", "run"});
                // The temporary folder given to the helper is also exported to OpenCode as TMPDIR.
                EXPECT_NE(ReadRaw(record_).find("env TMPDIR=" + runFolder + "/tmp"), std::string::npos) << ReadRaw(record_);
            }
            std::vector<std::string> head = Record("confine=");
            // Compares only the leading part of the helper's arguments, since OpenCode's remaining
            // arguments follow "run".
            if (head.size() > confine.size()) head.resize(confine.size());
            EXPECT_EQ(head, confine);
        }
    }

    // Model variables override the defaults; Codex's value is trimmed of spaces.
    Set("MARDOTEL_CODEX_MODEL", " gpt-test ");
    Set("MARDOTEL_OPENCODE_MODEL", "prov/model");
    std::filesystem::remove(record_);
    RunCodexCli(work_, prompt, reply, error, 5000);
    RunOpenCodeCli(work_, prompt, reply, error, 5000);
    const auto argv = Record("argv=");
    // Index 7 is the value after -m among Codex's thirteen arguments. OpenCode's arguments follow
    // them, with the model at their fifth place, after run, --dir, the folder and --model.
    EXPECT_EQ(argv.at(7), "gpt-test");
    EXPECT_EQ(argv.at(13 + 4), "prov/model");

    // Kimi reads the prompt as text from its input, prints only the final message, works in the
    // working folder under a step cap, and gets --model only when MARDOTEL_KIMI_MODEL is set.
    const std::vector<std::string> kimi{"--print",     "--input-format", "text", "--output-format",
                                        "text",        "--final-message-only",   "--work-dir",
                                        work_,         "--max-steps-per-turn",   "200"};
    std::filesystem::remove(record_);
    ASSERT_EQ(RunKimiCli(work_, prompt, reply, error, 5000), 0) << error;
    EXPECT_EQ(Record("argv="), kimi);
    EXPECT_EQ(Record("input="), std::vector<std::string>{prompt});
    Set("MARDOTEL_KIMI_MODEL", "kimi-k2");
    std::filesystem::remove(record_);
    RunKimiCli(work_, prompt, reply, error, 5000);
    std::vector<std::string> withModel = kimi;
    withModel.insert(withModel.end(), {"--model", "kimi-k2"});
    EXPECT_EQ(Record("argv="), withModel);
}

TEST_F(CodingAgents, KimiRunsInAPrivateHomeThatKeepsNoCopies) {
    Set("KIMI_CLI", Agent("bin/kimi"));
    // The caller's OpenAI variables must be unset for Kimi yet stay in the caller's own
    // environment.
    Set("OPENAI_API_KEY", "sk-caller");
    Set("OPENAI_BASE_URL", "http://127.0.0.1:9/v1");
    const std::string userKimi = dir_ / "home/.kimi";
    // Writes the five files the adapter copies into the private home; history.log is not among
    // them and must not be copied.
    for (const char* name : {"config.toml", "auth.json", "device_id", "kimi.json", "credentials/kimi-code.json"})
        WriteRaw(userKimi + "/" + name, std::string("secret of ") + name);
    WriteRaw(userKimi + "/history.log", "not copied");

    for (const bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "time-out" : "success");
        // With a 300 ms bound and a 5 s sleep the run ends with 124, and the copies must be
        // removed all the same.
        if (timeout) Set("FAKE_AGENT_SLEEP_MS", "5000");
        std::filesystem::remove(record_);
        std::filesystem::remove_all(current_ + "/Build");
        std::string reply, error;
        EXPECT_EQ(RunKimiCli(work_, "hi", reply, error, timeout ? 300 : 5000), timeout ? 124 : 0) << error;
        const std::string state = RunFolders("kimi").back() + "/state";
        // Kimi's HOME, USERPROFILE and HOMEPATH point into the run's state folder and its
        // temporary folders below it. HOMEDRIVE is unset, UTF-8 is forced and the OpenAI variables
        // are unset.
        EXPECT_EQ(Record("env "),
                  (std::vector<std::string>{"HOME=" + state, "USERPROFILE=" + state, "HOMEPATH=" + state,
                                            "HOMEDRIVE unset", "TEMP=" + state + "/tmp", "TMP=" + state + "/tmp",
                                            "TMPDIR=" + state + "/tmp", "PYTHONUTF8=1", "PYTHONIOENCODING=utf-8",
                                            "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "OPENAI_API_KEY unset",
                                            "OPENAI_BASE_URL unset", "OPENAI_API_BASE unset"}));
        // What the tool saw while it ran.
        EXPECT_EQ(Record("mode ~/"), (std::vector<std::string>{
                                         " 700", ".kimi 700", "tmp 700", ".kimi/credentials 700",
                                         ".kimi/config.toml 600", ".kimi/auth.json 600", ".kimi/device_id 600",
                                         ".kimi/kimi.json 600", ".kimi/credentials/kimi-code.json 600"}));
        // What is left after it.
        for (const char* name : {"config.toml", "auth.json", "device_id", "kimi.json", "credentials/kimi-code.json",
                                 "history.log"})
            EXPECT_FALSE(RawExists(state + "/.kimi/" + name)) << name;
        // The user's own files stay untouched.
        EXPECT_EQ(ReadRaw(userKimi + "/auth.json"), "secret of auth.json");
    }
    EXPECT_EQ(platform::GetEnvVar("OPENAI_API_KEY").value_or(""), "sk-caller");  // the caller's own stays
}

// A Kimi run killed outright leaves its copies of the user's files; the next
// start, given the run's folder, removes them when the run's process is gone
// and leaves a live run's.
TEST_F(CodingAgents, LeftoverKimiCopiesGoWhenTheirRunIsGone) {
    const std::string runs = current_ + "/Build/agent-runs/kimi";
    const char* const copies[] = {".kimi/config.toml", ".kimi/auth.json", ".kimi/device_id", ".kimi/kimi.json",
                                  ".kimi/credentials/kimi-code.json"};
    const struct {
        const char* run;
        std::string owner;  // empty: no owner file
        bool kept;
    } cases[] = {
        {"live", platform::CurrentProcessStamp(), true},
        {"reused-pid", "1:0", false},  // pid 1 runs, but started at another time
        {"gone", "999999999:5", false},
        {"no-owner", "", false},
        {"garbage", "not a stamp", false},
    };
    // The live case needs a real stamp, or it would test nothing.
    ASSERT_FALSE(cases[0].owner.empty());
    for (const auto& c : cases) {
        const std::string state = runs + "/" + c.run + "/state";
        for (const char* copy : copies) WriteRaw(state + "/" + copy, "secret");
        // Files in state/tmp belong to the run and must survive every sweep.
        WriteRaw(state + "/tmp/work.txt", "the run's own");
        if (!c.owner.empty()) WriteRaw(state + "/owner.stamp", c.owner);
    }
    const auto sweep = [&] {
        int removed = 0;
        for (const auto& c : cases) removed += RemoveLeftoverKimiCopies(runs + "/" + c.run);
        return removed;
    };
    // The four runs that are not live lose five copies each (4 * 5 = 20), and the expected count
    // adds three more removals. A second sweep then finds nothing.
    EXPECT_EQ(sweep(), 4 * 5 + 3);
    for (const auto& c : cases) {
        const std::string state = runs + "/" + c.run + "/state";
        for (const char* copy : copies) EXPECT_EQ(RawExists(state + "/" + copy), c.kept) << c.run << " " << copy;
        EXPECT_TRUE(RawExists(state + "/tmp/work.txt")) << c.run;
    }
    EXPECT_EQ(sweep(), 0);
}

// An output larger than a reply may be is kept whole in its file and cut in
// memory, and the reply says where the rest is.
// A reply larger than the limit fails the call, whichever output carries
// it; the run folder keeps all of it.
TEST_F(CodingAgents, AReplyOverTheLimitFailsAndStaysInItsFile) {
    Set("CODEX_CLI", Agent("bin/codex"));
    Set("KIMI_CLI", Agent("bin/kimi"));
    // A limit of 1 MiB against a reply of at least 3 MiB (3u << 20 bytes); the limit is set back
    // to 0 at the end.
    workspace::GetAppSettings().LimitMaxReplyMegabytes = 1;
    std::string flood;
    while (flood.size() < (3u << 20)) flood += "a line of a very long reply that the agent writes out\n";
    // The fake agent answers the prompt "p" with the flood, on its output and
    // in Codex's last-message file.
    WriteRaw(dir_ / "replies.txt", "@@ p\n" + flood);
    const struct {
        const char* what;
        AdapterCall run;
        const char* tool;
        const char* variable;
        std::string value;
        std::string prompt;
        const char* file;  // where the whole reply stays
    } cases[] = {
        {"Codex, no last message", Codex, "codex", "FAKE_AGENT_ECHO", "1", flood, "stdout.txt"},
        {"Codex, its last message", Codex, "codex", "FAKE_AGENT_REPLIES", dir_ / "replies.txt", "p",
         "last_message.txt"},
        {"Kimi", RunKimiCli, "kimi", "FAKE_AGENT_ECHO", "1", flood, "stdout.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One reply source per case: the other is cleared first.
        for (const char* name : {"FAKE_AGENT_ECHO", "FAKE_AGENT_REPLIES"}) platform::UnsetEnvVar(name);
        Set(c.variable, c.value);
        std::filesystem::remove_all(current_ + "/Build/agent-runs/" + c.tool);
        std::string reply = "old", error;
        // The reply must be emptied rather than left "old", and the error names the limit and the
        // file that holds all of it.
        EXPECT_EQ(c.run(work_, c.prompt, reply, error, 20000), kProviderRunReplyTooLarge);
        const std::string file = RunFolders(c.tool).at(0) + "/" + c.file;
        EXPECT_EQ(reply, "");
        EXPECT_EQ(error, "reply larger than the limit of 1 MiB (Limit.MaxReplyMegabytes); all of it is in " + file);
        // Compared whole, never diffed: a diff of megabytes would not fit in memory.
        const std::string kept = ReadRaw(file);
        // The kept file may lack the flood's final newline.
        EXPECT_TRUE(kept == flood || kept + "\n" == flood) << kept.size() << " bytes against " << flood.size();
    }
    for (const char* name : {"FAKE_AGENT_ECHO", "FAKE_AGENT_REPLIES"}) platform::UnsetEnvVar(name);
    // The limit is an app-wide setting, so it is put back for later tests.
    workspace::GetAppSettings().LimitMaxReplyMegabytes = 0;
}

TEST_F(CodingAgents, RepliesErrorsAndCodes) {
    Set("CODEX_CLI", Agent("bin/codex"));
    Set("KIMI_CLI", Agent("bin/kimi"));
    Set("OPENCODE_CLI", Agent("bin/opencode"));
    struct Case {
        const char* what;
        Adapter run;
        std::vector<std::pair<const char*, const char*>> scenario;
        int code;
        std::string reply;
        std::string error;
    };
    // Codex: a non-empty last message is the reply. A Decision= reply turns exit 1 into 0 with no
    // error, while plain words keep the exit code and stderr. An empty last message falls back to
    // stdout, and Status= only in stdout keeps the failing code. Kimi: the resume footer is cut. A
    // failure's error joins stdout and stderr with CRLF, a blank stdout gives an empty reply, and
    // stdout alone also serves as the error.
    const std::vector<Case> cases = {
        {"Codex decision in a failed run", Codex,
         {{"FAKE_AGENT_LAST_MESSAGE", "  Decision=ACCEPT\nSummary=fine  "}, {"FAKE_AGENT_STDERR", "warn"},
          {"FAKE_AGENT_EXIT", "1"}},
         0, "  Decision=ACCEPT\nSummary=fine  ", ""},
        {"Codex empty last message", Codex,
         {{"FAKE_AGENT_LAST_MESSAGE", ""}, {"FAKE_AGENT_STDOUT", "from stdout"}}, 0, "from stdout", ""},
        {"Codex plain message, failed", Codex,
         {{"FAKE_AGENT_LAST_MESSAGE", "plain words"}, {"FAKE_AGENT_STDOUT", "log"}, {"FAKE_AGENT_STDERR", "bad"},
          {"FAKE_AGENT_EXIT", "3"}},
         3, "plain words", "bad"},
        {"Codex status in stdout only", Codex, {{"FAKE_AGENT_STDOUT", "Status=DONE"}, {"FAKE_AGENT_EXIT", "2"}},
         2, "Status=DONE", ""},
        {"Kimi footer", RunKimiCli, {{"FAKE_AGENT_STDOUT", "The answer.\n\nTo resume this session: kimi -r 7\n"}}, 0,
         "The answer.\n\n", ""},
        {"Kimi failure with both outputs", RunKimiCli,
         {{"FAKE_AGENT_STDOUT", "partial\n"}, {"FAKE_AGENT_STDERR", "boom"}, {"FAKE_AGENT_EXIT", "2"}}, 2,
         "partial\n", "partial\n\r\nboom"},
        {"Kimi failure, stderr only", RunKimiCli,
         {{"FAKE_AGENT_STDOUT", "   "}, {"FAKE_AGENT_STDERR", "boom"}, {"FAKE_AGENT_EXIT", "2"}}, 2, "", "boom"},
        {"Kimi failure, stdout only", RunKimiCli, {{"FAKE_AGENT_STDOUT", "why"}, {"FAKE_AGENT_EXIT", "5"}}, 5, "why",
         "why"},
        {"OpenCode passes through", OpenCode,
         {{"FAKE_AGENT_STDOUT", "done"}, {"FAKE_AGENT_STDERR", "note"}, {"FAKE_AGENT_EXIT", "4"}}, 4, "done",
         "note"},
        // A permission OpenCode rejected for want of an answer fails the run
        // with that cause first, even when OpenCode ended with 0.
        {"OpenCode permission auto-rejected", OpenCode,
         {{"FAKE_AGENT_STDOUT", "done"},
          {"FAKE_AGENT_STDERR",
           "start\n\x1b[91mpermission requested: external_directory (/x/*); auto-rejecting\x1b[0m\nend"}},
         1, "done",
         "OpenCode rejected a permission it asked for, with nobody to answer: permission requested: "
         "external_directory (/x/*); auto-rejecting\r\nstart\n\x1b[91mpermission requested: external_directory "
         "(/x/*); auto-rejecting\x1b[0m\nend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"FAKE_AGENT_STDOUT", "FAKE_AGENT_STDERR", "FAKE_AGENT_LAST_MESSAGE", "FAKE_AGENT_EXIT"})
            platform::UnsetEnvVar(name);
        for (const auto& [name, value] : c.scenario) Set(name, value);
        // Both start as "stale" to show every run overwrites reply and error.
        std::string reply = "stale", error = "stale";
        EXPECT_EQ(c.run(work_, "prompt", reply, error, 5000), c.code);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(CodingAgents, RunFoldersHoldThePromptAndBothOutputs) {
    Set("CODEX_CLI", Agent("bin/codex"));
    Set("FAKE_AGENT_STDOUT", "out");
    Set("FAKE_AGENT_STDERR", "err");
    Set("FAKE_AGENT_LAST_MESSAGE", "last");
    std::string reply, error;
    // Three runs back to back, close enough to fall in the same millisecond.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RunCodexCli(work_, "the prompt", reply, error, 5000), 0);
    const auto folders = RunFolders("codex");
    ASSERT_EQ(folders.size(), 3u);  // never shared, also within one millisecond
    for (const std::string& folder : folders) {
        // The name must match codex_ followed by three digit groups and an optional numeric
        // suffix.
        EXPECT_TRUE(std::regex_search(folder, std::regex(R"(/Build/agent-runs/codex/codex_\d{8}_\d{6}_\d{10}(_\d+)?$)")))
            << folder;
        EXPECT_EQ(ReadRaw(folder + "/prompt.txt"), "the prompt");
        EXPECT_EQ(ReadRaw(folder + "/stdout.txt"), "out");
        EXPECT_EQ(ReadRaw(folder + "/stderr.txt"), "err");
        EXPECT_EQ(ReadRaw(folder + "/last_message.txt"), "last");
    }
}

TEST_F(CodingAgents, ToolsNotFoundOrNotStarted) {
    struct Case {
        const char* what;
        Adapter run;
        const char* tool;
        int code;
        std::string error;
        bool folder;
    };
    // With an empty dir_/bin and no variables set, each adapter returns 127 before making any run
    // folder.
    const std::vector<Case> missing = {
        {"Codex", Codex, "codex", 127, "Codex CLI not found.", false},
        {"Kimi", RunKimiCli, "kimi", 127, "Kimi CLI not found.", false},
        {"OpenCode", OpenCode, "opencode", 127, "OpenCode CLI not found.", false},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.what);
        std::string reply, error;
        EXPECT_EQ(c.run(work_, "p", reply, error, 5000), c.code);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(std::filesystem::exists(current_ + "/Build"));
    }

    // A PowerShell script is refused before anything starts; a missing
    // working folder and a prompt argument with a NUL byte cannot start.
    WriteRaw(dir_ / "tools/agent.ps1", "Write-Output hi");
    // The user's Kimi auth file exists so the no-working-folder case can show that its copy does
    // not remain.
    WriteRaw(dir_ / "home/.kimi/auth.json", "secret");
    Set("CODEX_CLI", dir_ / "tools/agent.ps1");
    Set("OPENCODE_CLI", Agent("bin/opencode"));
    Set("KIMI_CLI", Agent("bin/kimi"));
    struct Start {
        const char* what;
        Adapter run;
        const char* tool;
        std::string folder;
        std::string prompt;
        int code;
        std::string error;
    };
    // A failed start still makes the run folder and writes prompt.txt, but no stdout.txt. It
    // returns 96 for a refused program or a NUL byte, 98 for a missing working folder, and 97 for
    // an argument one byte over kMaxArgumentBytes.
    const std::vector<Start> starts = {
        {"ps1", Codex, "codex", work_, "p", 96,
         "Could not start Codex CLI: no program, or a PowerShell script, which is not run."},
        {"NUL in the prompt argument", OpenCode, "opencode", work_, std::string("a\0b", 3), 96,
         "Could not start OpenCode CLI: a NUL byte in the command."},
        {"no working folder", RunKimiCli, "kimi", dir_ / "nowhere", "p", 98,
         "Could not start Kimi CLI: No such file or directory."},
        // OpenCode takes the prompt as one argument: the kernel's limit for
        // one argument is the prompt's.
        {"prompt beyond one argument's limit", OpenCode, "opencode", work_,
         std::string(platform::kMaxArgumentBytes + 1, 'p'), 97,
         "Could not start OpenCode CLI: the prompt is too long for the command line (an argument of 131072 bytes; "
         "one argument may hold at most 131071)."},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        std::filesystem::remove_all(current_ + "/Build/agent-runs/" + s.tool);
        std::string reply, error;
        EXPECT_EQ(s.run(s.folder, s.prompt, reply, error, 5000), s.code);
        EXPECT_EQ(error, s.error);
        const auto folders = RunFolders(s.tool);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(ReadRaw(folders[0] + "/prompt.txt"), s.prompt);
        EXPECT_FALSE(RawExists(folders[0] + "/stdout.txt"));
        EXPECT_FALSE(RawExists(folders[0] + "/state/.kimi/auth.json"));  // no copy outlives a failed start
    }
}

TEST_F(CodingAgents, EachAdapterStopsItsToolAtTheTimeOut) {
    Set("CODEX_CLI", Agent("bin/codex"));
    Set("KIMI_CLI", Agent("bin/kimi"));
    Set("OPENCODE_CLI", Agent("bin/opencode"));
    // Every agent sleeps 20 s against a 300 ms bound, so each adapter must stop it and return 124,
    // with the output written so far as the reply.
    Set("FAKE_AGENT_SLEEP_MS", "20000");
    Set("FAKE_AGENT_STDOUT", "working");
    for (const Adapter& run : std::vector<Adapter>{Codex, RunKimiCli, OpenCode}) {
        std::string reply, error;
        EXPECT_EQ(run(work_, "p", reply, error, 300), 124);
        EXPECT_EQ(reply, "working");
    }
    // A Codex final message in the reply format still counts as the answer.
    Set("FAKE_AGENT_LAST_MESSAGE", "Status=DONE");
    std::string reply, error;
    // Codex's last message in the reply format makes the timed-out run count as 0 with no error.
    EXPECT_EQ(RunCodexCli(work_, "p", reply, error, 300), 0);
    EXPECT_EQ(reply, "Status=DONE");
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace mardotel::providers
