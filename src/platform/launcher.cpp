#include "platform/launcher.h"

#include <cassert>

namespace mardotel::platform {

LauncherOutcome RunBoundedLauncher(const std::vector<std::string>& argv,
                                   const std::vector<EnvironmentChange>& environment, std::uint64_t timeoutMs,
                                   bool holdInputOpen, std::string_view input) {
    assert(!argv.empty() && timeoutMs > 0);
    ProcessRequest request;
    request.program = argv.front();
    request.arguments.assign(argv.begin() + 1, argv.end());
    request.environment = environment;
    request.timeoutMs = timeoutMs;
    request.holdInputOpen = holdInputOpen;
    request.input = input;
    // A launcher past its bound is stuck: no grace for tidying up.
    request.terminateGraceMs = 200;
    request.drainAfterExitMs = 1000;
    // What a launcher starts is meant to outlive it (the worker launcher's
    // worker leaves the group by setsid, perhaps only just after the
    // launcher ends): the group is not ended with the launcher.
    request.endGroupAfterExit = false;

    const ProcessOutcome run = RunProcess(request);
    LauncherOutcome outcome;
    outcome.errors = run.errors;
    if (run.status != ProcessStatus::Finished) return outcome;
    outcome.status = run.timedOut ? LauncherStatus::TimedOut : LauncherStatus::Ended;
    outcome.exitCode = run.exitCode;
    return outcome;
}

std::string ShellSingleQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace mardotel::platform
