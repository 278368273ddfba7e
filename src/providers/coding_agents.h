// The coding-agent adapters: Codex, Kimi and OpenCode, command-line tools the
// user installs. Each adapter finds its tool, runs it without a shell in the
// stage's working folder through the child-process runner with the stage's
// time-out, keeps the prompt and both captured outputs in a fresh run folder
// below the current folder's Build/agent-runs/<tool>, and returns the tool's
// reply, its error text and a ProviderRunCode.
//
// Full access is granted only on request: unless MARDOTEL_AGENT_FULL_ACCESS
// is "1", Codex runs in its workspace-write sandbox (the working folder and,
// with --add-dir, the run folder the caller names) and OpenCode under the
// program's confinement helper (Tools/mardotel-confine: writes only beneath
// the working folder, OpenCode's own configuration, data, cache and state
// folders, a private temporary folder and the caller's run folder), with its
// own permission prompts off, since nobody is there to answer them. With full
// access Codex runs with danger-full-access and OpenCode unconfined. Kimi runs with a private home in its run folder
// (owner-only folders and copies of the user's Kimi configuration, which are
// deleted when the run ends, whatever the outcome) and without the OpenAI
// variables of the caller's environment.
//
// Each call blocks its thread for the whole run. Run folders are created
// exclusively and never shared, also between runs of one millisecond.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "providers/provider_run_code.h"

namespace mardotel::providers {

// The code of a tool that cannot be found (as a shell reports it).
constexpr ProviderRunCode kProviderRunToolNotFound = 127;

// 0 or the tool's exit code (124 at the time-out); 127 when the tool is not
// found (no run folder); 96, 97 or 98 when it could not be started (the run
// folder and prompt.txt exist), the error saying why (97: a prompt too long
// for the command line); kProviderRunReplyTooLarge when the reply is larger
// than Limit.MaxReplyMegabytes. A time-out below 1 means ten minutes. `runFolder`,
// when not empty, is a folder outside the working folder that the run must
// also be able to write (a job's own folder, where its evidence goes).
// Everything the tool started ends with the run (see process_runner.h).
ProviderRunCode RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                            std::string& error, std::int32_t timeoutMs);
ProviderRunCode RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                            std::string& error, std::int32_t timeoutMs, std::string_view runFolder);
// Kimi has no sandbox of its own: it can write there anyway.
ProviderRunCode RunKimiCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                           std::string& error, std::int32_t timeoutMs);
ProviderRunCode RunOpenCodeCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                               std::string& error, std::int32_t timeoutMs);
ProviderRunCode RunOpenCodeCli(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                               std::string& error, std::int32_t timeoutMs, std::string_view runFolder);

// The same with the ten-minute default time-out.
ProviderRunCode RunCodexCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt,
                                          std::string& reply, std::string& error);
ProviderRunCode RunKimiCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt, std::string& reply,
                                         std::string& error);
ProviderRunCode RunOpenCodeCliDefaultTimeout(std::string_view workingFolder, std::string_view prompt,
                                             std::string& reply, std::string& error);

// The tool's path, or empty when none of its places holds a regular file:
// Codex and OpenCode: <TOOL>_CLI, <TOOL>_PATH, $APPDATA/npm/<tool>.cmd and
// $APPDATA/npm/<tool> (APPDATA not blank), then <tool>.cmd and <tool> along
// PATH. Kimi: KIMI_CLI, KIMI_PATH, $HOME/.local/bin/kimi and kimi-cli (HOME
// not blank), then kimi and kimi-cli along PATH.
std::string LocateCodexCli();
std::string LocateKimiCli();
std::string LocateOpenCodeCli();
std::string GetCodexCliPath();
std::string GetKimiCliPath();
std::string GetOpenCodeCliPath();

// Copies when the source is a regular file, the copy readable by its owner
// only (it may hold credentials); true when the target was written.
bool CopyFileIfPresent(std::string_view source, std::string_view target);

// The copies of the user's Kimi files that a killed run left in the private
// home of its run folder (below the current folder's Build/agent-runs/kimi)
// are removed when the process that made them is gone; a live run's are left
// alone. Gives the number of files removed. For the start of a program, on
// the folders of the runs a crash cut short (workspace/runs_in_flight.h).
int RemoveLeftoverKimiCopies(const std::string& runFolder);

}  // namespace mardotel::providers
