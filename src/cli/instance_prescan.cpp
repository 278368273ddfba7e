#include "cli/instance_prescan.h"

#include "platform/fs.h"

#include "cli/command_line.h"
#include "workspace/app_folders.h"
#include "workspace/path_util.h"
#include "workspace/run_context.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {
constexpr size_t kMaxInstanceIdLength = 48;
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
    if (workspace::Trim(ctx.ConfigFilePath).empty()) ctx.ConfigFilePath = folder + "/" + std::string(workspace::kSettingsFileName);
    workspace::EnsureParentFolder(ctx.ConfigFilePath);
    const std::string programConfig = workspace::GetAppFolder() + "/" + std::string(workspace::kSettingsFileName);
    // Only a path with nothing there is seeded: a FIFO or folder named as the
    // settings file is refused later, not replaced.
    if (!platform::PathExists(workspace::Trim(ctx.ConfigFilePath)) && workspace::FileExists(programConfig)) {
        std::string text;
        if (workspace::ReadTextFileChecked(programConfig, text) == workspace::TextReadStatus::Ok)
            workspace::WriteTextFileWithMode(ctx.ConfigFilePath, text, workspace::kSettingsFileMode);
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
