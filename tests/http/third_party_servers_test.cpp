// Requests against real third-party servers on loopback: Python's http.server
// for plain HTTP and openssl s_server for HTTPS with a certificate authority
// made for the test and trusted through the CA-bundle setting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "http/request.h"
#include "http/thread_state.h"
#include "support/fresh_thread.h"
#include "support/loopback_server.h"
#include "platform/winhttp.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace mardotel::http {
namespace {

using testing::ChildProcess;

using mardotel::testing::OnFreshThread;

// http.server serves files from --directory. The checks cover a file, a HEAD reply without a body
// and a 404.
TEST(ThirdPartyHttpServer, PythonServesFilesAndNotFound) {
    testing::TempDir dir;
    testing::WriteRaw(dir / "hello.txt", "hello from python\n");
    const auto port = testing::UnusedLoopbackPort();
    ChildProcess server({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                         dir.path()},
                        "");
    ASSERT_GT(server.pid(), 0);
    // The child starts asynchronously, so requests wait until the port accepts connections or the
    // wait runs out.
    ASSERT_TRUE(testing::WaitForLoopbackPort(port, 10000));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", base + "/hello.txt", "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "hello from python\n");
        // Only a prefix is checked, because the server may append a charset parameter to
        // text/plain.
        EXPECT_EQ(type.rfind("text/plain", 0), 0u) << type;
        EXPECT_EQ(HTP_Request("HEAD", base + "/hello.txt", "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "");
        // A non-success status returns 0. The status is still available through HTP_GetLastStatus,
        // the body is still filled, and the error line quotes the method, the status and the body.
        EXPECT_EQ(HTP_Request("GET", base + "/missing.txt", "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastStatus(), 404);
        EXPECT_FALSE(raw.empty());
        EXPECT_NE(HTP_GetLastErrorText().find("(Type: GET HTTP Status Error: 404 | Body: "), std::string::npos);
    });
}

class TlsServerTest : public ::testing::Test {
protected:
    // The certificates are written into the temp directory and the server runs there, so its
    // relative file names resolve. MakeLoopbackCertificates returns an empty string on success.
    void SetUp() override {
        const std::string d = dir_.path();
        testing::WriteRaw(dir_ / "hello.txt", "hello over tls");
        ASSERT_EQ(testing::MakeLoopbackCertificates(d), "");
        port_ = testing::UnusedLoopbackPort();
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                                     "server.pem", "-key", "server.key", "-WWW", "-quiet"},
            d);
        ASSERT_GT(server_->pid(), 0);
        ASSERT_TRUE(testing::WaitForLoopbackPort(port_, 10000));
    }
    // The CA bundle is set on the test thread and seen by the request threads, so it is cleared
    // here to keep later tests from trusting this CA.
    void TearDown() override {
        platform::winhttp::SetCaBundlePath("");
        server_.reset();
    }
    // host lets a test reach the same server by address or by name, which the name-mismatch case
    // needs.
    std::string Url(const std::string& host) const { return "https://" + host + ":" + std::to_string(port_) + "/hello.txt"; }

    testing::TempDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<ChildProcess> server_;
};

TEST_F(TlsServerTest, TrustedThroughTheCaBundle) {
    platform::winhttp::SetCaBundlePath(dir_ / "ca.pem");
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", Url("127.0.0.1"), "", 0, -1, {}, raw, type), 200) << HTP_GetLastErrorText();
        EXPECT_EQ(raw, "hello over tls");
    });
}

TEST_F(TlsServerTest, UntrustedCertificateIsRefused) {
    OnFreshThread([&] {
        std::string raw, type;
        // With no bundle set, the test CA is unknown, so the request fails with 12175.
        EXPECT_EQ(HTP_Request("GET", Url("127.0.0.1"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), 12175);
        EXPECT_NE(HTP_GetLastErrorText().find("WinHttpSendRequest: Error ( 12175): Secure connection failed"),
                  std::string::npos);
        // Ignoring certificate errors is an explicit opt-in of the caller.
        EXPECT_EQ(HTP_Request("GET", Url("127.0.0.1"), "", kFlagIgnoreCertErrors, -1, {}, raw, type), 200);
        EXPECT_EQ(raw, "hello over tls");
    });
}

TEST_F(TlsServerTest, ExpiredCertificateIsToldApart) {
    // Valid for no time at all: expired a second after it was made.
    ASSERT_EQ(testing::SignLoopbackServerCertificate(dir_.path(), "expired.pem", 0), 0);
    const auto port = testing::UnusedLoopbackPort();
    ChildProcess expired({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", "expired.pem",
                          "-key", "server.key", "-WWW", "-quiet"},
                         dir_.path());
    ASSERT_TRUE(testing::WaitForLoopbackPort(port, 10000));
    // Sleeping past one second puts the certificate's end time in the past before the request is
    // made.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    platform::winhttp::SetCaBundlePath(dir_ / "ca.pem");
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", "https://127.0.0.1:" + std::to_string(port) + "/hello.txt", "", 0, -1, {}, raw, type),
                  0);
        // 12037 tells an out-of-date certificate apart from the untrusted case, 12175.
        EXPECT_EQ(HTP_GetLastError(), 12037) << HTP_GetLastErrorText();
        EXPECT_NE(HTP_GetLastErrorText().find("SSL certificate date invalid"), std::string::npos);
    });
}

TEST_F(TlsServerTest, NameMismatchIsToldApart) {
    platform::winhttp::SetCaBundlePath(dir_ / "ca.pem");
    OnFreshThread([&] {
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", "https://localhost:" + std::to_string(port_) + "/hello.txt", "", 0, -1, {}, raw, type),
                  0);
        // localhost may resolve to ::1 first, where nothing listens; the IPv4
        // attempt then meets the certificate made for 127.0.0.1 only.
        EXPECT_EQ(HTP_GetLastError(), 12038) << HTP_GetLastErrorText();
    });
}

}  // namespace
}  // namespace mardotel::http
