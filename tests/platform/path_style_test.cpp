#include "platform/path_style.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/launcher.h"
#include "platform/shell_dialect.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

TEST(PathStyle, ReadsSeparatorsAndAbsolutePathsInBothForms) {
    const PathStyle& posix = PathStyle::Posix();
    const PathStyle& win = PathStyle::Windows();
    struct Case {
        const char* path;
        const char* posixForm;
        bool posixAbsolute;
        const char* windowsForm;
        bool windowsAbsolute;
    };
    const Case cases[] = {
        {"Build\\result.txt", "Build/result.txt", false, "Build\\result.txt", false},
        {"Build/result.txt", "Build/result.txt", false, "Build\\result.txt", false},
        {"/etc/passwd", "/etc/passwd", true, "\\etc\\passwd", false},
        {"\\\\host\\x", "//host/x", true, "\\\\host\\x", true},
        {"C:/x", "C:/x", true, "C:\\x", true},
        {"C:\\x", "C:/x", true, "C:\\x", true},
        {"C:", "C:", false, "C:", false},
        {"C:x", "C:x", false, "C:x", false},
        {"", "", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(posix.WithSeparators(c.path), c.posixForm);
        EXPECT_EQ(posix.IsAbsolute(c.path), c.posixAbsolute);
        EXPECT_EQ(win.WithSeparators(c.path), c.windowsForm);
        EXPECT_EQ(win.IsAbsolute(c.path), c.windowsAbsolute);
    }
    EXPECT_EQ(&PathStyle::Native(), &posix);
    EXPECT_EQ(posix.Join("/ws/A", "x"), "/ws/A/x");
    EXPECT_EQ(win.Join("C:\\P", "x"), "C:\\P\\x");
    EXPECT_EQ(posix.WithoutTrailingSeparators("/ws/A/\\/"), "/ws/A");
}

TEST(PathStyle, PrefixesCompareWithCaseOnlyInThePosixForm) {
    EXPECT_TRUE(PathStyle::Posix().HasPrefix("/ws/A/x", "/ws/A/"));
    EXPECT_FALSE(PathStyle::Posix().HasPrefix("/WS/a/x", "/ws/A/"));
    EXPECT_FALSE(PathStyle::Posix().HasPrefix("/ws/A", "/ws/A/"));
    EXPECT_TRUE(PathStyle::Windows().HasPrefix("c:\\p\\x", "C:\\P\\"));
    EXPECT_FALSE(PathStyle::Windows().HasPrefix("C:\\PX", "C:\\P\\"));
}

TEST(ShellDialect, WrappersAndPathsWithParameters) {
    struct Case {
        const char* path;
        bool posixWrapper;
        bool windowsWrapper;
        bool posixParameters;
        bool windowsParameters;
    };
    const Case cases[] = {
        {"tools/run.sh", true, false, false, false},
        {"tools/RUN.SH", true, false, false, false},
        {"tools/run.cmd", false, true, false, false},
        {"tools/run.bat", false, true, false, false},
        {"tools/run.ps1", false, true, false, false},
        {"tools/run.sh --fast", false, false, true, false},
        {"build.cmd --all", false, false, false, true},
        {"build.BAT x", false, false, false, true},
        {"build.ps1 x", false, false, false, false},
        {"tools/run", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ShellDialect::Posix().IsWrapperPath(c.path), c.posixWrapper);
        EXPECT_EQ(ShellDialect::Windows().IsWrapperPath(c.path), c.windowsWrapper);
        EXPECT_EQ(ShellDialect::Posix().PathHasParameters(c.path), c.posixParameters);
        EXPECT_EQ(ShellDialect::Windows().PathHasParameters(c.path), c.windowsParameters);
    }
}

TEST(ShellDialect, LinesInBothForms) {
    const ShellDialect& win = ShellDialect::Windows();
    EXPECT_EQ(win.CommandLine("C:\\P", "echo \"a b\""), "cmd.exe /c cd /d \"C:\\P\" && echo \"\"a b\"\"");
    EXPECT_EQ(win.ScriptLine("C:\\P", "C:\\P\\build.cmd", "--all"),
              "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\" --all");
    EXPECT_EQ(win.ScriptLine("C:\\P", "C:\\P\\build.cmd", ""), "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\"");
    const ShellDialect& sh = ShellDialect::Posix();
    EXPECT_EQ(sh.CommandLine("/ws/it's", "echo \"a b\""), "cd -- '/ws/it'\\''s' && echo \"a b\"");
    EXPECT_EQ(sh.ScriptLine("/ws/P", "/ws/P/build.sh", "--all \"x y\""),
              "cd -- '/ws/P' && sh '/ws/P/build.sh' --all \"x y\"");
    EXPECT_EQ(sh.ScriptLine("/ws/P", "/ws/P/build.sh", ""), "cd -- '/ws/P' && sh '/ws/P/build.sh'");
}

// The POSIX lines really run in the folder, whatever its name holds.
TEST(ShellDialect, PosixLinesRunInTheFolder) {
    mardotel::testing::TempDir dir;
    const std::string folder = dir / "a $(touch pwned) 'b'";
    mardotel::testing::WriteRaw(folder + "/tool.sh", "printf '%s|%s' \"$1\" \"$2\" > out.txt\n");
    const ShellDialect& sh = ShellDialect::Posix();
    LauncherOutcome run = RunBoundedLauncher({"/bin/sh", "-c", sh.ScriptLine(folder, folder + "/tool.sh", "one 'two 2'")},
                                             {}, 5000);
    ASSERT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/out.txt"), "one|two 2");
    run = RunBoundedLauncher({"/bin/sh", "-c", sh.CommandLine(folder, "pwd > here.txt")}, {}, 5000);
    ASSERT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/here.txt"), folder + "\n");
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "pwned"));
    EXPECT_FALSE(mardotel::testing::RawExists(folder + "/pwned"));
}

}  // namespace
}  // namespace mardotel::platform
