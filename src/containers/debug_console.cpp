/*
 * Writes a message as one line to the platform debug console when it passes the filter. After the
 * filter test, a console session is opened if it is not already open. The line then gets a CR LF
 * end and is cut to the buffer size before it is written.
 */
#include "containers/debug_console.h"

#include <string>

#include "base/text.h"
#include "platform/debug_console.h"

namespace mardotel::containers {
namespace {

constexpr std::size_t kLineBuffer = 4096;  // one line, its terminating 0 included
constexpr std::size_t kFilterLimit = 4096;
constexpr std::size_t kFilterKept = 4086;

// The test is a case-insensitive substring search, with ASCII letters lowered on both sides.
bool Shown(std::string_view message, std::string_view filter) {
    if (filter.empty()) return true;
    std::string f;
    if (filter.size() > kFilterLimit) {
        // An overlong filter becomes a marker that practically never matches.
        f = "[Len=" + std::to_string(filter.size()) + "]" + std::string(filter.substr(0, kFilterKept));
    } else {
        f = std::string(filter);
    }
    return base::LowerAscii(message).find(base::LowerAscii(f)) != std::string::npos;
}

}  // namespace

void DebugPrint(std::string_view message, std::string_view filter) {
    if (!Shown(message, filter)) return;
    platform::DebugConsoleSession console;
    if (!console.IsOpen()) console.Open();
    // The close message is recognised only after the filter test and the open, and it is never
    // written as a line.
    if (message == "$CON:CLOSE") {
        console.Close();
        return;
    }
    std::string line(message);
    line += "\r\n";
    // The limit counts the CR LF, so a message of 4094 bytes or more loses part or all of its line
    // end; a 5000-byte message is written as its first 4095 bytes.
    if (line.size() > kLineBuffer - 1) line.resize(kLineBuffer - 1);
    console.Write(line);
}

}  // namespace mardotel::containers
