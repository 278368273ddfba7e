// A small scripted HTTP server for tests: listens on 127.0.0.1 (or ::1) on an ephemeral
// port, reads each request (headers, and a body by Content-Length or chunked
// framing), records it, and lets the test's handler write whatever bytes it
// wants back. Each connection runs on its own thread and is closed after the
// handler returns. The destructor stops the server and joins every thread;
// a handler that waits should use Connection::Wait so it ends on stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mardotel::testing {

struct HttpRequestRecord {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
    std::string body;                                          // de-chunked
    std::string head;                                          // request line and headers as received

    // Method, target, version and headers read from a request head (up to
    // and including the blank line); the body is left empty.
    static HttpRequestRecord FromHead(const std::string& head);

    // The first header of that name (any case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class LoopbackConnection {
public:
    LoopbackConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    bool Send(const std::string& bytes);
    // A complete response with Content-Length (and the extra header lines,
    // each "Name: value").
    bool Reply(int status, const std::string& body, const std::vector<std::string>& headers = {});
    // Sleeps up to `ms`, returning early (false) when the server stops.
    bool Wait(int ms);

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const HttpRequestRecord&, LoopbackConnection&)>;
    struct Options {
        bool readRequest = true;    // false: accept and hand the connection over without reading
        bool answerContinue = true; // answer "Expect: 100-continue" with 100 Continue
        bool ipv6 = false;          // listen on ::1 instead (port() is 0 when that is not possible)
    };

    explicit LoopbackServer(Handler handler);
    LoopbackServer(Handler handler, Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string Url(const std::string& path = "/") const;
    std::vector<HttpRequestRecord> Requests() const;
    int ConnectionCount() const { return connections_.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);

    Handler handler_;
    Options options_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex mu_;
    // One thread per connection; finished ones are joined as new
    // connections come, so a long run does not keep thousands of stacks.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    std::vector<HttpRequestRecord> requests_;
};

// A local port on which nothing listens (bound, then closed).
std::uint16_t UnusedLoopbackPort();

}  // namespace mardotel::testing
