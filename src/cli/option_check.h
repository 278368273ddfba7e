// The check that refuses a command line before anything is loaded or
// written: an option-looking word that names no option, an option at the
// end of the line without its value, a --stage, --adopt-then or --smoke value
// outside the accepted ones. Such a line could otherwise run a different
// action than the user meant (a misspelt --raw-text leaves the stored goal to
// a placeholder) or quietly do nothing. Stray words that look like no option
// are still skipped, as the option pass does.
// Main thread; writes nothing but standard error.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace mardotel::cli {

// The exit code of a refused command line (EX_USAGE).
constexpr int kCommandLineUsageExitCode = 64;

// The one-line message for `o`'s first problem, with the nearest known name
// when one is close ("Unknown option: --raw-txt (did you mean --raw-text?)"),
// or the accepted values; empty when the line is fine.
std::string DescribeCliProblem(const CliOptions& o);

// Reads `args` (the program's path first) as the option pass does and gives
// the message of its problem, or an empty text.
std::string CheckCommandLine(std::vector<std::string> args);

// Checks the process's own arguments: prints the problem and a pointer to
// --help on standard error and gives kCommandLineUsageExitCode, else 0.
int RejectBadCommandLine();

// The option names of the usage text ("--stage", "--raw-text", ...).
std::vector<std::string> ListUsageOptionNames();

}  // namespace mardotel::cli
