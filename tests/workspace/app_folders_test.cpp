/*
 * Tests the app-folder paths and the log appender against a temp program folder.
 * ProgramFolderScope points the app folder at the temp directory. The fixture resets the run
 * context and clears the config-path override before and after each test, so an instance id or an
 * override cannot leak between tests.
 */
#include "workspace/app_folders.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "workspace/run_context.h"

namespace mardotel::workspace {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

class AppFolders : public ::testing::Test {
protected:
    void SetUp() override {
        workspace::ResetRunContext();
        SetAppConfigPath({});
    }
    void TearDown() override {
        workspace::ResetRunContext();
        SetAppConfigPath({});
    }
    TempDir dir_;
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
};

TEST_F(AppFolders, PathsWithAndWithoutInstance) {
    const std::string app = dir_.path();
    EXPECT_EQ(GetAppFolder(), app);
    EXPECT_FALSE(IsInstanceMode());
    EXPECT_EQ(GetInstanceFolder(), "");
    EXPECT_EQ(GetAppConfigPath(), app + "/Config/Mardotel.cfg");
    EXPECT_EQ(GetAppLogPath(), app + "/Build/Logs/Mardotel-App.log");
    EXPECT_EQ(GetProviderRunsFolder(), app + "/Build/ProviderRuns");
    EXPECT_EQ(GetAppIconPath(), app + "/Resources/Mardotel.ico");

    // A non-blank InstanceId moves the log and provider runs under Build/Instances/<id>.
    workspace::Instance().InstanceId = "alpha";
    EXPECT_TRUE(IsInstanceMode());
    EXPECT_EQ(GetInstanceFolder(), app + "/Build/Instances/alpha");
    EXPECT_EQ(GetAppLogPath(), app + "/Build/Instances/alpha/Logs/Mardotel-App.log");
    EXPECT_EQ(GetProviderRunsFolder(), app + "/Build/Instances/alpha/ProviderRuns");

    SetAppConfigPath(" /elsewhere/my.cfg");
    EXPECT_EQ(GetAppConfigPath(), " /elsewhere/my.cfg");  // returned untrimmed
    // A blank instance id counts as no instance, and the config-path override stays in force.
    workspace::Instance().InstanceId = "  ";
    EXPECT_FALSE(IsInstanceMode());
    EXPECT_EQ(GetAppConfigPath(), " /elsewhere/my.cfg");
}

TEST_F(AppFolders, AppendLogLineCreatesFoldersAndWritesWholeLines) {
    const std::string log = dir_ / "deep/er/app.log";
    ASSERT_TRUE(AppendLogLine(log, "first"));
    ASSERT_TRUE(AppendLogLine(log, ""));
    const std::string text = ReadRaw(log);
    // Each line is a timestamp of the form dd-dd-dddd dd:dd:dd, then " | ", the text and CR LF.
    // Empty text still writes a line.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d \| first\r\n\d\d-\d\d-\d{4} \d\d:\d\d:\d\d \| \r\n)")))
        << text;
    // Both an empty path and a path whose parent is a regular file make the append fail.
    EXPECT_FALSE(AppendLogLine("", "x"));
    mardotel::testing::WriteRaw(dir_ / "blocker", "file");
    EXPECT_FALSE(AppendLogLine(dir_ / "blocker/app.log", "x"));
}

TEST_F(AppFolders, ConcurrentAppendsNeverInterleave) {
    const std::string log = dir_ / "shared.log";
    const std::string payload(3000, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) AppendLogLine(log, std::to_string(t) + payload);
        });
    for (auto& th : threads) th.join();
    const std::string text = ReadRaw(log);
    size_t lines = 0, pos = 0;
    while ((pos = text.find("\r\n", pos)) != std::string::npos) ++lines, pos += 2;
    EXPECT_EQ(lines, 200u);
    // Each line is 19 timestamp bytes, 3 for " | ", 1 thread digit, 3000 payload bytes and 2 for
    // CR LF, which is 3025 bytes. So 200 lines must total 605000 bytes.
    EXPECT_EQ(text.size(), 200u * (19 + 3 + 1 + payload.size() + 2));
    std::regex line(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d \| \dp{3000})");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // Every line must match whole, so a write torn by another thread would fail here.
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line));
        start = end + 2;
    }
}

}  // namespace
}  // namespace mardotel::workspace
