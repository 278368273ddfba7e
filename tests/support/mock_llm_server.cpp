/*
 * Starts the mock-llm node script as a child process on a loopback port and waits until that port
 * accepts connections. Every failure leaves a message in problem_ instead of throwing, so a test
 * can report why it cannot run.
 */
#include "support/mock_llm_server.h"

#include <vector>

#include "platform/fs.h"
#include "support/loopback_server.h"

namespace mardotel::testing {

MockLlmServer::MockLlmServer(const std::string& mainScript, const std::string& rulesFile) {
    if (!platform::IsRegularFile(mainScript)) {
        problem_ = "mock-llm is not installed at " + mainScript +
                   ": its set-up (the ctest fixture model_clients_mock_llm_setup, which runs "
                   "scripts/install-test-peers.sh with npm ci) has not run or failed; run `make test`.";
        return;
    }
    port_ = UnusedLoopbackPort();
    // Without HOST the server would listen on every interface.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "HOST=127.0.0.1", "PORT=" + std::to_string(port_), "node", mainScript,
                                 "--config", rulesFile},
        "");
    // If the child got no pid or its port never opened within the wait limit, the child object is
    // dropped and the failure recorded.
    if (process_->pid() <= 0 || !WaitForLoopbackPort(port_, 30000)) {
        process_.reset();
        problem_ = "mock-llm did not start on 127.0.0.1:" + std::to_string(port_);
    }
}

}  // namespace mardotel::testing
