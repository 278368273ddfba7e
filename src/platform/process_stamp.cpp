#include "platform/process_stamp.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/fs.h"

namespace mardotel::platform {
namespace {

// The state letter and start time of /proc/<pid>/stat: the fields after the
// command name, which may itself hold blanks and parentheses.
bool ReadStat(const std::string& pid, char& state, std::string& start) {
    std::string stat;
    if (ReadFileBytes("/proc/" + pid + "/stat", stat) != ReadResult::Ok) return false;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    state = stat[close + 2];
    // Field 3 is the state; the start time is field 22.
    std::size_t at = close + 2;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    const std::size_t end = stat.find(' ', at);
    start = stat.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return !start.empty();
}

}  // namespace

std::string CurrentProcessStamp() {
    const std::string pid = std::to_string(::getpid());
    char state = '?';
    std::string start;
    if (!ReadStat(pid, state, start)) return {};
    return pid + ":" + start;
}

bool IsStampedProcessAlive(const std::string& stamp) {
    const std::size_t colon = stamp.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string pid = stamp.substr(0, colon);
    if (pid.find_first_not_of("0123456789") != std::string::npos) return false;
    char state = '?';
    std::string start;
    if (!ReadStat(pid, state, start)) return false;
    return state != 'Z' && state != 'X' && start == stamp.substr(colon + 1);
}

}  // namespace mardotel::platform
