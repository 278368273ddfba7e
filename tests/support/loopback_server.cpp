/*
 * Runs a threaded HTTP/1.1 test server on the loopback interface. The constructor binds an
 * ephemeral port and starts an accept thread, which spawns one worker per connection. Each worker
 * reads the request head and body into a record stored under the mutex, hands the connection to
 * the test's handler, then half-closes and drains before closing. The shared stopping flag, set by
 * the destructor, ends every poll loop and Wait within about 50 ms, so all threads can be joined.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace mardotel::testing {
namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Reads until `buffer` holds `want` bytes, the peer closes, or the server stops.
bool ReadMore(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    char chunk[65536];
    // Returns after the first chunk received, not after any set amount, so callers loop until
    // their own condition holds; the 50 ms poll timeout lets a stop be noticed while no data
    // arrives.
    while (!stopping.load()) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0) return false;
        if (r == 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero from recv means the peer closed; both that and an error end the read with false.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

HttpRequestRecord HttpRequestRecord::FromHead(const std::string& head) {
    HttpRequestRecord rec;
    rec.head = head;
    // With the head that Serve passes, headEnd is where the final blank line starts, so the header
    // loop stops after the last header line.
    const std::size_t headEnd = head.find("\r\n\r\n");
    std::size_t lineEnd = rec.head.find("\r\n");
    const std::string requestLine = rec.head.substr(0, lineEnd);
    // Example: "GET /v1/models HTTP/1.1" splits at its two spaces into method GET, target
    // /v1/models and version HTTP/1.1.
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 + 1);
    rec.method = requestLine.substr(0, sp1);
    rec.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    rec.version = requestLine.substr(sp2 + 1);
    std::size_t pos = lineEnd + 2;
    while (pos < headEnd) {
        const auto end = rec.head.find("\r\n", pos);
        const std::string line = rec.head.substr(pos, end - pos);
        const auto colon = line.find(':');
        // Names keep their case as sent; values lose surrounding spaces and tabs, so "Expect:
        // 100-continue" stores 100-continue.
        rec.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        pos = end + 2;
    }
    return rec;
}

std::string HttpRequestRecord::Header(const std::string& name) const {
    // Both sides are lowercased, so lookups ignore case; for a repeated header the first one sent
    // wins.
    const std::string wanted = Lower(name);
    for (const auto& [n, v] : headers)
        if (Lower(n) == wanted) return v;
    return {};
}

bool HttpRequestRecord::HasHeader(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [n, v] : headers)
        if (Lower(n) == wanted) return true;
    return false;
}

bool LoopbackConnection::Send(const std::string& bytes) { return SendAll(fd_, bytes); }

bool LoopbackConnection::Reply(int status, const std::string& body, const std::vector<std::string>& headers) {
    // The reason phrase is always the word Status, whatever the code, so clients must go by the
    // number.
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    // Connection: close matches Serve, which shuts the socket once the handler returns.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return Send(out);
}

bool LoopbackConnection::Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeping in 10 ms steps lets a stop end the wait within about that time; the result is true
    // only when the whole span passed without a stop.
    while (std::chrono::steady_clock::now() < end) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_.load();
}

LoopbackServer::LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), Options()) {}

LoopbackServer::LoopbackServer(Handler handler, Options options) : handler_(std::move(handler)), options_(options) {
    int one = 1;
    // If any IPv6 step fails, port_ stays 0, which is how callers learn that ::1 is unavailable.
    if (options_.ipv6) {
        listenFd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof addr;
        // Binding port 0 lets the kernel pick a free port, and getsockname reads back which one.
        if (listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listenFd_, 64) == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin6_port);
    } else {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listenFd_, 64) == 0 &&
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    // The accept thread starts last, after listenFd_ and port_ are set, because it polls listenFd_
    // at once.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // The accept thread is joined before the workers are taken, so no worker can be added after
    // the swap; workers are joined outside the lock because a finishing worker takes mu_ to store
    // its request.
    stopping_.store(true);
    acceptThread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mu_);
        workers.swap(workers_);
    }
    for (Worker& w : workers) w.thread.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
    return (options_.ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<HttpRequestRecord> LoopbackServer::Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // A timeout or an interrupted poll just rechecks the stop flag.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted on accept, so connections that never send a full request are included.
        connections_.fetch_add(1);
        std::lock_guard<std::mutex> lock(mu_);
        // Finished workers are joined here under the lock, so the list holds the live workers plus
        // those that ended since the last accept.
        std::erase_if(workers_, [](Worker& w) {
            if (!w.done->load()) return false;
            w.thread.join();
            return true;
        });
        // The flag sits behind a shared pointer because the thread writes it while the vector may
        // move its Worker elements.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back(Worker{std::thread([this, fd, done] {
                                      Serve(fd);
                                      done->store(true);
                                  }),
                                  done});
    }
}

void LoopbackServer::Serve(int fd) {
    LoopbackConnection conn(fd, stopping_);
    HttpRequestRecord rec;
    if (options_.readRequest) {
        std::string buffer;
        std::size_t headEnd;
        // If the peer closes or the server stops before the blank line, nothing is recorded and
        // the handler is not called.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadMore(fd, buffer, stopping_)) {
                ::close(fd);
                return;
            }
        }
        rec = HttpRequestRecord::FromHead(buffer.substr(0, headEnd + 4));
        std::string rest = buffer.substr(headEnd + 4);
        // Sent before the body is read, because a client that sent Expect may hold the body back
        // until it sees this.
        if (options_.answerContinue && Lower(rec.Header("Expect")) == "100-continue")
            conn.Send("HTTP/1.1 100 Continue\r\n\r\n");
        if (Lower(rec.Header("Transfer-Encoding")) == "chunked") {
            for (;;) {
                std::size_t crlf;
                while ((crlf = rest.find("\r\n")) == std::string::npos)
                    if (!ReadMore(fd, rest, stopping_)) break;
                if (crlf == std::string::npos) break;
                // Each size line is hex: "1a\r\n" announces 26 bytes, and the reads below wait for
                // those bytes plus the CRLF after them.
                const std::size_t size = std::stoul(rest.substr(0, crlf), nullptr, 16);
                while (rest.size() < crlf + 2 + size + 2)
                    if (!ReadMore(fd, rest, stopping_)) break;
                // The zero-size chunk ends the body; any trailer lines after it are not read.
                if (size == 0) break;
                rec.body += rest.substr(crlf + 2, size);
                rest.erase(0, crlf + 2 + size + 2);
            }
        } else {
            const std::string lengthText = rec.Header("Content-Length");
            // Without Content-Length the body is taken as empty.
            const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
            while (rest.size() < length)
                if (!ReadMore(fd, rest, stopping_)) break;
            rec.body = rest.substr(0, length);
        }
        // The record is stored before the handler runs, so Requests() already shows it while a
        // handler still waits.
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(rec);
    }
    handler_(rec, conn);
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    char sink[4096];
    // Stops at the client's close or after ten 50 ms polls, about half a second, so a silent
    // client cannot hold the worker long.
    for (int i = 0; i < 10 && !stopping_.load(); ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
}

std::uint16_t UnusedLoopbackPort() {
    // The port is free only at the moment of close; nothing reserves it for the caller afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace mardotel::testing
