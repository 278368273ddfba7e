// A folder being adopted, as the adoption stands when it runs its scan and
// analysis: the record names the folder and its sidecar data root, so the
// adoption files land in <folder>/.mardotel/00_State. The program folder is a
// fresh temporary one (LifecycleTest).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/lifecycle_fixture.h"
#include "support/temp_dir.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"

namespace mardotel::intake::testing {

class AdoptionTest : public mardotel::testing::LifecycleTest {
protected:
    // Makes `folder` the record's project with its sidecar data root.
    static void Adopting(const std::string& folder) {
        workspace::ProjectRecord& r = workspace::ActiveProject();
        r.ProjectName = workspace::GetFileNamePart(folder);
        r.ProjectFolder = folder;
        r.ProjectMode = "ADOPTED";
        r.MardotelDataRoot = folder + "/.mardotel";
    }
    static std::string StateFile(const std::string& folder, const std::string& name) {
        return folder + "/.mardotel/00_State/" + name;
    }
    static std::string ScanFile(const std::string& folder) {
        return mardotel::testing::ReadRaw(StateFile(folder, "01_Local_Project_Scan.cfg"));
    }
};

}  // namespace mardotel::intake::testing
