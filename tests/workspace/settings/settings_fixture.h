// A program folder of its own for each test, fresh settings and run records,
// and an environment without the variables that change the provider keys.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"

namespace mardotel::workspace::settings_test {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEnvironment();
        workspace::ResetRunContext();
        SetAppConfigPath({});
        InitAppSettings();
    }
    void TearDown() override {
        platform::ClearFileFaults();
        workspace::ResetRunContext();
        SetAppConfigPath({});
        ClearEnvironment();
    }
    static void ClearEnvironment() {
        platform::UnsetEnvVar("OPENAI_API_KEY");
        platform::UnsetEnvVar("MARDOTEL_TAVENRIX_DEFAULT_KEY");
        platform::UnsetEnvVar("MARDOTEL_LMSTUDIO_DEFAULT_KEY");
    }
    std::string ConfigPath() const { return dir_ / "Config/Mardotel.cfg"; }
    ProviderRecord& Provider(int index) { return GetAppSettings().Providers[static_cast<size_t>(index - 1)]; }

    mardotel::testing::TempDir dir_;
    mardotel::testing::ProgramFolderScope programFolder_{dir_.path()};
};

}  // namespace mardotel::workspace::settings_test
