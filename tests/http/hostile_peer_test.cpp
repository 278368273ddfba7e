// What a hostile server can make of a request: a compressed transfer that
// would expand to gigabytes, a reply larger than anything a model sends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "http/download.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/thread_state.h"
#include "platform/clock.h"
#include "platform/winhttp.h"
#include "support/fresh_thread.h"
#include "support/hostile_server.h"
#include "support/temp_dir.h"

namespace mardotel::http {
namespace {

using mardotel::testing::GzipOfZeros;
using mardotel::testing::LoopbackServer;
using mardotel::testing::OnFreshThread;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

// The thread's deadline ends every request, however it is sent, when a peer
// keeps sending a little at a time: a byte of the body, or interim answers.
// A request started after the deadline fails at once.
TEST(HostilePeer, TheThreadsDeadlineEndsEveryRequestWhateverThePeerSends) {
    using mardotel::testing::Stall;
    TempDir dir;
    mardotel::testing::WriteRaw(dir / "upload.txt", "some bytes");
    const std::vector<std::pair<const char*, std::function<std::int32_t(const std::string&)>>> routes = {
        {"request", [](const std::string& url) {
             std::string raw, type;
             return HTP_Request("POST", url, "{}", 0, -1, {}, raw, type);
         }},
        {"download", [&dir](const std::string& url) {
             return HTP_RequestAndSaveToFile("GET", url, dir / "download.bin", "", nullptr, 0, -1, 0);
         }},
        {"multipart upload", [&dir](const std::string& url) {
             std::string response;
             return HTP_UploadMultipartForm("POST", url, dir / "upload.txt", "file", {}, response, nullptr, 0, -1);
         }},
    };
    for (const Stall how : {Stall::DripBody, Stall::RepeatedContinue}) {
        LoopbackServer server(mardotel::testing::StallingPeer(how, 100, 5000));
        for (const auto& [what, send] : routes) {
            SCOPED_TRACE(std::string(mardotel::testing::StallName(how)) + " " + what);
            OnFreshThread([&] {
                HTP_EnsureInitialized();
                const auto start = std::chrono::steady_clock::now();
                HTP_SetDeadline(platform::MonotonicMilliseconds() + 700);
                // (An upload gives the status it got even when its body then broke off.)
                send(server.Url("/v1"));
                const auto took = std::chrono::steady_clock::now() - start;
                EXPECT_EQ(HTP_GetLastError(), platform::winhttp::kErrorTimeout);
                EXPECT_GE(took, std::chrono::milliseconds(650));
                EXPECT_LT(took, std::chrono::milliseconds(1500));

                const auto later = std::chrono::steady_clock::now();
                EXPECT_EQ(send(server.Url("/v1")), 0);
                EXPECT_EQ(HTP_GetLastError(), platform::winhttp::kErrorTimeout);
                EXPECT_LT(std::chrono::steady_clock::now() - later, std::chrono::milliseconds(100));
                HTP_SetDeadline(0);
            });
        }
    }
}

// A gzip transfer coding nobody asked for is not expanded: the body comes as
// sent (only chunked framing is taken off), so a few KiB stay a few KiB, in
// memory and in a downloaded file.
TEST(HostilePeer, AGzipTransferIsNotExpanded) {
    constexpr std::size_t kExpanded = 256u << 20;
    const std::string wire = GzipOfZeros(kExpanded);
    ASSERT_LT(wire.size(), 1u << 20);
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "until close");
        LoopbackServer server(mardotel::testing::GzipTransferBomb(kExpanded, chunked));
        TempDir dir;
        OnFreshThread([&] {
            std::string raw, type;
            EXPECT_EQ(HTP_Request("GET", server.Url("/bomb"), "", 0, -1, {}, raw, type), 200);
            EXPECT_EQ(raw.size(), wire.size());
            EXPECT_TRUE(raw == wire);
            const std::string file = dir / "download.bin";
            EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server.Url("/bomb"), file, "", nullptr, 0, -1, 0), 200);
            EXPECT_EQ(std::filesystem::file_size(file), wire.size());
        });
    }
}

// A reply above the thread's bound ends the request with an error that names
// the bound; one at the bound arrives whole; the bound is the thread's own.
TEST(HostilePeer, AReplyAboveTheBoundIsRefused) {
    LoopbackServer big(mardotel::testing::OversizedReply(8u << 20));
    LoopbackServer fits(mardotel::testing::OversizedReply(1u << 20));
    OnFreshThread([&] {
        EXPECT_EQ(HTP_GetMaxReplyBytes(), kDefaultMaxReplyBytes);
        HTP_SetMaxReplyBytes(1u << 20);
        std::string raw, type;
        EXPECT_EQ(HTP_Request("GET", big.Url("/"), "", 0, -1, {}, raw, type), 0);
        EXPECT_EQ(HTP_GetLastError(), kErrorReplyTooLarge);
        EXPECT_TRUE(raw.empty());
        EXPECT_NE(HTP_GetLastErrorText().find("Reply larger than the limit of 1048576 bytes"), std::string::npos)
            << HTP_GetLastErrorText();
        EXPECT_EQ(HTP_Request("GET", fits.Url("/"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw.size(), 1u << 20);
        HTP_SetMaxReplyBytes(0);
        EXPECT_EQ(HTP_GetMaxReplyBytes(), kDefaultMaxReplyBytes);
        EXPECT_EQ(HTP_Request("GET", big.Url("/"), "", 0, -1, {}, raw, type), 200);
        EXPECT_EQ(raw.size(), 8u << 20);
    });
}

}  // namespace
}  // namespace mardotel::http
