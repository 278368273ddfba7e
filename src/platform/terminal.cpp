/*
 * Tests whether standard error is a terminal, and writes one line plus LF to it, looping until
 * every byte is out.
 */
#include "platform/terminal.h"

#include <unistd.h>

#include <string>

namespace mardotel::platform {

bool IsStandardErrorTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteStandardErrorLine(std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        // A zero or failed write stops here and drops the rest.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace mardotel::platform
