// The built program, copied into a temporary program folder: its start-up
// loads the settings and creates the workspace root it names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Runs the program copy with `args`; gives its standard output.
std::string RunProgram(const TempDir& dir, std::vector<std::string> args) {
    const std::string exe = dir / "mardotel";
    if (!RawExists(exe)) {
        std::filesystem::copy_file(MARDOTEL_PROGRAM_EXE, exe);
        ::chmod(exe.c_str(), 0755);
    }
    const std::string outPath = dir / "stdout.txt";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ReadRaw(outPath);
}

TEST(ProgramStart, CreatesDefaultSettingsAndTheWorkspaceRoot) {
    ASSERT_TRUE(RawExists(MARDOTEL_PROGRAM_EXE)) << "build the mardotel target first";
    TempDir dir;
    const std::string out = RunProgram(dir, {});
    EXPECT_NE(out.find("workspace root: " + (dir / "TargetWorkspaces") + "\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "TargetWorkspaces"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "Config/Mardotel.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProgramStart, InstanceSettingsNameTheWorkspaceRoot) {
    ASSERT_TRUE(RawExists(MARDOTEL_PROGRAM_EXE)) << "build the mardotel target first";
    TempDir dir;
    const std::string root = dir / "Elsewhere/Projects";
    WriteRaw(dir / "Build/Instances/beta/Config/Mardotel.cfg", "[App]\r\nProjectsRoot=" + root + "\r\n");
    const std::string out = RunProgram(dir, {"--instance-id", "beta", "--no-save-config"});
    EXPECT_NE(out.find("workspace root: " + root + "\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_FALSE(RawExists(dir / "Config/Mardotel.cfg"));
    // The start-up reset creates the program's own TargetWorkspaces first; the
    // projects go to the root the settings name.
    EXPECT_TRUE(RawExists(root + "/Demo/00_State/00_Mardotel_State.cfg"));
    EXPECT_FALSE(RawExists(dir / "TargetWorkspaces/Demo"));
}

// The program takes its arguments whole: a settings path holding a quote and a
// blank names that very file, and an empty argument before it hides nothing.
TEST(ProgramStart, SettingsPathWithQuoteAndBlankAfterAnEmptyArgument) {
    TempDir dir;
    const std::string cfg = dir / "q\"x y.cfg";
    RunProgram(dir, {"--raw-text", "", "--config-file", cfg});
    EXPECT_TRUE(std::filesystem::is_regular_file(cfg));
    EXPECT_FALSE(RawExists(dir / "q"));
    EXPECT_FALSE(RawExists(dir / "Config/Mardotel.cfg"));
}

}  // namespace
}  // namespace mardotel::cli
