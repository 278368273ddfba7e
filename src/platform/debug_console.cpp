#include "platform/debug_console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mardotel::platform {
namespace {
std::mutex g_consoleLock;
bool g_open = false;
}  // namespace

DebugConsoleSession::DebugConsoleSession() { g_consoleLock.lock(); }
DebugConsoleSession::~DebugConsoleSession() { g_consoleLock.unlock(); }

bool DebugConsoleSession::IsOpen() const { return g_open; }
void DebugConsoleSession::Open() { g_open = true; }
void DebugConsoleSession::Close() { g_open = false; }

void DebugConsoleSession::Write(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

bool DebugConsoleIsOpen() {
    std::lock_guard<std::mutex> lock(g_consoleLock);
    return g_open;
}

}  // namespace mardotel::platform
