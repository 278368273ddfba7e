#include "providers/coding_agents.h"

#include <optional>
#include <vector>

#include "base/terminal_text.h"
#include "platform/environment.h"
#include "platform/exclusive_dir.h"
#include "platform/folder_walk.h"
#include "platform/fs.h"
#include "platform/process_stamp.h"
#include "workspace/app_folders.h"
#include "providers/process_runner.h"
#include "providers/run_files.h"
#include "workspace/run_limits.h"
#include "workspace/runs_in_flight.h"
#include "workspace/text_util.h"

namespace mardotel::providers {
namespace {

using workspace::Trim;

constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;
constexpr int kMaxRunFolderSuffix = 1000;
constexpr const char* kKimiFiles[] = {"config.toml", "auth.json", "device_id", "kimi.json"};
constexpr const char* kKimiCredentials = "kimi-code.json";

std::string Variable(const char* name) { return Trim(platform::GetEnvVar(name).value_or("")); }

std::string VariableOr(const char* name, const char* fallback) {
    std::string value = Variable(name);
    return value.empty() ? fallback : value;
}

bool FullAccessRequested() { return Variable("MARDOTEL_AGENT_FULL_ACCESS") == "1"; }

// The first candidate that names a regular file.
std::string FirstExisting(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates)
        if (PathExistsViaDir(c)) return Trim(c);
    return {};
}

// Codex and OpenCode come as npm packages: the launcher in APPDATA's npm
// folder, else the tool along PATH.
std::string LocateNpmTool(const char* cliVariable, const char* pathVariable, const std::string& tool) {
    std::vector<std::string> candidates{Variable(cliVariable), Variable(pathVariable)};
    const std::string appData = Variable("APPDATA");
    if (!appData.empty()) {
        candidates.push_back(JoinPath(appData, "npm/" + tool + ".cmd"));
        candidates.push_back(JoinPath(appData, "npm/" + tool));
    }
    candidates.push_back(FindOnPath(tool + ".cmd"));
    candidates.push_back(FindOnPath(tool));
    return FirstExisting(candidates);
}

// Build/agent-runs/<tool>/<tool>_<stamp> below the current folder, made here
// and never shared: a taken name gets "_2", "_3", ... Empty on failure.
std::string AgentRunsFolder(const std::string& tool) {
    return JoinPath(platform::CurrentDirectory(), "Build/agent-runs/" + tool);
}

std::string MakeAgentRunFolder(const std::string& tool) {
    const std::string parent = AgentRunsFolder(tool);
    if (!platform::MakeDirectories(parent)) return {};
    const std::string base = JoinPath(parent, MakeRunFolderName(tool));
    for (int n = 1; n <= kMaxRunFolderSuffix; ++n) {
        const std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
        switch (platform::CreateDirectoryExclusive(candidate)) {
            case platform::CreateDirResult::Created:
                // The prompt and both outputs are the owner's only.
                platform::SetFileMode(candidate, kPrivateFolderMode);
                return candidate;
            case platform::CreateDirResult::AlreadyExists: continue;
            case platform::CreateDirResult::Failed: return {};
        }
    }
    return {};
}

bool MakePrivateFolder(const std::string& folder) {
    return (platform::IsDirectory(folder) || platform::MakeDirectory(folder)) &&
           platform::SetFileMode(folder, kPrivateFolderMode);
}

// Kimi's private home: owner-only folders, copies of the user's Kimi files,
// and the environment that points the tool at them. Gives the copies made,
// for deletion after the run.
struct KimiHome {
    std::vector<platform::EnvironmentChange> environment;
    std::vector<std::string> copies;
};

// Names the process that owns the copies in a Kimi home, so that a later
// start can remove them if this run is killed before it does.
constexpr const char* kKimiOwnerFile = "owner.stamp";

KimiHome PrepareKimiHome(const std::string& home) {
    KimiHome prepared;
    const std::string kimi = JoinPath(home, ".kimi");
    const std::string credentials = JoinPath(kimi, "credentials");
    const std::string tmp = JoinPath(home, "tmp");
    for (const std::string& folder : {home, kimi, tmp}) MakePrivateFolder(folder);
    const std::string owner = JoinPath(home, kKimiOwnerFile);
    if (WriteRunTextFile(owner, platform::CurrentProcessStamp())) prepared.copies.push_back(owner);

    const std::string userHome = Variable("HOME");
    if (!userHome.empty()) {
        const std::string userKimi = JoinPath(userHome, ".kimi");
        for (const char* name : kKimiFiles) {
            const std::string target = JoinPath(kimi, name);
            if (CopyFileIfPresent(JoinPath(userKimi, name), target)) prepared.copies.push_back(target);
        }
        const std::string source = JoinPath(userKimi, std::string("credentials/") + kKimiCredentials);
        if (PathExistsViaDir(source) && MakePrivateFolder(credentials)) {
            const std::string target = JoinPath(credentials, kKimiCredentials);
            if (CopyFileIfPresent(source, target)) prepared.copies.push_back(target);
        }
    }

    // The OpenAI variables are removed, not set empty: the tool must not
    // take the caller's key or server for its own.
    prepared.environment = {
        {"HOME", home},
        {"USERPROFILE", home},
        {"HOMEPATH", home},
        {"TEMP", tmp},
        {"TMP", tmp},
        {"TMPDIR", tmp},
        {"PYTHONUTF8", "1"},
        {"PYTHONIOENCODING", "utf-8"},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"OPENAI_API_KEY", std::nullopt},
        {"OPENAI_BASE_URL", std::nullopt},
        {"OPENAI_API_BASE", std::nullopt},
    };
    return prepared;
}

