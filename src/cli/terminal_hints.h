// The second line the terminal gets under a message that leaves the user
// stuck: what to run next, the real cause behind a provider that is not
// eligible, or the values an option accepts. The status file keeps its own
// texts; only the terminal copy carries the hints.
// Main thread, after the run (it reads the loaded project and provider
// records); never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// "Hint: ..." lines, each ended by LF, for the messages `text` holds; empty
// when it holds none of them.
std::string BuildTerminalHints(std::string_view text);

}  // namespace mardotel::cli
