// The debug console: a log file that start-up names (SetDebugConsoleFile), or
// standard error until then, written whole lines at a time under one
// process-wide lock. The file keeps the console's trace lines out of what the
// command line prints. "Open" and "closed" are kept as state so that callers can
// follow the open-on-first-use, close-on-request life of a console window.
// Thread-safe; never fails (write errors are ignored).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::platform {

// Runs the console steps of one caller under the console lock.
class DebugConsoleSession {
public:
    DebugConsoleSession();
    ~DebugConsoleSession();
    DebugConsoleSession(const DebugConsoleSession&) = delete;
    DebugConsoleSession& operator=(const DebugConsoleSession&) = delete;

    bool IsOpen() const;
    void Open();   // no-op when already open
    void Close();  // no-op when closed
    // Writes the bytes as they are (the caller adds the line end).
    void Write(std::string_view bytes);
};

// Appends the console's lines to `path` (created owner-only when missing);
// an empty path goes back to standard error.
void SetDebugConsoleFile(std::string path);

// Whether the console is open now (takes the lock briefly).
bool DebugConsoleIsOpen();

}  // namespace mardotel::platform
