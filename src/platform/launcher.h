// Launcher scripts: short programs (POSIX sh in the program folder's Tools/)
// that start or drive other work and end. RunBoundedLauncher runs one from an
// argument vector (never a shell line built from data) and waits for it to
// end, bounded: a launcher that hangs has its whole process group killed and
// the caller goes on without its result. Whatever the launcher leaves in a
// new session of its own (a detached worker) is not in that group and lives on.
//
// Thread-safe; failures are results, never exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace mardotel::platform {

enum class LauncherStatus {
    Ended,        // ran to its end: see exitCode
    TimedOut,     // outlived the bound; its group was killed
    StartFailed,  // could not be started at all
};

struct LauncherOutcome {
    LauncherStatus status = LauncherStatus::StartFailed;
    int exitCode = 0;
    std::string errors;  // what the launcher wrote to its standard error
};

// `argv[0]` is the program (a path or a bare name along PATH). The launcher
// gets `input` (none by default: a secret it must hand on, never its
// environment, which other processes of the user may read); its outputs are captured, so a launcher whose work must
// outlive it gives that work other outputs (the worker launcher uses
// /dev/null) or the drain after its end would wait for it. What it leaves
// running is not ended with it (it is not a child's leftover). With
// `holdInputOpen` its standard input is a pipe this program holds open for
// the run (ProcessRequest::holdInputOpen): a worker it hands that input on
// to sees end of input when the run ends or this program dies.
LauncherOutcome RunBoundedLauncher(const std::vector<std::string>& argv,
                                   const std::vector<EnvironmentChange>& environment, std::uint64_t timeoutMs,
                                   bool holdInputOpen = false, std::string_view input = {});

// The text as one sh word: single quotes around it, each ' inside written
// '\'' so that nothing in it ($, `, \, ") is ever expanded.
std::string ShellSingleQuote(const std::string& text);

}  // namespace mardotel::platform
