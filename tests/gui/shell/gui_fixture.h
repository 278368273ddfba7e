// A program folder, a clean project state and the scripted host in the slot,
// for the windows' tests. The workspace root in the project record is the
// program folder's TargetWorkspaces, as start-up sets it.
#pragma once

#include <string>

#include "gui/shell/dialog_toolkit.h"
#include "support/lifecycle_fixture.h"
#include "support/scripted_dialog_host.h"
#include "workspace/app_settings.h"

namespace mardotel::testing {

class GuiTest : public LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        workspace::ActiveProject().WorkspaceRoot = workspace::GetWorkspacesRoot();
        platform::SetDialogHost(&host);
    }
    void TearDown() override {
        gui::MainWindowHandle() = nullptr;
        LifecycleTest::TearDown();
    }
    std::uint64_t clock = 0;
    ScriptedDialogHost host{clock};
};

}  // namespace mardotel::testing
