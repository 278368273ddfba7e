#include "platform/process_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mardotel::platform {
namespace {

// Nothing is signalled unless the pid text is a plain pid above 1 that
// still runs the expected command and leads its own session.
TEST(KillCheckedSessionTree, RefusesAnythingButTheExpectedSessionLeader) {
    const std::string self = std::to_string(::getpid());
    const std::vector<std::string> argv = {SelfExecutablePath(), "--provider-job", "/no/job.cfg"};
    struct Case {
        std::string pid;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "not a process id"},      {"abc", "not a process id"},    {"12a", "not a process id"},
        {"-5", "not a process id"},    {"0", "not a process id"},      {"1", "not a process id"},
        {" 42", "not a process id"},   {"99999999", "no such process"}, {self, "command line differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        const TreeKillOutcome outcome = KillCheckedSessionTree(c.pid, argv, 100);
        EXPECT_FALSE(outcome.signalled);
        EXPECT_EQ(outcome.reason, c.reason);
    }
    const std::string exe = SelfExecutablePath();
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(CurrentProcessId(), ::getpid());
}

}  // namespace
}  // namespace mardotel::platform
