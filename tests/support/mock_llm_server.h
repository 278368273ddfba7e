// mock-llm, a third-party OpenAI-compatible server that nobody here wrote,
// run with node from where its set-up installed it (the ctest fixture
// mock_llm, which runs scripts/install-test-peers.sh with npm ci), on a free
// loopback port with a rules file, for the life of the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace mardotel::testing {

class MockLlmServer {
public:
    MockLlmServer(const std::string& mainScript, const std::string& rulesFile);

    // Empty when the server runs; otherwise why it does not, for a test's
    // failure message.
    const std::string& Problem() const { return problem_; }
    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>/v1"
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::string problem_;
};

}  // namespace mardotel::testing
