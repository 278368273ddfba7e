/*
 * Routes console bytes to standard error or to an appended file, holding one process-wide mutex
 * for each DebugConsoleSession's whole life so one caller's steps are not interleaved with
 * another's.
 */
#include "platform/debug_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace mardotel::platform {
namespace {
std::mutex g_consoleLock;
bool g_open = false;
std::string g_file;

void WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

// The lock is held until destruction and std::mutex is not recursive, so a thread holding a
// session must not start another or call SetDebugConsoleFile or DebugConsoleIsOpen.
DebugConsoleSession::DebugConsoleSession() { g_consoleLock.lock(); }
DebugConsoleSession::~DebugConsoleSession() { g_consoleLock.unlock(); }

bool DebugConsoleSession::IsOpen() const { return g_open; }
void DebugConsoleSession::Open() { g_open = true; }
void DebugConsoleSession::Close() { g_open = false; }

void DebugConsoleSession::Write(std::string_view bytes) {
    if (g_file.empty()) {
        WriteAll(STDERR_FILENO, bytes);
        return;
    }
    // The file is reopened on every write, so a new path takes effect at the next write; a failed
    // open drops the bytes.
    const int fd = ::open(g_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteAll(fd, bytes);
    ::close(fd);
}

void SetDebugConsoleFile(std::string path) {
    std::lock_guard<std::mutex> lock(g_consoleLock);
    g_file = std::move(path);
}

bool DebugConsoleIsOpen() {
    std::lock_guard<std::mutex> lock(g_consoleLock);
    return g_open;
}

}  // namespace mardotel::platform
