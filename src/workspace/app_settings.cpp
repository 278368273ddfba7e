#include "workspace/app_settings.h"

#include "workspace/app_folders.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

int StageRouteIndex(std::string_view stage) {
    const std::string s = CanonicalStageKey(stage);
    for (size_t i = 0; i < kStageRouteKeys.size(); ++i)
        if (s == kStageRouteKeys[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace

AppSettings& GetAppSettings() {
    static AppSettings settings;
    return settings;
}

std::string GetArtifactsFolder() {
    const AppSettings& s = GetAppSettings();
    if (!Trim(s.ArtifactRoot).empty()) return s.ArtifactRoot;
    if (IsInstanceMode()) return GetInstanceFolder() + "/Artifacts";
    return GetAppFolder() + "/Build/Artifacts";
}

std::string GetWorkspacesRoot() {
    const AppSettings& s = GetAppSettings();
    if (!Trim(s.ProjectsRoot).empty()) return s.ProjectsRoot;
    return GetAppFolder() + "/TargetWorkspaces";
}

std::string GetStageRoute(std::string_view stage) {
    const int i = StageRouteIndex(stage);
    return i < 0 ? std::string() : Trim(GetAppSettings().Routes[static_cast<size_t>(i)]);
}

void SetStageRoute(std::string_view stage, std::string_view routeKey) {
    const int i = StageRouteIndex(stage);
    if (i >= 0) GetAppSettings().Routes[static_cast<size_t>(i)] = routeKey;
}

}  // namespace mardotel::workspace
