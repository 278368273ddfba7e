#include "providers/process_runner.h"

#include "providers/run_files.h"
#include "workspace/run_limits.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

std::string QuoteCommandArgument(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string GetCommandShellPath() { return "/bin/sh"; }

std::string BuildProcessCommandLine(std::string_view executable, const std::vector<std::string>& arguments) {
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
                       const std::vector<platform::EnvironmentChange>& environment) {
    exitCode = kRunCommandUnusable;
    std::string line = BuildProcessCommandLine(executable, arguments);
    if (line.empty()) {
        exitCode = kRunEmptyCommand;
        return 0;
    }
    if (line.size() >= kMaxCommandLineLength) return 0;

    platform::ProcessRequest request;
    request.program = std::string(executable);
    request.arguments = arguments;
    request.workingFolder = workspace::Trim(workingFolder);
    request.environment = environment;
    request.input = input;
    request.timeoutMs = static_cast<std::uint64_t>(timeoutMs < 1 ? kDefaultRunTimeoutMs : timeoutMs);
    // Both outputs go to their files whole as they come; memory keeps no
    // more of them than a reply may have.
    request.outputFile = std::string(outputFile);
    request.errorFile = std::string(errorFile);
    request.keepBytes = workspace::GetMaxReplyBytes();

    platform::ProcessOutcome outcome = platform::RunProcess(request);
    switch (outcome.status) {
        case platform::ProcessStatus::InvalidRequest:
            exitCode = kRunEmptyCommand;
            return 0;
        case platform::ProcessStatus::PipeFailed:
            exitCode = kRunCommandUnusable;
            return 0;
        case platform::ProcessStatus::StartFailed:
            exitCode = kRunNotCreated;
            return 0;
        case platform::ProcessStatus::Finished:
            break;
    }
    exitCode = outcome.exitCode;
    return 1;
}

}  // namespace mardotel::providers
