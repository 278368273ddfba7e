// The debug console: standard error, written whole lines at a time under one
// process-wide lock. "Open" and "closed" are kept as state so that callers can
// follow the open-on-first-use, close-on-request life of a console window.
// Thread-safe; never fails (write errors are ignored).
#pragma once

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

// Whether the console is open now (takes the lock briefly).
bool DebugConsoleIsOpen();

}  // namespace mardotel::platform
