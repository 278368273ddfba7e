// Environment variables, the program's own folder and the process command
// line. The program folder and the argument list are set once at start-up
// (InitProcess) before other threads start; after that they are read-only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mardotel::platform {

// Per-process start-up: stores the arguments, ignores SIGPIPE (a peer that
// closes a pipe or socket must give an error result, not end the process).
void InitProcess(int argc, char** argv);

std::optional<std::string> GetEnvVar(const std::string& name);
bool SetEnvVar(const std::string& name, const std::string& value);
bool UnsetEnvVar(const std::string& name);

// The folder that holds the running executable (from /proc/self/exe), without
// a trailing '/'. A test points it elsewhere with SetProgramFolderForTesting.
std::string ProgramFolder();
void SetProgramFolderForTesting(const std::string& folder);  // empty restores

// The arguments given to InitProcess (argv[0] first); tests may replace them.
const std::vector<std::string>& CommandLineArgs();
void SetCommandLineArgsForTesting(std::vector<std::string> args);

}  // namespace mardotel::platform
