// The Qt host module, loaded as the program loads it, on Qt's offscreen
// platform with one 1920 x 1080 screen without window frames (the platform's
// default is one 800 x 800 screen with a 2-pixel frame), and a private
// runtime folder. Once per process, before any window opens.
#pragma once

#include <filesystem>
#include <string>

#include "gui/shell/gui_host.h"
#include "platform/modal_dialog.h"
#include "platform/environment.h"
#include "support/temp_dir.h"

namespace mardotel::testing {

inline gui::GuiHostStatus OpenOffscreenGuiHost(std::string& message) {
    static TempDir dir;
    const std::string config = dir / "screens.json";
    WriteRaw(config,
             "{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"main\", \"x\": 0, \"y\": 0, "
             "\"width\": 1920, \"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    platform::SetEnvVar("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    const std::string runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    platform::SetEnvVar("XDG_RUNTIME_DIR", runtime);
    // The module lies beside the built program.
    platform::SetProgramFolderForTesting(std::filesystem::path(MARDOTEL_PROGRAM_EXE).parent_path().string());
    const gui::GuiHostStatus status = gui::OpenGuiHost(message);
    platform::SetProgramFolderForTesting("");
    return status;
}

// The host opened once per process (the first call opens it), for the
// fixtures that put it back into the slot before each case.
struct OffscreenHost {
    bool ready = false;
    std::string message;
    platform::DialogHost* host = nullptr;
};
inline const OffscreenHost& SharedOffscreenHost() {
    static const OffscreenHost shared = [] {
        OffscreenHost opened;
        opened.ready = OpenOffscreenGuiHost(opened.message) == gui::GuiHostStatus::Ready;
        opened.host = platform::CurrentDialogHost();
        return opened;
    }();
    return shared;
}

}  // namespace mardotel::testing
