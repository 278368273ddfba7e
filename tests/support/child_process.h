// Starts a helper program (a real third-party server) for a test and ends it
// when the object goes: SIGTERM, then SIGKILL after a grace period, always
// waited for. Only for tests; argument vectors, never a shell line.
#pragma once

#include <string>
#include <vector>

namespace mardotel::testing {

class ChildProcess {
public:
    // Starts argv[0] (searched in PATH) in `workDir` (empty: the current
    // folder), standard output and error to /dev/null. pid() is -1 on failure.
    // With `ownGroup` the child leads a process group of its own and Stop()
    // signals the whole group, so what the child started goes with it.
    ChildProcess(const std::vector<std::string>& argv, const std::string& workDir, bool ownGroup = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    void Stop();

private:
    int pid_ = -1;
    bool ownGroup_ = false;
};

// Runs a program to its end; its exit code, or -1 when it could not start.
int RunToEnd(const std::vector<std::string>& argv, const std::string& workDir);

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForLoopbackPort(unsigned short port, int timeoutMs);

}  // namespace mardotel::testing
