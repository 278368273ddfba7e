// The program's main procedure: prepares the process-wide state in a fixed
// order (project state, instance pre-scan, settings, prompt guides, expert
// library and board presets, workspaces root), hands the command line to the
// command-line mode and ends with its code when that is 0 or more. A negative
// code asks for the GUI, which this build does not have yet: the process then
// says so on standard error and ends with 69.
// Main thread, once per process; returns the process exit code.
#pragma once

namespace mardotel::gui {

constexpr int kNoGuiExitCode = 69;

int RunMain();

}  // namespace mardotel::gui
