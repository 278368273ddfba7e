// Which hosts a session's bypass list sends around its named proxy. Each case
// makes one real request through the HTTP layer with a loopback server as the
// origin and another as the proxy, and sees which of the two answered.
#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"
#include "platform/winhttp.h"

namespace mardotel::testing {
namespace {

namespace wh = platform::winhttp;

// Every request gets status 200 with a fixed body, so the body shows which of the two servers
// answered.
LoopbackServer::Handler ReplyWith(std::string body) {
    return [body](const HttpRequestRecord&, LoopbackConnection& c) { c.Reply(200, body); };
}

// Each char is widened on its own, so the result is only right for ASCII text.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The body of GET / on host:port, sent with the given proxy and bypass list;
// an error text when the request fails.
std::string Fetch(const std::string& proxy, const std::string& bypass, const std::string& host, std::uint16_t port) {
    // Each handle is opened only when the one before it was, and a null at any step leads to the
    // error branch below.
    wh::Handle* session = wh::Open(u"bypass-test", wh::kAccessNamedProxy, Wide(proxy), Wide(bypass));
    wh::Handle* connection = session ? wh::Connect(session, Wide(host), port) : nullptr;
    wh::Handle* request = connection ? wh::OpenRequest(connection, u"GET", u"/", false) : nullptr;
    std::string body;
    // The body is read in pieces of 256 bytes until a read fails or returns zero bytes.
    if (request && wh::SendRequest(request, nullptr, 0, 0) && wh::ReceiveResponse(request)) {
        char buffer[256];
        std::uint32_t read = 0;
        while (wh::ReadData(request, buffer, sizeof buffer, read) && read > 0) body.append(buffer, read);
    } else {
        // The text holds the layer's last error code, so a failed request shows up in the mismatch
        // message with that code.
        body = "error " + std::to_string(wh::LastError());
    }
    // Handles are closed in the reverse order of opening, and any that were never opened are
    // skipped.
    for (wh::Handle* h : {request, connection, session})
        if (h) wh::CloseHandle(h);
    return body;
}

// The proxy is named by its loopback address and port. Every case connects to the origin's port,
// so a bypass entry with "host:port" must give the origin's port to match.
TEST(ProxyBypass, ListEntriesDecideWhichHostsGoDirect) {
    LoopbackServer origin(ReplyWith("direct"));
    LoopbackServer proxyServer(ReplyWith("via proxy"));
    const std::string proxy = "127.0.0.1:" + std::to_string(proxyServer.port());
    const std::string port = std::to_string(origin.port());

    struct Case {
        const char* label;
        std::string host;
        std::string bypass;
        bool direct;
    };
    const Case cases[] = {
        {"empty list", "127.0.0.1", "", false},
        {"exact host", "127.0.0.1", "127.0.0.1", true},
        {"a prefix of the host is no match", "127.0.0.1", "127.0.0", false},
        {"a longer name is no match", "127.0.0.1", "127.0.0.10", false},
        {"trailing star", "127.0.0.1", "127.0.0.*", true},
        {"star inside", "127.0.0.1", "127.*.1", true},
        {"star alone", "127.0.0.1", "*", true},
        {"question mark is a plain character", "127.0.0.1", "127.0.0.?", false},
        {"entries split at ';'", "127.0.0.1", "*.example;127.0.0.1", true},
        {"entries split at ','", "127.0.0.1", "a.example,127.0.0.1", true},
        {"entries split at blanks", "127.0.0.1", "a.example  127.0.0.1", true},
        {"empty entries skipped", "127.0.0.1", ";;, 127.0.0.1;", true},
        {"tabs around an entry trimmed", "127.0.0.1", "\t127.0.0.1\t", true},
        {"host with the right port", "127.0.0.1", "127.0.0.1:" + port, true},
        {"host with another port", "127.0.0.1", "127.0.0.1:1", false},
        {"letters compared without case", "localhost", "LocalHost", true},
        {"<local> takes a name without a dot", "localhost", "<local>", true},
        {"<local> in capitals", "localhost", "<LOCAL>", true},
        {"<local> skips a dotted host", "127.0.0.1", "<local>", false},
    };
    // If the request is sent through the proxy, the proxy server answers "via proxy" whatever the
    // target, and that tells the two paths apart.
    for (const auto& c : cases) {
        EXPECT_EQ(Fetch(proxy, c.bypass, c.host, origin.port()), c.direct ? "direct" : "via proxy") << c.label;
    }
}

}  // namespace
}  // namespace mardotel::testing
