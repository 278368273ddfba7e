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

std::string GetAppFolder();
std::string GetAppIconPath();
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
