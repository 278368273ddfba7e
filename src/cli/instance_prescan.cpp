#include "cli/instance_prescan.h"

#include "cli/command_line.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/run_context.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {
constexpr size_t kMaxInstanceIdLength = 48;
// The settings file holds API keys: copies are readable by the owner only.
constexpr unsigned kSettingsFileMode = 0600;
}  // namespace

std::string SanitizeInstanceId(std::string_view typed) {
    std::string id = workspace::SanitizeFolderName(typed);
    if (id.size() > kMaxInstanceIdLength) id.resize(kMaxInstanceIdLength);
    return id;
}

namespace {

// The instance's folders, and its own settings file: named by default inside
// the instance folder, seeded from the program's settings when missing.
void SeedInstanceFolder(workspace::InstanceContext& ctx) {
    const std::string folder = workspace::GetInstanceFolder();
    workspace::EnsureFolder(folder);
    workspace::EnsureFolder(folder + "/Logs");
    if (workspace::Trim(ctx.ConfigFilePath).empty()) ctx.ConfigFilePath = folder + "/Config/Mardotel.cfg";
    // Only a path with a folder part has a folder to make: GetParentFolder hands
    // a bare file name back unchanged, and a folder of that name would stand
    // where the settings file belongs.
    const int separator = workspace::FindLastBackslash(ctx.ConfigFilePath);
    if (separator > 1) workspace::EnsureFolder(ctx.ConfigFilePath.substr(0, static_cast<size_t>(separator - 1)));
    const std::string programConfig = workspace::GetAppFolder() + "/Config/Mardotel.cfg";
    if (!workspace::FileExists(ctx.ConfigFilePath) && workspace::FileExists(programConfig)) {
        std::string text;
        if (workspace::ReadTextFileChecked(programConfig, text) == workspace::TextReadStatus::Ok)
            workspace::WriteTextFileWithMode(ctx.ConfigFilePath, text, kSettingsFileMode);
    }
}

}  // namespace

void SeedInstanceConfig() {
    workspace::InstanceContext& ctx = workspace::Instance();
    if (!workspace::Trim(ctx.InstanceId).empty()) SeedInstanceFolder(ctx);
    workspace::SetAppConfigPath(ctx.ConfigFilePath);
}

void PrescanInstanceOptions() {
    workspace::InstanceContext& ctx = workspace::Instance();
    CommandLineCursor args;
    while (!args.AtEnd()) {
        const std::string name = NormalizeOptionName(args.NextToken());
        if (name == "INSTANCEID") {
            ctx.InstanceId = SanitizeInstanceId(args.NextToken());
        } else if (name == "CONFIGFILE") {
            ctx.ConfigFilePath = args.NextToken();
        } else if (name == "NOSAVECONFIG") {
            ctx.NoSaveConfig = true;
        }
    }
    SeedInstanceConfig();
}

}  // namespace mardotel::cli
