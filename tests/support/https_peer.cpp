/*
 * Runs https_peer.js under node as a scripted HTTPS peer, which the object talks to only through
 * files in its temporary folder. The constructor makes the certificates, starts node with that
 * folder and waits for the port file. Script writes a reply file for each path, and Requests reads
 * back the numbered request files. Any failure leaves a message in problem_ and the port at 0.
 */
#include "support/https_peer.h"

#include <chrono>
#include <thread>

#include "support/test_certificates.h"

namespace mardotel::testing {

HttpsPeer::HttpsPeer() {
    problem_ = MakeLoopbackCertificates(dir_.path());
    if (!problem_.empty()) {
        problem_ = "making the peer's certificates failed (" + problem_ +
                   "); openssl is installed by the set-up, scripts/install-deps.sh (run by `make test`).";
        return;
    }
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"node", MARDOTEL_TEST_SUPPORT_DIR "/https_peer.js", dir_.path()}, "");
    if (process_->pid() <= 0) {
        process_.reset();
        problem_ = "node could not be started: it is installed by the set-up, scripts/install-deps.sh (run by "
                   "`make test`); run `make test` or install nodejs.";
        return;
    }
    // node writes the port file once it listens; it is polled every 20 ms for up to 30 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const std::string port = ReadRaw(dir_ / "port");
        if (!port.empty()) {
            // A non-empty file is taken to be complete and is parsed as a decimal port number.
            port_ = static_cast<std::uint16_t>(std::stoi(port));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stops the node process that never reported a port.
    process_.reset();
    problem_ = "the https peer (node " MARDOTEL_TEST_SUPPORT_DIR "/https_peer.js) did not start listening";
}

// Stops node before the temporary folder it uses is removed.
HttpsPeer::~HttpsPeer() { process_.reset(); }

void HttpsPeer::Script(const std::string& path, int status, const std::string& body) {
    // The reply file lives at "replies" plus the path, with the status on the first line and the
    // body after it; "/v1/responses" goes to replies/v1/responses.
    WriteRaw(dir_ / ("replies" + path), std::to_string(status) + "\n" + body);
}

std::vector<HttpRequestRecord> HttpsPeer::Requests() const {
    std::vector<HttpRequestRecord> requests;
    // Records are numbered from 1 without gaps, so the first missing number ends the list.
    for (int n = 1;; ++n) {
        const std::string file = dir_ / ("requests/" + std::to_string(n));
        if (!RawExists(file)) break;
        const std::string bytes = ReadRaw(file);
        const std::size_t headEnd = bytes.find("\r\n\r\n");
        if (headEnd == std::string::npos) break;  // the peer renames whole records into place
        // The head keeps its closing blank line for FromHead; everything after it is the body.
        HttpRequestRecord record = HttpRequestRecord::FromHead(bytes.substr(0, headEnd + 4));
        record.body = bytes.substr(headEnd + 4);
        requests.push_back(std::move(record));
    }
    return requests;
}

}  // namespace mardotel::testing
