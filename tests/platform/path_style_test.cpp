/*
 * Checks how paths are read in the POSIX and Windows forms and how shell lines are built for each
 * form, then runs the POSIX lines for real. PathStyle converts separators, decides what is
 * absolute, joins, strips trailing separators and compares prefixes. ShellDialect decides which
 * script paths are wrappers and which carry parameters, finds a PowerShell along PATH, and builds
 * the line that changes folder and runs a command or script. Tests that depend on PATH set it
 * inside an EnvironmentScope and put a stub pwsh script in a temporary bin folder.
 */
#include "platform/path_style.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/environment.h"
#include "platform/launcher.h"
#include "platform/shell_dialect.h"
#include "support/environment_scope.h"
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
    // The POSIX form turns every backslash into '/', so a UNC path becomes "//host/x". A drive
    // with a separator is absolute in both forms, while a bare drive or the drive-relative "C:x"
    // is not. "/etc/passwd" is absolute only in the POSIX form.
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
    // On this platform the native style is the POSIX object itself.
    EXPECT_EQ(&PathStyle::Native(), &posix);
    EXPECT_EQ(posix.Join("/ws/A", "x"), "/ws/A/x");
    EXPECT_EQ(win.Join("C:\\P", "x"), "C:\\P\\x");
    // Both kinds of separator are stripped from the end.
    EXPECT_EQ(posix.WithoutTrailingSeparators("/ws/A/\\/"), "/ws/A");
}

TEST(PathStyle, PrefixesCompareWithCaseOnlyInThePosixForm) {
    // The prefix ends with a separator, so "/ws/A" is not under "/ws/A/" and "C:\PX" is not under
    // "C:\P\"; only the Windows form ignores case.
    EXPECT_TRUE(PathStyle::Posix().HasPrefix("/ws/A/x", "/ws/A/"));
    EXPECT_FALSE(PathStyle::Posix().HasPrefix("/WS/a/x", "/ws/A/"));
    EXPECT_FALSE(PathStyle::Posix().HasPrefix("/ws/A", "/ws/A/"));
    EXPECT_TRUE(PathStyle::Windows().HasPrefix("c:\\p\\x", "C:\\P\\"));
    EXPECT_FALSE(PathStyle::Windows().HasPrefix("C:\\PX", "C:\\P\\"));
}

// Wrappers of every kind, in both forms; ".ps1" counts in the POSIX form
// only with a PowerShell along PATH. The parameter rule holds for each kind.
TEST(ShellDialect, WrappersAndPathsWithParameters) {
    mardotel::testing::TempDir dir;
    mardotel::testing::WriteRaw(dir / "bin/pwsh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "bin/pwsh").c_str(), 0755), 0);
    mardotel::testing::EnvironmentScope path({"PATH"});
    struct Case {
        const char* path;
        bool posixWrapper;
        bool windowsWrapper;
        bool posixParameters;
        bool windowsParameters;
    };
    // A ".sh" path is a wrapper only in the POSIX form, while ".cmd" and ".bat" are wrappers in
    // both, in any case and with either separator. A path followed by a blank and text carries
    // parameters and is no wrapper; the Windows form counts parameters only after ".cmd", ".bat"
    // or ".ps1". The extension must match whole, so ".cmdx" counts as nothing.
    const Case cases[] = {
        {"tools/run.sh", true, false, false, false},
        {"tools/RUN.SH", true, false, false, false},
        {"tools/run.cmd", true, true, false, false},
        {"tools/run.bat", true, true, false, false},
        {"tools\\Run.Cmd", true, true, false, false},
        {"tools/run.sh --fast", false, false, true, false},
        {"build.cmd --all", false, false, true, true},
        {"build.BAT x", false, false, true, true},
        {"build.ps1 x", false, false, true, true},
        {"tools/run", false, false, false, false},
        {"tools/run.cmdx", false, false, false, false},
    };
    for (const bool powerShell : {false, true}) {
        // PATH holds either the folder with the stub pwsh or a folder that does not exist.
        SetEnvVar("PATH", powerShell ? dir / "bin" : dir / "none");
        SCOPED_TRACE(powerShell ? "with a PowerShell" : "without a PowerShell");
        EXPECT_EQ(ShellDialect::Posix().IsWrapperPath("tools/run.ps1"), powerShell);
        EXPECT_TRUE(ShellDialect::Windows().IsWrapperPath("tools/run.ps1"));
        // The PowerShell found is given as its full path, or as empty when none is found.
        EXPECT_EQ(ShellDialect::FindPowerShell(), powerShell ? dir / "bin/pwsh" : "");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(ShellDialect::Posix().IsWrapperPath(c.path), c.posixWrapper);
            EXPECT_EQ(ShellDialect::Windows().IsWrapperPath(c.path), c.windowsWrapper);
            EXPECT_EQ(ShellDialect::Posix().PathHasParameters(c.path), c.posixParameters);
            EXPECT_EQ(ShellDialect::Windows().PathHasParameters(c.path), c.windowsParameters);
        }
    }
}