// One run of a located tool: the run folder, prompt.txt, the captured run.
struct AgentRun {
    std::string folder;
    // Marks the run folder as in flight until the run is over, so that the
    // next start cleans up after a run killed outright.
    std::optional<workspace::RunInFlight> inFlight;
    std::string output;
    std::string errors;
    std::string notStarted;  // why the tool did not start
    std::string outputFile;  // stdout.txt
    bool outputTooLarge = false;  // standard output beyond the reply limit
    std::int32_t exitCode = 0;
    bool started = false;
};

struct AgentSpec {
    const char* name;  // "Codex CLI"
    const char* tool;  // run folder name: "codex"
    std::string (*locate)();
};

// Clears the outputs, finds the tool, makes the run folder and writes
// prompt.txt; false (with the error and the code set) when the run ends here.
bool BeginRun(const AgentSpec& spec, std::string_view prompt, std::string& reply, std::string& error,
              std::string& tool, AgentRun& run, ProviderRunCode& code) {
    reply.clear();
    error.clear();
    tool = spec.locate();
    if (tool.empty()) {
        error = std::string(spec.name) + " not found.";
        code = kProviderRunToolNotFound;
        return false;
    }
    run.folder = MakeAgentRunFolder(spec.tool);
    if (run.folder.empty()) {
        error = std::string("Could not create the run folder of ") + spec.name + ".";
        code = kRunNotCreated;
        return false;
    }
    run.inFlight.emplace(run.folder);
    WriteRunTextFile(JoinPath(run.folder, "prompt.txt"), prompt);
    return true;
}

bool LargerThan(const std::string& path, std::size_t bytes) {
    std::uint64_t size = 0;
    return platform::ReadRegularFileSize(path, size) && size > bytes;
}

void Execute(const std::string& program, const std::vector<std::string>& arguments, std::string_view workingFolder,
             std::string_view input, std::int32_t timeoutMs, const std::vector<platform::EnvironmentChange>& env,
             AgentRun& run) {
    const std::string out = JoinPath(run.folder, "stdout.txt");
    const std::string err = JoinPath(run.folder, "stderr.txt");
    run.started = RunCapturedProcess(program, arguments, workingFolder, input, out, err, run.exitCode, timeoutMs, env,
                                     &run.notStarted) == 1;
    if (!run.started) return;
    // The files hold all the tool wrote; memory takes no more than a reply may be.
    const auto keep = static_cast<std::size_t>(workspace::GetMaxReplyBytes());
    run.output = ReadTextFileBomHead(out, keep);
    run.errors = ReadTextFileBomHead(err, keep);
    run.outputFile = out;
    run.outputTooLarge = LargerThan(out, keep);
    // An error text cut short says so, and where the rest is.
    if (LargerThan(err, keep))
        run.errors += "\n[Output cut at " + std::to_string(keep >> 20) +
                      " MiB (Limit.MaxReplyMegabytes); all of it is in " + err + "]";
}

