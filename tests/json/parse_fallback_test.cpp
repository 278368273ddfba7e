// W_JSON_ParseString without a text reads the calling thread's last HTTP
// response body; checked against a real one-shot server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http/request.h"
#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;
using testing::N;

// Answers exactly one request with 200 and `body`, then closes.
class OneShotServer {
public:
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads
    // back; the serving thread starts at once and waits in accept.
    explicit OneShotServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Joining waits for Serve, which blocks in accept until a request arrives, so each test must
    // send one request before the server goes out of scope.
    ~OneShotServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/models"; }

private:
    void Serve() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        // Reads only until the blank line that ends the headers; a request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // Content-Length and Connection: close tell the client where the body ends; MSG_NOSIGNAL
        // keeps a client that already closed from raising SIGPIPE.
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

using ParseFallbackTest = JsonTest;

TEST_F(ParseFallbackTest, ParsesTheLastResponseBody) {
    OneShotServer server(R"({"data":[{"id":"m\u00e9"}]})");
    std::string raw;
    // raw receives the raw reply; the test needs only that the call succeeded.
    ASSERT_NE(http::HTP_Execute("GET", server.Url(), "", 0, -1, {}, raw), 0);
    JsonDocHandle h = W_JSON_ParseString();
    ASSERT_NE(h, 0) << N(W_JSON_GetLastError());
    // The serialiser writes é as an escape with upper-case hex digits, where the served body used
    // lower case.
    EXPECT_EQ(N(W_JSON_ToString(h, 0, 0)), R"({"data":[{"id":"m\u00E9"}]})");
}

TEST_F(ParseFallbackTest, ErrorBodyIsRefused) {
    OneShotServer server("\"Error: upstream failed\"");
    std::string raw;
    http::HTP_Execute("GET", server.Url(), "", 0, -1, {}, raw);
    EXPECT_EQ(W_JSON_ParseString(), 0);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:INT_GetEffectiveJsonInput] Error (1): Fallback function (HTP_GetWResult) "
                                  "returned an error message string.");
    // A given text is used even when empty: no fallback then.
    EXPECT_EQ(W_JSON_ParseString(u""), 0);
    // Empty text fails with code 8, the same code kJsonSyntax gives in the other tests.
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
}

}  // namespace
}  // namespace mardotel::json
