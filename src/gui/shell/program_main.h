// The program's main procedure: prepares the process-wide state in a fixed
// order (project state, instance pre-scan, settings, prompt guides, expert
// library and board presets, workspaces root), hands the command line to the
// command-line mode and ends with its code when that is 0 or more. A negative
// code opens the GUI: the dashboard when the command line asked for it (0
// once closed), else the task-selection flow (0 closed, 1 "Start Task", 2
// "Dashboard"). With no display the process says so on standard error and
// ends with 69.
// Main thread, once per process; returns the process exit code.
#pragma once

namespace mardotel::gui {

constexpr int kNoGuiExitCode = 69;

int RunMain();

}  // namespace mardotel::gui