// A reply beyond the limit fails the call rather than pass, cut, for the
// whole answer; the run folder keeps all of it.
ProviderRunCode ReplyTooLarge(const std::string& file, std::string& reply, std::string& error) {
    reply.clear();
    error = "reply larger than the limit of " + std::to_string(workspace::GetMaxReplyBytes() >> 20) +
            " MiB (Limit.MaxReplyMegabytes); all of it is in " + file;
    return kProviderRunReplyTooLarge;
}

ProviderRunCode NotStarted(const AgentSpec& spec, const AgentRun& run, std::string& error) {
    std::string why = run.notStarted;
    // The prompt is the only argument that grows: a command the system
    // cannot pass is a prompt too long for it.
    if (why.starts_with(kCommandLineTooLong) && why.find("(an argument of") != std::string::npos)
        why = "the prompt is too long for the command line" + why.substr(std::string_view(kCommandLineTooLong).size());
    error = std::string("Could not start ") + spec.name + (why.empty() ? "" : ": " + why) + ".";
    return run.exitCode;
}

// The first line of OpenCode's error output that reports a permission it
// rejected for want of an answer ("permission requested: ...;
// auto-rejecting"), escape codes removed; empty when there is none.
std::string AutoRejectedPermission(const std::string& errors) {
    const std::size_t at = errors.find("auto-rejecting");
    if (at == std::string::npos) return {};
    const std::size_t before = errors.rfind('\n', at);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    const std::size_t end = errors.find('\n', at);
    const std::size_t length = end == std::string::npos ? std::string::npos : end - start;
    return Trim(base::WithoutEscapeCodes(errors.substr(start, length)));
}

// OpenCode keeps its settings, sessions, cache and state in the XDG folders
// (below HOME unless the variables say otherwise); a confined run must be
// able to write them, so they are made when missing.
std::vector<std::string> OpenCodeStateFolders() {
    const std::string home = Variable("HOME");
    const struct {
        const char* variable;
        const char* belowHome;
    } kinds[] = {{"XDG_CONFIG_HOME", ".config"},
                 {"XDG_DATA_HOME", ".local/share"},
                 {"XDG_CACHE_HOME", ".cache"},
                 {"XDG_STATE_HOME", ".local/state"}};
    std::vector<std::string> folders;
    for (const auto& kind : kinds) {
        std::string base = Variable(kind.variable);
        if (base.empty() && !home.empty()) base = JoinPath(home, kind.belowHome);
        if (base.empty()) continue;
        const std::string folder = JoinPath(base, "opencode");
        if (platform::IsDirectory(folder) || platform::MakeDirectories(folder)) folders.push_back(folder);
    }
    return folders;
}

// The confinement helper beside the program, or empty when it is missing.
std::string ConfinementHelper() {
    const std::string helper = JoinPath(workspace::GetAppFolder(), "Tools/mardotel-confine");
    return platform::IsRegularFile(helper) ? helper : std::string();
}

}  // namespace

bool CopyFileIfPresent(std::string_view source, std::string_view target) {
    const std::string from(source);
    if (!platform::IsRegularFile(from)) return false;
    std::string bytes;
    if (platform::ReadFileBytes(from, bytes) != platform::ReadResult::Ok) return false;
    return platform::WriteFileAtomic(std::string(target), bytes, kPrivateFileMode) &&
           platform::SetFileMode(std::string(target), kPrivateFileMode);
}

int RemoveLeftoverKimiCopies(const std::string& runFolder) {
    const std::string home = JoinPath(runFolder, "state");
    const std::string owner = JoinPath(home, kKimiOwnerFile);
    std::string stamp;
    if (platform::ReadFileBytes(owner, stamp) == platform::ReadResult::Ok && platform::IsStampedProcessAlive(stamp))
        return 0;
    const std::string kimi = JoinPath(home, ".kimi");
    std::vector<std::string> copies;
    for (const char* name : kKimiFiles) copies.push_back(JoinPath(kimi, name));
    copies.push_back(JoinPath(kimi, std::string("credentials/") + kKimiCredentials));
    copies.push_back(owner);
    int removed = 0;
    for (const std::string& copy : copies)
        if (platform::PathExists(copy) && platform::RemoveFile(copy)) ++removed;
    return removed;
}

