/*
 * Builds the display form of a command and runs a program through platform::RunProcess, turning
 * each way a start can fail into one of the runner's own exit codes with a reason.
 * RunCapturedProcess first refuses what BuildProcessCommandLine rejects and what
 * platform::CommandLineProblem finds too long, then fills one ProcessRequest and maps the
 * outcome's status. Only a Finished run passes the child's own code through and returns 1; every
 * other path returns 0 with a runner code.
 */
#include "providers/process_runner.h"

#include <cerrno>
#include <cstring>

#include "providers/run_files.h"
#include "workspace/run_limits.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

std::string QuoteCommandArgument(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Each double quote is doubled rather than backslash-escaped: the text a"b becomes "a""b"
        // once the outer quotes are added.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string GetCommandShellPath() { return "/bin/sh"; }

std::string BuildProcessCommandLine(std::string_view executable, const std::vector<std::string>& arguments) {
    // RunCapturedProcess applies this same test before starting anything, so an empty line here
    // means the program is never run.
    if (workspace::Trim(executable).empty() || GetLowerFileExtension(executable) == ".ps1") return {};
    std::string line = QuoteCommandArgument(executable);
    for (const auto& argument : arguments) {
        line += ' ';
        line += QuoteCommandArgument(argument);
    }
    return line;
}

int RunCapturedProcess(std::string_view executable, const std::vector<std::string>& arguments,
                       std::string_view workingFolder, std::string_view input, std::string_view outputFile,
                       std::string_view errorFile, std::int32_t& exitCode, std::int32_t timeoutMs,
                       const std::vector<platform::EnvironmentChange>& environment, std::string* notStarted) {
    // Set before any check so that every early return leaves a runner code in exitCode, never a
    // value left from the caller.
    exitCode = kRunCommandUnusable;
    std::string why;
    // Each refusal returns 0 and stores the reason only when the caller gave a place for it.
    const auto refuse = [&](int code, std::string reason) {
        exitCode = code;
        if (notStarted) *notStarted = std::move(reason);
        return 0;
    };
    if (BuildProcessCommandLine(executable, arguments).empty())
        return refuse(kRunEmptyCommand, "no program, or a PowerShell script, which is not run");

    platform::ProcessRequest request;
    request.program = std::string(executable);
    request.arguments = arguments;
    request.workingFolder = workspace::Trim(workingFolder);
    request.environment = environment;
    request.input = input;
    // A time-out of 0 or below becomes kDefaultRunTimeoutMs (600000 ms); the signed value is
    // widened only after that test, so a negative time-out cannot turn into a huge unsigned wait.
    request.timeoutMs = static_cast<std::uint64_t>(timeoutMs < 1 ? kDefaultRunTimeoutMs : timeoutMs);
    // Both outputs go to their files whole as they come; memory keeps no
    // more of them than a reply may have.
    request.outputFile = std::string(outputFile);
    request.errorFile = std::string(errorFile);
    request.keepBytes = workspace::GetMaxReplyBytes();
    // An agent's tools may start servers of their own in new sessions: none
    // of them outlives the run.
    request.endTaggedDescendants = true;
    std::size_t longest = 0;
    // Checked before the start, so a command the system cannot pass is refused with the system's
    // reason and neither output file is written.
    why = platform::CommandLineProblem(request, longest);
    if (!why.empty()) return refuse(kRunCommandUnusable, std::string(kCommandLineTooLong) + " (" + why + ")");

    platform::ProcessOutcome outcome = platform::RunProcess(request);
    switch (outcome.status) {
        case platform::ProcessStatus::InvalidRequest:
            return refuse(kRunEmptyCommand, "a NUL byte in the command");
        case platform::ProcessStatus::PipeFailed:
            return refuse(kRunCommandUnusable, std::string("its pipes failed: ") + std::strerror(outcome.systemError));
        case platform::ProcessStatus::StartFailed:
            // E2BIG from the start itself is reported like the length check above, with
            // kRunCommandUnusable and the same opening text, so callers meet one message for both.
            if (outcome.systemError == E2BIG)
                return refuse(kRunCommandUnusable, std::string(kCommandLineTooLong) + " (" +
                                                       std::strerror(outcome.systemError) + ")");
            return refuse(kRunNotCreated, std::strerror(outcome.systemError));
        case platform::ProcessStatus::Finished:
            break;
    }
    // Only a finished run copies the child's code, which may also be 124 or 99 as set by the
    // platform layer.
    exitCode = outcome.exitCode;
    return 1;
}

}  // namespace mardotel::providers
