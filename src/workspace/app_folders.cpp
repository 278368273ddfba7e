#include "workspace/app_folders.h"

#include "platform/environment.h"
#include "platform/fs.h"
#include "workspace/path_util.h"
#include "workspace/run_context.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

std::string GetAppFolder() { return GetParentFolder(platform::ProgramFolder() + "/mardotel"); }

std::string GetAppIconPath() { return GetAppFolder() + "/Resources/Mardotel.ico"; }

namespace {

// The settings file start-up chose; blank for the program's own.
std::string& ChosenConfigPath() {
    static std::string path;
    return path;
}

}  // namespace

void SetAppConfigPath(std::string_view path) { ChosenConfigPath() = Trim(path).empty() ? "" : std::string(path); }

std::string GetAppConfigPath() {
    const std::string& chosen = ChosenConfigPath();
    if (!chosen.empty()) return chosen;
    return GetAppFolder() + "/" + std::string(kSettingsFileName);
}

bool IsInstanceMode() { return !Trim(workspace::Instance().InstanceId).empty(); }

std::string GetInstanceFolder() {
    if (!IsInstanceMode()) return {};
    return GetAppFolder() + "/Build/Instances/" + workspace::Instance().InstanceId;
}

std::string GetLogsFolder() {
    return IsInstanceMode() ? GetInstanceFolder() + "/Logs" : GetAppFolder() + "/Build/Logs";
}

std::string GetProviderRunsFolder() {
    return IsInstanceMode() ? GetInstanceFolder() + "/ProviderRuns" : GetAppFolder() + "/Build/ProviderRuns";
}

std::string GetAppLogPath() { return GetLogsFolder() + "/Mardotel-App.log"; }

bool AppendLogLine(std::string_view logFilePath, std::string_view message) {
    std::string path(logFilePath);
    if (path.empty() || !EnsureParentFolder(path)) return false;
    std::string line = GetTimestamp();
    line += " | ";
    line += message;
    line += "\r\n";
    return platform::AppendFileBytes(path, line);
}

void AppLog(std::string_view message) { AppendLogLine(GetAppLogPath(), message); }

}  // namespace mardotel::workspace