std::string LocateCodexCli() { return LocateNpmTool("CODEX_CLI", "CODEX_PATH", "codex"); }
std::string LocateOpenCodeCli() { return LocateNpmTool("OPENCODE_CLI", "OPENCODE_PATH", "opencode"); }

std::string LocateKimiCli() {
    std::vector<std::string> candidates{Variable("KIMI_CLI"), Variable("KIMI_PATH")};
    const std::string home = Variable("HOME");
    if (!home.empty()) {
        candidates.push_back(JoinPath(home, ".local/bin/kimi"));
        candidates.push_back(JoinPath(home, ".local/bin/kimi-cli"));
    }
    candidates.push_back(FindOnPath("kimi"));
    candidates.push_back(FindOnPath("kimi-cli"));
    return FirstExisting(candidates);
}

namespace {

constexpr AgentSpec kCodex{"Codex CLI", "codex", &LocateCodexCli};
constexpr AgentSpec kKimi{"Kimi CLI", "kimi", &LocateKimiCli};
constexpr AgentSpec kOpenCode{"OpenCode CLI", "opencode", &LocateOpenCodeCli};

}  // namespace

std::string GetCodexCliPath() { return LocateCodexCli(); }
std::string GetKimiCliPath() { return LocateKimiCli(); }
std::string GetOpenCodeCliPath() { return LocateOpenCodeCli(); }

ProviderRunCode RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                            std::string& error, std::int32_t timeoutMs, std::string_view runFolder) {
    std::string tool;
    AgentRun run;
    ProviderRunCode code = 0;
    if (!BeginRun(kCodex, prompt, reply, error, tool, run, code)) return code;
    const std::string model = VariableOr("MARDOTEL_CODEX_MODEL", "gpt-5.4");

    const std::string lastMessageFile = JoinPath(run.folder, "last_message.txt");
    const bool fullAccess = FullAccessRequested();
    std::vector<std::string> arguments{"-a",
                                       "never",
                                       "exec",
                                       "--skip-git-repo-check",
                                       "-C",
                                       std::string(workingFolder),
                                       "-m",
                                       model,
                                       "--sandbox",
                                       fullAccess ? "danger-full-access" : "workspace-write"};
    // The sandbox opens the working folder; a job's own folder (outside it)
    // is opened as one more writable root.
    if (!fullAccess && !Trim(runFolder).empty()) arguments.insert(arguments.end(), {"--add-dir", Trim(runFolder)});
    arguments.insert(arguments.end(), {"--output-last-message", lastMessageFile, "-"});
    Execute(tool, arguments, workingFolder, prompt, timeoutMs, {}, run);
    if (!run.started) return NotStarted(kCodex, run, error);

    const auto keep = static_cast<std::size_t>(workspace::GetMaxReplyBytes());
    if (LargerThan(lastMessageFile, keep)) return ReplyTooLarge(lastMessageFile, reply, error);
    const std::string lastMessage = ReadTextFileBom(lastMessageFile);
    if (lastMessage.empty() && run.outputTooLarge) return ReplyTooLarge(run.outputFile, reply, error);
    reply = lastMessage.empty() ? run.output : lastMessage;
    error = run.errors;
    // A final message in the stage's reply format is the answer, whatever
    // the tool's exit code says (it may have been stopped after writing it).
    const std::string upper = workspace::UpperAscii(Trim(lastMessage));
    if (!upper.empty() && (upper.find("STATUS=") != std::string::npos || upper.find("DECISION=") != std::string::npos)) {
        error.clear();
        return kProviderRunOk;
    }
    return run.exitCode;
}

ProviderRunCode RunKimiCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                           std::string& error, std::int32_t timeoutMs) {
    std::string tool;
    AgentRun run;
    ProviderRunCode code = 0;
    if (!BeginRun(kKimi, prompt, reply, error, tool, run, code)) return code;
    const std::string model = Variable("MARDOTEL_KIMI_MODEL");

    std::vector<std::string> arguments{"--print",         "--input-format", "text",
                                       "--output-format", "text",           "--final-message-only",
                                       "--work-dir",      std::string(workingFolder), "--max-steps-per-turn",
                                       "200"};
    if (!model.empty()) {
        arguments.push_back("--model");
        arguments.push_back(model);
    }
    const KimiHome home = PrepareKimiHome(JoinPath(run.folder, "state"));
    Execute(tool, arguments, workingFolder, prompt, timeoutMs, home.environment, run);
    // The copies may hold the user's credentials: they never outlive the run.
    for (const std::string& copy : home.copies) platform::RemoveFile(copy);
    if (!run.started) return NotStarted(kKimi, run, error);
    if (run.outputTooLarge) return ReplyTooLarge(run.outputFile, reply, error);

    reply = TrimResumeFooter(run.output);
    error = run.errors;
    if (run.exitCode != 0 && !Trim(run.output).empty()) {
        const std::string previous = error;
        error = run.output;
        if (!Trim(previous).empty()) error += "\r\n" + previous;
    }
    return run.exitCode;
}