TEST(ShellDialect, LinesInBothForms) {
    const ShellDialect& win = ShellDialect::Windows();
    // The Windows line uses cmd.exe with cd /d and doubles each double quote inside the command.
    EXPECT_EQ(win.CommandLine("C:\\P", "echo \"a b\""), "cmd.exe /c cd /d \"C:\\P\" && echo \"\"a b\"\"");
    // Scripts run through call; arguments follow after a blank, and with none, no trailing blank
    // is added.
    EXPECT_EQ(win.ScriptLine("C:\\P", "C:\\P\\build.cmd", "--all"),
              "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\" --all");
    EXPECT_EQ(win.ScriptLine("C:\\P", "C:\\P\\build.cmd", ""), "cmd.exe /c cd /d \"C:\\P\" && call \"C:\\P\\build.cmd\"");
    const ShellDialect& sh = ShellDialect::Posix();
    // The POSIX line single-quotes the folder, writing any quote inside as '\'' and putting --
    // before it so that a name starting with '-' is not read as an option; the command and the
    // arguments pass through as written.
    EXPECT_EQ(sh.CommandLine("/ws/it's", "echo \"a b\""), "cd -- '/ws/it'\\''s' && echo \"a b\"");
    EXPECT_EQ(sh.ScriptLine("/ws/P", "/ws/P/build.sh", "--all \"x y\""),
              "cd -- '/ws/P' && sh '/ws/P/build.sh' --all \"x y\"");
    EXPECT_EQ(sh.ScriptLine("/ws/P", "/ws/P/build.sh", ""), "cd -- '/ws/P' && sh '/ws/P/build.sh'");
}

// The POSIX lines really run in the folder, whatever its name holds.
TEST(ShellDialect, PosixLinesRunInTheFolder) {
    mardotel::testing::TempDir dir;
    // The folder name holds a command substitution and quotes, and neither may run or break the
    // quoting.
    const std::string folder = dir / "a $(touch pwned) 'b'";
    mardotel::testing::WriteRaw(folder + "/tool.sh", "printf '%s|%s' \"$1\" \"$2\" > out.txt\n");
    const ShellDialect& sh = ShellDialect::Posix();
    // The shell splits "one 'two 2'" into two arguments, which gives "one|two 2".
    LauncherOutcome run = RunBoundedLauncher({"/bin/sh", "-c", sh.ScriptLine(folder, folder + "/tool.sh", "one 'two 2'")},
                                             {}, 5000);
    ASSERT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/out.txt"), "one|two 2");
    run = RunBoundedLauncher({"/bin/sh", "-c", sh.CommandLine(folder, "pwd > here.txt")}, {}, 5000);
    ASSERT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/here.txt"), folder + "\n");
    // No "pwned" file in either place shows that the substitution never ran.
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "pwned"));
    EXPECT_FALSE(mardotel::testing::RawExists(folder + "/pwned"));
}

// A ".cmd" or ".bat" wrapper runs with sh, a ".ps1" one with the PowerShell
// found along PATH, each with its arguments.
TEST(ShellDialect, EachWrapperKindRunsWithItsShell) {
    mardotel::testing::TempDir dir;
    const std::string folder = dir / "work";
    mardotel::testing::WriteRaw(dir / "bin/pwsh", "#!/bin/sh\nprintf '%s|' \"$@\" > ps.txt\n");
    ASSERT_EQ(::chmod((dir / "bin/pwsh").c_str(), 0755), 0);
    mardotel::testing::EnvironmentScope path({"PATH"});
    // The stub pwsh is found first, and /usr/bin:/bin keep sh findable, since script lines invoke
    // sh by name.
    SetEnvVar("PATH", dir / "bin" + ":/usr/bin:/bin");
    // On POSIX, ".cmd" and ".bat" wrappers run with sh just as ".sh" does; out.txt is rewritten on
    // each pass, so each name is checked on its own.
    for (const char* name : {"run.cmd", "run.BAT", "run.sh"}) {
        SCOPED_TRACE(name);
        mardotel::testing::WriteRaw(folder + "/" + name, "printf '%s' \"$1\" > out.txt\n");
        const LauncherOutcome run = RunBoundedLauncher(
            {"/bin/sh", "-c", ShellDialect::Posix().ScriptLine(folder, folder + "/" + name, "one")}, {}, 5000);
        ASSERT_EQ(run.status, LauncherStatus::Ended);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/out.txt"), "one");
    }
    mardotel::testing::WriteRaw(folder + "/run.ps1", "Write-Output $args\n");
    const std::string line = ShellDialect::Posix().ScriptLine(folder, folder + "/run.ps1", "-Fast 1");
    // A ".ps1" line runs the PowerShell found along PATH, by its full path, with -NoProfile
    // -NonInteractive -File.
    EXPECT_EQ(line, "cd -- '" + folder + "' && '" + dir / "bin/pwsh" + "' -NoProfile -NonInteractive -File '" + folder +
                        "/run.ps1' -Fast 1");
    const LauncherOutcome run = RunBoundedLauncher({"/bin/sh", "-c", line}, {}, 5000);
    ASSERT_EQ(run.status, LauncherStatus::Ended);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The stub pwsh writes each argument followed by '|', so the exact argument list is checked.
    EXPECT_EQ(mardotel::testing::ReadRaw(folder + "/ps.txt"),
              "-NoProfile|-NonInteractive|-File|" + folder + "/run.ps1|-Fast|1|");
}

}  // namespace
}  // namespace mardotel::platform
