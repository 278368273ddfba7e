// A program folder and, on request, a loaded native project in a fresh
// temporary folder; the board, preset and library records are reloaded from
// them and reset again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "support/temp_dir.h"
#include "workspace/project_record.h"

namespace mardotel::boards::testing {

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace::ActiveProject() = workspace::ProjectRecord{};
        scope_ = std::make_unique<mardotel::testing::ProgramFolderScope>(tmp_ / "program");
        LoadExpertLibrary();
        LoadBoardPresets();
        LoadActiveBoard();  // no project: the working board
        LoadStageBoardRouting();
    }

    void TearDown() override {
        workspace::ActiveProject() = workspace::ProjectRecord{};
        LoadActiveBoard();
        LoadStageBoardRouting();
        scope_.reset();
    }

    // Makes a native project the loaded one and loads its board.
    void OpenProject(const std::string& name = "Demo App") {
        workspace::ProjectRecord& r = workspace::ActiveProject();
        r = workspace::ProjectRecord{};
        r.ProjectName = name;
        r.ProjectFolder = ProjectFolder();
        r.MardotelDataRoot = ProjectFolder();
        r.ProjectMode = "NATIVE";
        LoadActiveBoard();
    }

    // Forgets the loaded project (the board files stay on disk).
    void CloseProject() {
        workspace::ActiveProject() = workspace::ProjectRecord{};
        LoadActiveBoard();
        LoadStageBoardRouting();
    }

    std::string ProjectFolder() const { return tmp_ / "project"; }
    std::string Experts(const std::string& file) const { return ProjectFolder() + "/30_Experts/" + file; }
    std::string Library(const std::string& file) const { return tmp_ / ("program/Presets/Experts/Library/" + file); }
    std::string Presets(const std::string& file) const { return tmp_ / ("program/Presets/Experts/Boards/" + file); }

    mardotel::testing::TempDir tmp_;
    std::unique_ptr<mardotel::testing::ProgramFolderScope> scope_;
};

}  // namespace mardotel::boards::testing
