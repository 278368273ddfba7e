// A scripted HTTPS peer for tests: https_peer.js beside this file, run with
// node for the life of the object, on 127.0.0.1 and a port the system picks,
// with a certificate for 127.0.0.1 signed by an authority made for this
// object (see test_certificates.h). The test scripts a reply per path and
// reads back every request the peer received, in order.
//
// A client trusts the peer only when the CA-bundle setting points at
// CaBundle(); setting and restoring it is the test's job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace mardotel::testing {

class HttpsPeer {
public:
    HttpsPeer();
    ~HttpsPeer();
    HttpsPeer(const HttpsPeer&) = delete;
    HttpsPeer& operator=(const HttpsPeer&) = delete;

    // Empty when the peer runs; otherwise why it does not (node missing,
    // openssl failing), for a test's failure message.
    const std::string& Problem() const { return problem_; }
    std::uint16_t Port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The authority's certificate, to trust through the CA-bundle setting.
    std::string CaBundle() const { return dir_ / "ca.pem"; }

    // Every later request for `path` (e.g. "/v1/responses") is answered with
    // `status` and `body` as application/json. Unscripted paths answer 404.
    void Script(const std::string& path, int status, const std::string& body);
    // Every request received so far, oldest first, parsed from the peer's
    // records (method, target, version, headers in order, body).
    std::vector<HttpRequestRecord> Requests() const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::string problem_;
};

}  // namespace mardotel::testing
