// The program's folders and files below the folder of its executable, moved
// below Build/Instances/<id> in instance mode, and the application log.
// Getters create nothing and never fail. AppendLogLine writes one whole line
// (stamp, " | ", message, CR LF) with a single append, so lines of processes
// sharing a log never interleave; a log that cannot be written gives false
// and is otherwise ignored.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

// The settings file's place below the program's (or an instance's) folder,
// and the mode it is kept at: it may hold API keys, so its owner alone reads it.
inline constexpr std::string_view kSettingsFileName = "Config/Mardotel.cfg";
inline constexpr unsigned kSettingsFileMode = 0600;

std::string GetAppFolder();
std::string GetAppIconPath();
// The settings file. Start-up works it out once from the command line and
// hands it down here before the settings load (main thread, before other
// threads start); a blank path, or none handed down, means the program's own
// Config/Mardotel.cfg. The path is kept as given, blanks and all.
void SetAppConfigPath(std::string_view path);
std::string GetAppConfigPath();
bool IsInstanceMode();
std::string GetInstanceFolder();
std::string GetLogsFolder();
std::string GetProviderRunsFolder();
std::string GetAppLogPath();

bool AppendLogLine(std::string_view logFilePath, std::string_view message);
// AppendLogLine of the application log; the result is ignored by callers.
void AppLog(std::string_view message);

}  // namespace mardotel::workspace
