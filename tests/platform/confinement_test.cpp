/*
 * Checks Confine in forked children, and each test is skipped when LandlockAbiVersion is below 1.
 * The first child may write only beneath one folder and /dev/null. It tries creating, changing,
 * removing and reading files inside and outside that folder, and reports each unexpected result as
 * one bit of its exit code. The second child checks that an allowed folder which does not exist
 * makes Confine fail, with a reason that names it.
 */
#include "platform/confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Bit k of the child's exit code: step k failed. Confinement cannot be
// undone, so each case runs in a child of its own.
int ConfinedChild(const std::string& inside, const std::string& outside) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string reason;
        // If Confine itself fails, the child exits with 100, which the parent sees as a nonzero
        // result.
        if (!Confine({{inside}, {"/dev/null"}, {}, {}}, reason)) _exit(100);
        int failed = 0;
        auto create = [](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::close(fd);
            return fd >= 0;
        };
        if (!create(inside + "/new.txt")) failed |= 1;                       // creating inside
        if (::mkdir((inside + "/sub").c_str(), 0700) != 0) failed |= 2;     // a folder inside
        // Creating a file outside must fail with EACCES in particular. `create` closes only on
        // success, so errno still holds the value left by open.
        if (create(outside + "/new.txt") || errno != EACCES) failed |= 4;    // creating outside
        if (::open((outside + "/old.txt").c_str(), O_WRONLY) >= 0) failed |= 8;  // changing outside
        if (::unlink((outside + "/old.txt").c_str()) == 0) failed |= 16;    // removing outside
        // Opening outside files for reading is expected to keep working under confinement.
        if (::open((outside + "/old.txt").c_str(), O_RDONLY) < 0) failed |= 32;  // reading stays open
        if (::open("/dev/null", O_WRONLY) < 0) failed |= 64;
        _exit(failed);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which the test counts as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Confinement, WritesOnlyBeneathTheAllowedFolders) {
    if (LandlockAbiVersion() < 1) GTEST_SKIP() << "no Landlock on this kernel";
    TempDir tmp;
    WriteRaw(tmp / "inside/keep.txt", "");
    WriteRaw(tmp / "outside/old.txt", "old");
    EXPECT_EQ(ConfinedChild(tmp / "inside", tmp / "outside"), 0);
    // old.txt is still there as seen from the parent, which confirms the refused unlink.
    EXPECT_TRUE(RawExists(tmp / "outside/old.txt"));
}

TEST(Confinement, AFolderThatCannotBeOpenedFailsTheWhole) {
    if (LandlockAbiVersion() < 1) GTEST_SKIP() << "no Landlock on this kernel";
    TempDir tmp;
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string reason;
        const bool confined = Confine({{tmp / "missing"}, {}, {}, {}}, reason);
        // The child exits with 0 only when Confine failed and its reason begins with "cannot open
        // " followed by the missing path.
        _exit(!confined && reason.find("cannot open " + (tmp / "missing")) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace mardotel::platform
