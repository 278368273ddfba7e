// A program folder in a fresh temporary folder and a clean project state per
// test: no project loaded, the working board, no injected file faults. The
// workspaces root is the program folder's TargetWorkspaces.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "boards/active_board.h"
#include "boards/board_state.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"

namespace mardotel::testing {

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        platform::ClearFileFaults();
        Reset();
    }

    static void Reset() {
        project::ResetProjectState();
        boards::LoadActiveBoard();
        boards::LoadStageBoardRouting();
    }

    // Creates and loads a native project below the workspaces root; gives its folder.
    std::string CreateLoaded(const std::string& name = "Demo App") {
        std::string message;
        EXPECT_TRUE(project::CreateProject(name, message)) << message;
        return workspace::ActiveProject().ProjectFolder;
    }

    std::string Root() const { return tmp / "program/TargetWorkspaces"; }
    std::string Program() const { return tmp / "program"; }

    TempDir tmp;
    ProgramFolderScope program{tmp / "program"};
};

}  // namespace mardotel::testing