ProviderRunCode RunOpenCodeCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                               std::string& error, std::int32_t timeoutMs, std::string_view runFolder) {
    std::string tool;
    AgentRun run;
    ProviderRunCode code = 0;
    if (!BeginRun(kOpenCode, prompt, reply, error, tool, run, code)) return code;
    const std::string model = VariableOr("MARDOTEL_OPENCODE_MODEL", "openai/gpt-5.4-mini");

    // Nobody can answer OpenCode's permission prompts (it rejects what it
    // would ask), so they are off; what keeps its edits and its shell in
    // the project is the confinement it runs under, unless full access is
    // asked for.
    const std::vector<std::string> openCode{tool, "run", "--dir", std::string(workingFolder), "--model", model,
                                            "--dangerously-skip-permissions", "--format", "default",
                                            std::string(prompt)};
    std::string program = tool;
    std::vector<std::string> arguments(openCode.begin() + 1, openCode.end());
    std::vector<platform::EnvironmentChange> environment;
    if (!FullAccessRequested()) {
        program = ConfinementHelper();
        if (program.empty()) {
            error = "Could not start OpenCode CLI: its confinement helper is missing (" +
                    JoinPath(workspace::GetAppFolder(), "Tools/mardotel-confine") +
                    "); MARDOTEL_AGENT_FULL_ACCESS=1 runs OpenCode unconfined.";
            return kRunNotCreated;
        }
        const std::string temp = JoinPath(run.folder, "tmp");
        MakePrivateFolder(temp);
        arguments.clear();
        for (const std::string& folder : OpenCodeStateFolders()) arguments.insert(arguments.end(), {"--write", folder});
        if (!Trim(runFolder).empty()) arguments.insert(arguments.end(), {"--write", Trim(runFolder)});
        arguments.insert(arguments.end(), {std::string(workingFolder), temp});
        arguments.insert(arguments.end(), openCode.begin(), openCode.end());
        environment = {{"TMPDIR", temp}, {"TMP", temp}, {"TEMP", temp}};
    }
    Execute(program, arguments, workingFolder, {}, timeoutMs, environment, run);
    if (!run.started) return NotStarted(kOpenCode, run, error);
    if (run.outputTooLarge) return ReplyTooLarge(run.outputFile, reply, error);

    reply = run.output;
    error = run.errors;
    // A permission OpenCode rejected by itself (a rule of the user's own
    // configuration can still ask) left the work undone: that is the cause.
    const std::string rejected = AutoRejectedPermission(run.errors);
    if (!rejected.empty()) {
        error = "OpenCode rejected a permission it asked for, with nobody to answer: " + rejected + "\r\n" + error;
        return run.exitCode != 0 ? run.exitCode : 1;
    }
    return run.exitCode;
}

ProviderRunCode RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                            std::string& error, std::int32_t timeoutMs) {
    return RunCodexCli(workingFolder, prompt, reply, error, timeoutMs, {});
}

ProviderRunCode RunOpenCodeCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                               std::string& error, std::int32_t timeoutMs) {
    return RunOpenCodeCli(workingFolder, prompt, reply, error, timeoutMs, {});
}

ProviderRunCode RunCodexCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt,
                                          std::string& reply, std::string& error) {
    return RunCodexCli(workingFolder, prompt, reply, error, kDefaultRunTimeoutMs);
}

ProviderRunCode RunKimiCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                                         std::string& error) {
    return RunKimiCli(workingFolder, prompt, reply, error, kDefaultRunTimeoutMs);
}

ProviderRunCode RunOpenCodeCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt,
                                             std::string& reply, std::string& error) {
    return RunOpenCodeCli(workingFolder, prompt, reply, error, kDefaultRunTimeoutMs);
}

}  // namespace mardotel::providers
