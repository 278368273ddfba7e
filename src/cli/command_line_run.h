// The headless driver: reads every option of the process command line, turns
// some into run-only overrides and settings changes, performs exactly one
// action and returns the exit code. -1 asks the caller to open the GUI; 0 or
// more ends the process with that code. The help path ends the process itself
// (TerminateWithCode). Every finished action leaves its message in the status
// file (cli_status.h), and most also as a "CLI | " application-log line.
//
// Actions this build does not carry out write their step's failure sentence, a
// line break and "Not available in this build." and give 1.
//
// Main thread only, once per process, after the instance pre-scan and the
// start-up loads.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

int RunCommandLine();

// Loads the project at `folder` (absolute path), else the one named `name`
// below the workspaces root, creating it when new. False with the message
// when neither is given or the load or creation fails.
bool LoadCliProject(std::string_view name, std::string_view folder, std::string& message);

}  // namespace mardotel::cli
