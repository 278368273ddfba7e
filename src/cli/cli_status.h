// How a command-line run reports to its caller: the status file (the message
// of the last finished action, replaced whole), the "CLI | " line of the
// application log, the usage file behind --help, and the hard end of the
// process used by the paths that finish at once.
//
// A terminal is always there on this platform, so every text written to the
// status or usage file is also kept for the terminal: FlushCliTerminalText
// prints it and TerminateWithCode does so before it ends the process. The
// terminal copy ends every line with LF, the last included, and after a
// failed step carries the hints of terminal_hints.h; the files stay exactly as written, with CR LF.
// A verdict is a result: its summary goes to standard output for exit codes
// 0, 2 (RETRY) and 3 (BLOCKED); only a failed step writes to standard error.
//
// The main thread writes; the interrupt watcher's finisher may write once,
// through WriteFinalCliStatus, at any moment. One lock keeps their writes
// whole, and the finisher keeps it until the process ends, so its status is
// the last.
// Write failures are ignored: the action's own result decides the exit code.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

std::string GetCliLastPath();
std::string GetCliUsagePath();

// Status file and a "CLI | " application-log line (CR LF pairs become " | ",
// the text is cut at 2000 bytes on a character boundary).
void WriteCliStatus(std::string_view message);
// A failed step: its sentence, CR LF and the operation's message as status
// (as WriteCliStatus); gives the exit code 1.
int FailCliStep(std::string_view sentence, std::string_view message);
// Status file only.
void WriteCliLastFile(std::string_view message);
// The log text of a message, as WriteCliStatus appends it after "CLI | ".
std::string BuildCliLogText(std::string_view message);

// 214 lines, each ended by CR LF.
std::string BuildCliUsageText();

// Adds a text to what the terminal gets at the end of the run.
void KeepCliTerminalText(std::string_view text);
// True for the exit codes whose text goes to standard output.
bool IsVerdictExitCode(int exitCode);
// The terminal copy of the kept texts: LF line ends, and after a failed step
// (exit code 1) the hints.
std::string BuildCliTerminalCopy(std::string_view kept, int exitCode);
// Prints the terminal copy of the kept texts to standard output for a
// verdict exit code, else to standard error; flushes both and forgets them.
void FlushCliTerminalText(int exitCode);

// Prints the kept texts, then ends the process at once with `exitCode`.
[[noreturn]] void TerminateWithCode(int exitCode);
// WriteCliStatus(message) and the kept texts printed as for `exitCode`, as
// the run's last status: any thread's later status write waits for ever, so
// the caller must end the process next (the interrupt watcher does, without
// letting go of the run lock in order). For any thread.
void WriteFinalCliStatus(std::string_view message, int exitCode);

}  // namespace mardotel::cli
