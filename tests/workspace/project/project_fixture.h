// A clean project record and sub-goal list per test, with the program folder
// (and so the application log) in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::workspace::test {

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear() {
        ActiveProject() = ProjectRecord{};
        ResetSubGoalList();
    }

    // Loads a project the way the lifecycle operations leave the record.
    static void Load(const std::string& folder, const std::string& mode) {
        ProjectRecord& r = ActiveProject();
        r.ProjectName = "Demo";
        r.ProjectFolder = folder;
        r.ProjectMode = mode;
        r.MardotelDataRoot = mode == "ADOPTED" ? folder + "/.mardotel" : folder;
    }

    std::string LogText() const { return mardotel::testing::ReadRaw(GetAppLogPath()); }

    mardotel::testing::TempDir tmp;
    mardotel::testing::ProgramFolderScope program{tmp / "program"};
};

}  // namespace mardotel::workspace::test
