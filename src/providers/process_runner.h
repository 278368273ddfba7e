// The child-process runner of the coding-agent adapters: runs a program with
// an argument vector in a working folder, feeds it its input, captures both
// outputs into files and stops it at its time-out. No shell is involved:
// ".cmd" and ".bat" tools start like any other program; ".ps1" scripts are
// refused. The quoted command line is built for messages only; the length
// limits are the system's (platform::CommandLineProblem). Everything the
// program starts ends with the run, also what left its process group.
//
// A run is synchronous on the calling thread (see platform/process.h for how
// the child is started, fed, drained and ended). Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace mardotel::providers {

// The runner's own exit codes beside the child's.
constexpr int kRunEmptyCommand = 96;      // empty program, ".ps1" tool, NUL in an argument
constexpr int kRunCommandUnusable = 97;   // command line too long for the system, pipes failed
constexpr int kRunNotCreated = 98;        // no such program or folder, start refused
constexpr int kRunWaitFailed = platform::kWaitFailedExitCode;  // 99
constexpr int kRunTimedOut = platform::kTimedOutExitCode;      // 124
constexpr std::int32_t kDefaultRunTimeoutMs = 600000;

// Returns 1 when the program was started and waited for (`exitCode` holds its
// code, 128 + a signal number, 124 or 99; both files are written, empty ones
// too), 0 when it was not started (`exitCode` holds 96, 97 or 98; no file is
// written), with why in `notStarted` when given: "the command line is too
// long: ..." for a command the system cannot pass, else the system's reason.
// A time-out below 1 means kDefaultRunTimeoutMs. The environment changes
// reach the child only.
int RunCapturedProcess(std::string_view executable, const std::vector<std::string>& arguments,
                       std::string_view workingFolder, std::string_view input, std::string_view outputFile,
                       std::string_view errorFile, std::int32_t& exitCode, std::int32_t timeoutMs,
                       const std::vector<platform::EnvironmentChange>& environment = {},
                       std::string* notStarted = nullptr);

// The text that opens the reason of a command the system cannot pass.
constexpr const char kCommandLineTooLong[] = "the command line is too long";

// The display line: every element quoted with QuoteCommandArgument and joined
// by blanks; empty for a blank program or a ".ps1" tool.
std::string BuildProcessCommandLine(std::string_view executable, const std::vector<std::string>& arguments);

// A double quote, the text with each double quote doubled, a double quote.
std::string QuoteCommandArgument(std::string_view text);

// The command shell: "/bin/sh".
std::string GetCommandShellPath();

}  // namespace mardotel::providers
