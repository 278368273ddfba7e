/*
 * These tests cover the prescan of instance options from the process arguments. It reads
 * --instance-id, --config-file and --no-save-config, cleans the instance id, creates the
 * instance's Logs and Config folders under Build/Instances, copies the program folder's settings
 * into the instance, and hands the resulting settings path down to the workspace. The Prescan
 * fixture swaps the recorded command line and resets the run context around each test, so no scan
 * sees an earlier one's result. The last test runs the built program in a child process to show
 * its log landing in the instance folder.
 */
#include "cli/instance_prescan.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/environment.h"
#include "support/current_folder_scope.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/run_context.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::RawExists;
using workspace::Instance;
using workspace::InstanceContext;
using workspace::ResetRunContext;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

class Prescan : public ::testing::Test {
protected:
    // Saves the real argument list and clears the instance state, so values left by an earlier
    // test cannot pass as this scan's result.
    void SetUp() override {
        saved_ = platform::CommandLineArgs();
        ResetRunContext();
    }
    void TearDown() override {
        platform::SetCommandLineArgsForTesting(saved_);
        ResetRunContext();
        // Clears the settings path an instance scan handed down, so the next test falls back to
        // the program folder's Config path.
        workspace::SetAppConfigPath({});
    }
    void Run(std::vector<std::string> args) {
        // The first argument stands as the program path inside the temporary folder, so the
        // options start at the second.
        args.insert(args.begin(), dir_ / "mardotel");
        platform::SetCommandLineArgsForTesting(args);
        PrescanInstanceOptions();
    }
    std::vector<std::string> saved_;
    TempDir dir_;
    // Makes the temporary folder the program folder, which is why the default settings path
    // checked below is dir_/Config/Mardotel.cfg.
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
};

TEST(InstanceId, Sanitised) {
    // Blanks become underscores and other characters are dropped: "my inst!" gives "my_inst", and
    // "../../x" keeps only "x".
    EXPECT_EQ(SanitizeInstanceId("my inst!"), "my_inst");
    EXPECT_EQ(SanitizeInstanceId("../../x"), "x");
    // When nothing is left the id is "Project"; a 60-character id is cut to 48.
    EXPECT_EQ(SanitizeInstanceId("***"), "Project");
    EXPECT_EQ(SanitizeInstanceId(std::string(60, 'a')), std::string(48, 'a'));
}

TEST_F(Prescan, NoOptionsChangeNothing) {
    Run({"--stage", "EXECUTION"});
    EXPECT_EQ(Instance().InstanceId, "");
    EXPECT_EQ(Instance().ConfigFilePath, "");
    EXPECT_FALSE(Instance().NoSaveConfig);
    EXPECT_FALSE(RawExists(dir_ / "Build"));
    EXPECT_EQ(workspace::GetAppConfigPath(), dir_ / "Config/Mardotel.cfg");
}

