// The run lock between real processes: a holder in one child, a second run
// in another, and the lock file deleted or replaced under the holder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/run_lock.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// A child's exit code for each outcome of its AcquireRunLock.
int CodeOf(const RunLockResult& r) {
    switch (r.status) {
        case RunLockResult::Status::Acquired: return 10;
        case RunLockResult::Status::Busy: return 11;
        case RunLockResult::Status::Failed: return 12;
    }
    return 13;
}

// A process that takes the lock, says so on a pipe and holds it until the
// test closes the other pipe.
class Holder {
public:
    explicit Holder(const std::string& path) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char code = static_cast<char>(CodeOf(AcquireRunLock(path)));
            if (::write(ready[1], &code, 1) != 1) ::_exit(2);
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(0);  // the kernel drops the lock with the process
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char code = 0;
        if (::read(ready[0], &code, 1) == 1) acquired_ = code == 10;
        ::close(ready[0]);
    }
    ~Holder() { End(); }
    bool acquired() const { return acquired_; }
    pid_t pid() const { return pid_; }
    void End() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool acquired_ = false;
};

// Another process's attempt: the code CodeOf gives, and the holder it names
// written to `named`.
int SecondRun(const std::string& path, const std::string& named) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const RunLockResult r = AcquireRunLock(path);
        WriteRaw(named, std::to_string(r.holderPid));
        ::_exit(CodeOf(r));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(RunLock, ASecondProcessIsKeptOutWhateverBecomesOfTheLockFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "00_State");
    const std::string path = dir / "00_State/Project.lock";
    const std::string named = dir / "named.txt";
    const struct {
        const char* what;
        void (*change)(const std::string& path);
        std::string holderNamed;  // "" for the holder's own pid
    } cases[] = {
        {"left alone", [](const std::string&) {}, ""},
        {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, "0"},
        {"replaced by a fresh file", [](const std::string& p) {
             std::filesystem::remove(p);
             WriteRaw(p, "");
         }, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Holder holder(path);
        ASSERT_TRUE(holder.acquired());
        EXPECT_EQ(ReadRaw(path), std::to_string(holder.pid()) + "\n");
        c.change(path);
        EXPECT_EQ(SecondRun(path, named), 11);
        EXPECT_EQ(ReadRaw(named), c.holderNamed.empty() ? std::to_string(holder.pid()) : c.holderNamed);
        // Once the holder has ended, the next run gets the lock.
        holder.End();
        EXPECT_EQ(SecondRun(path, named), 10);
    }
}

}  // namespace
}  // namespace mardotel::platform
