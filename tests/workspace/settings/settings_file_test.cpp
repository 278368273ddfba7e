// The settings file as a user's machine treats it: modes left by a restore,
// hand-edited values, paths that cannot be written, an emptied file. Each
// departure from the plain course leaves one line in the application log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings_fixture.h"
#include "support/file_modes.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"

namespace mardotel::workspace::settings_test {
namespace {

using mardotel::testing::ModeBits;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

std::vector<std::string> LogLines() {
    const std::string log = RawExists(GetAppLogPath()) ? ReadRaw(GetAppLogPath()) : std::string();
    std::vector<std::string> lines;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A file read whole is made owner-only, with the no-save switch too, and
// without a byte of it changing; a failed read leaves the mode alone.
TEST_F(SettingsTest, ReadFileIsMadeOwnerOnly) {
    const std::string text = "[App]\r\nProvider.KIMI.ApiKey=secret-kimi\r\n";
    struct Case {
        unsigned mode;
        bool noSave;
        bool readFails;
        unsigned after;
        size_t logLines;
    };
    const Case cases[] = {
        {0644, false, false, 0600, 1}, {0644, true, false, 0600, 1}, {0640, true, false, 0600, 1},
        {0400, false, false, 0600, 1}, {0600, false, false, 0600, 0}, {0644, false, true, 0644, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.noSave ? " no-save" : "") + (c.readFails ? " read fails" : ""));
        std::filesystem::remove(GetAppLogPath());
        WriteRaw(ConfigPath(), text);
        ASSERT_EQ(::chmod(ConfigPath().c_str(), c.mode), 0);
        Instance().NoSaveConfig = c.noSave;
        if (c.readFails) platform::InjectFileFault(platform::FileOp::Read, 1);
        LoadAppConfig();
        EXPECT_EQ(ModeBits(ConfigPath()), c.after);
        EXPECT_EQ(ReadRaw(ConfigPath()), text);
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), c.logLines);
        if (!log.empty()) {
            EXPECT_NE(log[0].find(ConfigPath()), std::string::npos) << log[0];
            EXPECT_EQ(log[0].find("secret"), std::string::npos) << log[0];
        }
        if (!c.readFails) {
            EXPECT_EQ(Provider(2).ApiKey, "secret-kimi");
        }
    }
}

// A path value cut by a NUL byte would name another file than the one the
// program shows and checks: it counts as not set.
TEST_F(SettingsTest, PathValueHoldingANulIsNotSet) {
    const auto defaults = [] {
        InitAppSettings();
        return GetAppSettings();
    }();
    struct Case {
        std::string key;
        std::string (*get)(const AppSettings&);
    };
    const Case cases[] = {
        {"ProjectsRoot", [](const AppSettings& s) { return s.ProjectsRoot.str(); }},
        {"ArtifactRoot", [](const AppSettings& s) { return s.ArtifactRoot.str(); }},
        {"Provider.CODEX.PathOrUrl", [](const AppSettings& s) { return s.Providers[0].PathOrUrl.str(); }},
        {"Provider.KIMI.WorkingDir", [](const AppSettings& s) { return s.Providers[1].WorkingDir.str(); }},
        {"Provider.OPENCODE.OutputDir", [](const AppSettings& s) { return s.Providers[2].OutputDir.str(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::filesystem::remove(GetAppLogPath());
        WriteRaw(ConfigPath(), "[App]\r\n" + c.key + "=WS" + std::string(1, '\0') +
                                   "tail\r\nTimeout.ProviderDefaultSeconds=600\r\n");
        ASSERT_EQ(::chmod(ConfigPath().c_str(), 0600), 0);
        LoadAppConfig();
        EXPECT_EQ(c.get(GetAppSettings()), c.get(defaults));
        EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 600);  // the rest of the file still counts
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
        EXPECT_NE(log[0].find(c.key), std::string::npos) << log[0];
        EXPECT_NE(log[0].find(ConfigPath()), std::string::npos) << log[0];
    }
    // The next save writes the value in use.
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_EQ(ReadRaw(ConfigPath()).find('\0'), std::string::npos);
}

// A settings path that cannot be written fails with one log line naming it,
// and nothing is made in the place of a path that names a folder.
TEST_F(SettingsTest, UnwritablePathIsLoggedAndMakesNoFolder) {
    WriteRaw(dir_ / "afile", "a file, not a folder");
    struct Case {
        std::string path;
        std::string mustNotExist;
    };
    const Case cases[] = {
        {dir_ / "tsdir/", dir_ / "tsdir"},
        {dir_ / "deep/er/", dir_ / "deep"},
        {dir_ / "dotted/.", dir_ / "dotted"},
        {dir_ / "afile/x.cfg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove(GetAppLogPath());
        LoadAppConfig(c.path);
        EXPECT_FALSE(SaveAppConfig(c.path));
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(RawExists(c.mustNotExist));
        }
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 2u);  // the load's save and the one above
        EXPECT_NE(log[0].find("Settings file could not be written: " + c.path), std::string::npos) << log[0];
    }
    EXPECT_EQ(ReadRaw(dir_ / "afile"), "a file, not a folder");
}

// A 0-byte file holds nothing to lose: it gets the defaults, as a missing one.
// Blank lines are not nothing: such a file is left as it is.
TEST_F(SettingsTest, EmptyFileGetsTheDefaults) {
    WriteRaw(ConfigPath(), "");
    ASSERT_EQ(::chmod(ConfigPath().c_str(), 0644), 0);
    LoadAppConfig();
    const std::string text = ReadRaw(ConfigPath());
    EXPECT_EQ(text.rfind("[App]\r\nProjectsRoot=" + (dir_ / "TargetWorkspaces") + "\r\n", 0), 0u) << text;
    EXPECT_EQ(ModeBits(ConfigPath()), 0600u);

    for (const char* kept : {"\r\n", " "}) {
        WriteRaw(ConfigPath(), kept);
        LoadAppConfig();
        EXPECT_EQ(ReadRaw(ConfigPath()), kept);
    }
    Instance().NoSaveConfig = true;
    WriteRaw(ConfigPath(), "");
    LoadAppConfig();
    EXPECT_EQ(ReadRaw(ConfigPath()), "");
}

}  // namespace
}  // namespace mardotel::workspace::settings_test