TEST_F(Prescan, InstanceGetsItsFoldersAndACopyOfTheSettings) {
    WriteRaw(dir_ / "Config/Mardotel.cfg", "[App]\r\nKey=1\r\n\r\n");
    // The mixed-case underscore spelling and a single-dash option are accepted alongside the
    // lowercase double-dash forms.
    Run({"--Instance_ID", "al pha", "-no-save-config"});
    EXPECT_EQ(Instance().InstanceId, "al_pha");
    EXPECT_TRUE(Instance().NoSaveConfig);
    const std::string inst = dir_ / "Build/Instances/al_pha";
    EXPECT_EQ(Instance().ConfigFilePath, inst + "/Config/Mardotel.cfg");
    EXPECT_EQ(workspace::GetAppConfigPath(), inst + "/Config/Mardotel.cfg");  // handed down
    EXPECT_TRUE(RawExists(inst + "/Logs"));
    // The copy keeps the text but drops the trailing line ends, so "[App]\r\nKey=1\r\n\r\n"
    // arrives as "[App]\r\nKey=1".
    EXPECT_EQ(ReadRaw(inst + "/Config/Mardotel.cfg"), "[App]\r\nKey=1");  // whole-text copy
    struct stat st {};
    ASSERT_EQ(::stat((inst + "/Config/Mardotel.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the settings hold API keys

    // An instance file that exists already is kept.
    WriteRaw(inst + "/Config/Mardotel.cfg", "mine");
    // Clears the first scan's instance state so the second scan starts from nothing and must find
    // the existing file itself.
    ResetRunContext();
    Run({"--instance-id", "al pha"});
    EXPECT_EQ(ReadRaw(inst + "/Config/Mardotel.cfg"), "mine");
}

TEST_F(Prescan, ConfigFileAsTypedAndLaterOptionsWin) {
    Run({"--config-file", " ./my.cfg", "--instance-id", "a", "--instance-id", "b"});
    EXPECT_EQ(Instance().InstanceId, "b");
    // A named settings file wins over the instance's own path and is kept as typed, leading blank
    // included; only the last id, b, gets folders.
    EXPECT_EQ(Instance().ConfigFilePath, " ./my.cfg");
    EXPECT_EQ(workspace::GetAppConfigPath(), " ./my.cfg");
    EXPECT_TRUE(RawExists(dir_ / "Build/Instances/b/Logs"));
    EXPECT_FALSE(RawExists(dir_ / "Build/Instances/a"));
}

// The options come from the arguments themselves: a value holding quotes and
// blanks is the value as given, and an empty argument is one empty value that
// neither ends the scan nor hides the options after it.
TEST_F(Prescan, ArgumentsAreTakenWhole) {
    struct Case {
        std::vector<std::string> args;
        std::string instanceId;
        std::string configFile;
        bool noSave;
    };
    const std::vector<Case> cases = {
        {{"--config-file", "q\"x y.cfg"}, "", "q\"x y.cfg", false},
        {{"--config-file", "a \"b\" c.cfg", "--no-save-config"}, "", "a \"b\" c.cfg", true},
        {{"--raw-text", "", "--instance-id", "a", "--no-save-config"}, "a", "", true},
        {{"", "--config-file", "\"quoted\""}, "", "\"quoted\"", false},
        {{"--config-file", "", "--no-save-config"}, "", "", true},
        {{"--config-file", "x.cfg", "--config-file", ""}, "", "", false},
    };
    for (const Case& c : cases) {
        ResetRunContext();
        Run(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(Instance().InstanceId, c.instanceId) << shown;
        EXPECT_EQ(Instance().NoSaveConfig, c.noSave) << shown;
        // An instance id brings its own settings path, so the expected settings file is checked
        // only for cases without one.
        if (c.instanceId.empty()) {
            EXPECT_EQ(Instance().ConfigFilePath, c.configFile) << shown;
        }
    }
}

// A settings file named without a folder is seeded in the current folder.
TEST_F(Prescan, BareConfigFileNameIsSeededInTheCurrentFolder) {
    WriteRaw(dir_ / "Config/Mardotel.cfg", "[App]\r\nKey=1\r\n");
    mardotel::testing::CurrentFolderScope cwd(dir_ / "work");
    Run({"--instance-id", "a", "--config-file", "my.cfg"});
    EXPECT_EQ(Instance().ConfigFilePath, "my.cfg");
    ASSERT_TRUE(std::filesystem::is_regular_file(dir_ / "work/my.cfg"));
    // The bare name resolves against the current folder, dir_/work, not the program folder, and is
    // seeded with the same trimmed copy.
    EXPECT_EQ(ReadRaw(dir_ / "work/my.cfg"), "[App]\r\nKey=1");
}

TEST_F(Prescan, BlankIdentifierBecomesProject) {
    // "!!" cleans to nothing and becomes "Project"; a trailing --instance-id with no value gives
    // the same id.
    Run({"--instance-id", "!!"});
    EXPECT_EQ(Instance().InstanceId, "Project");
    ResetRunContext();
    Run({"--instance-id"});
    EXPECT_EQ(Instance().InstanceId, "Project");
}

// The built program, copied into a temporary program folder, writes its log
// below that folder's instance folder.
TEST(ProgramRun, InstanceLogLandsInTheInstanceFolder) {
    TempDir dir;
    std::filesystem::copy_file(MARDOTEL_PROGRAM_EXE, dir / "mardotel");
    ::chmod((dir / "mardotel").c_str(), 0755);
    // The child sends its standard output to /dev/null and runs the copied program; if exec fails,
    // it exits with 127.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        std::string exe = dir / "mardotel";
        ::execl(exe.c_str(), exe.c_str(), "--instance-id", "alpha", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = ReadRaw(dir / "Build/Instances/alpha/Logs/Mardotel-App.log");
    // The " | " separator shows a log line was written in the instance folder, and no Build/Logs
    // folder is created beside it.
    EXPECT_NE(log.find(" | "), std::string::npos);
    EXPECT_FALSE(RawExists(dir / "Build/Logs"));
}

}  // namespace
}  // namespace mardotel::cli
