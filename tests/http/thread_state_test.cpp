// Per-thread settings, error lines and the error log of the HTTP client.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/fresh_thread.h"
#include "http/detail/state.h"
#include "http/thread_state.h"

namespace mardotel::http {
namespace {

// Each test runs on a fresh thread so it starts from the all-zero state.
using mardotel::testing::OnFreshThread;

// Every error line starts with a stamp of this form, a bracketed date and time followed by a
// space.
const std::regex kStamp(R"(^\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");

// Checks that the stamp is present, then returns the line without it so lines can be compared
// exactly.
std::string WithoutStamp(const std::string& line) {
    EXPECT_TRUE(std::regex_search(line, kStamp)) << line;
    return std::regex_replace(line, kStamp, "");
}

TEST(HttpErrorLine, FormatsContextDetailTypeAndCode) {
    OnFreshThread([] {
        EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded.");
        HTP_SetError("INT_SendRequest", 12002, "", "");
        // The line is the context, an optional "(URL: detail)", an optional "(Type: type)", then
        // ": Error (" with the code padded to a fixed width, and then its text.
        EXPECT_EQ(WithoutStamp(HTP_GetLastErrorText()), "INT_SendRequest: Error ( 12002): Request timed out");
        EXPECT_EQ(HTP_GetLastError(), 12002);

        const std::string detail(200, 'u');
        const std::string type(300, 't');
        // The detail is cut to its first 80 characters, while the type is kept whole.
        HTP_SetError("Ctx", 404, detail, type);
        EXPECT_EQ(WithoutStamp(HTP_GetLastErrorText()),
                  "Ctx (URL: " + std::string(80, 'u') + ") (Type: " + type + "): Error ( 404): HTTP status code 404");

        HTP_SetError("Neg", -7, "d", "");
        // A negative code has no text of its own, so the fallback shows the code and its 32-bit
        // two's-complement hex: -7 is FFFFFFF9.
        EXPECT_EQ(WithoutStamp(HTP_GetLastErrorText()), "Neg (URL: d): Error (-7): Unknown error: -7 (Hex: FFFFFFF9)");

        // A system message keeps its trailing line break.
        HTP_SetError("Param", 87, "", "");
        EXPECT_EQ(WithoutStamp(HTP_GetLastErrorText()), "Param: Error ( 87): The parameter is incorrect.\r\n");

        // Code 0 empties the line but keeps the log.
        HTP_SetError("Zero", 0, "x", "y");
        EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded.");
        EXPECT_EQ(HTP_GetLastError(), 0);
        EXPECT_NE(HTP_GetErrorLog().find("Param: Error ( 87)"), std::string::npos);
    });
}

TEST(HttpErrorLine, NeverShowsABearerToken) {
    OnFreshThread([] {
        // Bearer values are replaced in both the detail and the type, in the last line and in the
        // log.
        HTP_SetError("Ctx", 87, "Authorization: Bearer sk-secret-123", "POST Bearer abc.def");
        EXPECT_EQ(HTP_GetErrorLog().find("sk-secret"), std::string::npos);
        EXPECT_EQ(HTP_GetErrorLog().find("abc.def"), std::string::npos);
        EXPECT_NE(HTP_GetLastErrorText().find("Bearer [redacted]"), std::string::npos);
    });
}

TEST(HttpErrorLog, IsCutToItsLast8192CharactersPast16384) {
    OnFreshThread([] {
        std::string expectedTail;
        // 200 lines of about 100 characters each pass 16384 more than once, so the log is cut
        // repeatedly.
        for (int i = 0; i < 200; ++i) HTP_SetError("C" + std::to_string(i), 12002, std::string(60, 'a'), "");
        const std::string log = HTP_GetErrorLog();
        EXPECT_LE(log.size(), 16384u);
        EXPECT_GE(log.size(), 8192u);
        // The log keeps whole recent lines at its end.
        EXPECT_NE(log.find("] C199 (URL: "), std::string::npos);
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        // Argument 0 clears only the last error; argument 1 also empties the log.
        HTP_ClearError(0);
        EXPECT_FALSE(HTP_GetErrorLog().empty());
        HTP_ClearError(1);
        EXPECT_TRUE(HTP_GetErrorLog().empty());
    });
}

TEST(HttpErrorLog, CutHoldsExactlyTheLast8192Characters) {
    OnFreshThread([] {
        std::string all;
        // all copies the log line by line, each line ending in CR LF, until it passes 16384
        // characters. The log must then equal exactly its last 8192 characters.
        while (all.size() <= 16384) {
            HTP_SetError("X", 12002, "", "");
            all += HTP_GetLastErrorText() + "\r\n";
        }
        // The cut happened on the call that passed the limit.
        EXPECT_EQ(HTP_GetErrorLog(), all.substr(all.size() - 8192));
    });
}

TEST(HttpErrorText, TableRowsAndFallbacks) {
    // Codes 100 through 599 are read as HTTP statuses first. A code without its own row falls back
    // to the system message, which keeps its CR LF, and then to "Unknown error" with hex: 99999 is
    // 1869F.
    const std::pair<std::int32_t, std::string> cases[] = {
        {404, "HTTP status code 404"},
        {100, "HTTP status code 100"},
        {599, "HTTP status code 599"},
        {0, "OK"},
        {12002, "Request timed out"},
        {12029, "Cannot connect to server"},
        {12007, "Server name could not be resolved"},
        {12006, "URL scheme not recognized"},
        {12175, "Secure connection failed"},
        {122, "HTTP status code 122"},  // the status range is the first row
        {12004, "An internal error occurred in the HTTP services.\r\n"},
        {12150, "Header not found"},
        {53, "The network path was not found.\r\n"},
        {99999, "Unknown error: 99999 (Hex: 1869F)"},
        {-1, "Unknown error: -1 (Hex: FFFFFFFF)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(HTP_ErrorText(code), text) << code;
}

TEST(HttpSettings, TimeoutSettersMapMinusOneZeroAndNegative) {
    OnFreshThread([] {
        // -1 stores 0, while 0 or any other negative value stores the default, 10000 for connect.
        HTP_SetConnectTimeout(-1);
        EXPECT_EQ(HTP_GetConnectTimeout(), 0);
        HTP_SetConnectTimeout(0);
        EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
        HTP_SetConnectTimeout(-5);
        EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
        HTP_SetConnectTimeout(1234);
        EXPECT_EQ(HTP_GetConnectTimeout(), 1234);

        // Zero picks each default.
        HTP_SetTimeouts(0, 0, 0, 0);
        EXPECT_EQ(HTP_GetResolveTimeout(), 5000);
        EXPECT_EQ(HTP_GetSendTimeout(), 15000);
        EXPECT_EQ(HTP_GetReceiveTimeout(), 720000);
        // -1 for all four makes every timeout 0, which the sum checks at once.
        HTP_SetTimeouts(-1, -1, -1, -1);
        EXPECT_EQ(HTP_GetResolveTimeout() + HTP_GetConnectTimeout() + HTP_GetSendTimeout() + HTP_GetReceiveTimeout(), 0);
        HTP_SetAllTimeouts(77);
        EXPECT_EQ(HTP_GetReceiveTimeout(), 77);
        EXPECT_EQ(HTP_GetResolveTimeout(), 77);
    });
}

TEST(HttpSettings, InitializeFillsDefaultsOnceAndKeepsEarlierTimeouts) {
    OnFreshThread([] {
        EXPECT_EQ(HTP_GetVerbose(), 0);
        // The first call fills in the defaults and switches verbose on. Later calls do nothing, so
        // verbose stays 0 after it is set to 0.
        HTP_Initialize();
        EXPECT_EQ(HTP_GetResolveTimeout(), 5000);
        EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
        EXPECT_EQ(HTP_GetSendTimeout(), 15000);
        EXPECT_EQ(HTP_GetReceiveTimeout(), 720000);
        EXPECT_EQ(HTP_GetProxyBypass(), u"<local>");
        EXPECT_EQ(HTP_GetVerbose(), 1);
        HTP_SetVerbose(0);
        HTP_Initialize();  // later calls do nothing
        EXPECT_EQ(HTP_GetVerbose(), 0);
    });
    OnFreshThread([] {
        // Setters called before EnsureInitialized keep their values. The receive timeout stays 0
        // from -1, and the resolve timeout, never set, also stays 0, while verbose is still
        // switched on. The proxy server is trimmed.
        HTP_SetConnectTimeout(30000);
        HTP_SetReceiveTimeout(-1);
        HTP_SetProxy("  proxy:8080 ", "a;b");
        HTP_EnsureInitialized();
        EXPECT_EQ(HTP_GetConnectTimeout(), 30000);
        EXPECT_EQ(HTP_GetReceiveTimeout(), 0);
        EXPECT_EQ(HTP_GetResolveTimeout(), 0);
        EXPECT_EQ(HTP_GetProxyServer(), u"proxy:8080");
        EXPECT_EQ(HTP_GetProxyBypass(), u"a;b");
        EXPECT_EQ(HTP_GetVerbose(), 1);
    });
}

TEST(HttpSettings, UserAgentsFlagsTokenAndSwitches) {
    OnFreshThread([] {
        // An index past the table stores 0.
        HTP_SetUserAgentIndex(31);
        EXPECT_EQ(HTP_GetUserAgentIndex(), 0);
        HTP_SetUserAgentIndex(12);
        EXPECT_EQ(HTP_GetUserAgentIndex(), 12);
        // A negative index, and several indices inside the table, return the same text as index 0.
        EXPECT_EQ(HTP_GetUserAgent(-7), HTP_GetUserAgent(0));
        EXPECT_EQ(HTP_GetUserAgent(0).rfind(u"RED_Iza/2.0 (Windows; ", 0), 0u);
        for (int same : {8, 9, 20, 21, 30}) EXPECT_EQ(HTP_GetUserAgent(same), HTP_GetUserAgent(0)) << same;
        EXPECT_EQ(HTP_GetUserAgent(10), u"curl/8.0.1");
        EXPECT_EQ(HTP_GetUserAgent(19), u"Insomnia/2023.5");
        EXPECT_EQ(HTP_GetUserAgent(1), u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");

        HTP_SetDefaultToken("  tok  ");
        EXPECT_EQ(HTP_GetDefaultToken(), "tok");
        HTP_SetDefaultFlags(20);
        EXPECT_EQ(HTP_GetDefaultFlags(), 20u);
        // Switches store 1 for any nonzero value, and the proxy server is cut to 255 characters.
        HTP_SetSpareSwitch(9);
        EXPECT_EQ(HTP_GetSpareSwitch(), 1);
        HTP_SetProxyEnabled(7);
        EXPECT_EQ(detail::State().settings.proxyEnabled, 1);
        HTP_SetProxy(std::string(300, 'p'), "");
        EXPECT_EQ(HTP_GetProxyServer().size(), 255u);
    });
}

TEST(HttpVerbs, NameToCodeAndBack) {
    // Names are trimmed and matched without regard to case; an unknown or empty name gives -1.
    const std::pair<const char*, std::int32_t> names[] = {{"GET", 0}, {" post ", 1}, {"put", 2},  {"PATCH", 3},
                                                          {"delete", 4}, {"HEAD", 5}, {"OPTIONS", -1}, {"", -1}};
    for (const auto& [name, code] : names) EXPECT_EQ(INT_VerbNameToCode(name), code) << name;
    // Codes outside the table map back to GET.
    EXPECT_EQ(INT_VerbCodeToName(9), u"GET");
    EXPECT_EQ(INT_VerbCodeToName(-1), u"GET");
    EXPECT_EQ(INT_VerbCodeToName(3), u"PATCH");
}

TEST(HttpThreadState, TwoThreadsKeepTheirOwnState) {
    std::string lineA, lineB;
    std::int32_t timeoutA = 0, timeoutB = 0;
    // The sleeps keep both threads alive at the same time, so each reads its own line and timeout
    // while the other's state exists. A fresh thread afterwards sees neither.
    std::thread a([&] {
        HTP_SetReceiveTimeout(111);
        HTP_SetError("A", 12002, "", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lineA = HTP_GetLastErrorText();
        timeoutA = HTP_GetReceiveTimeout();
    });
    std::thread b([&] {
        HTP_SetReceiveTimeout(222);
        HTP_SetError("B", 12029, "", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lineB = HTP_GetLastErrorText();
        timeoutB = HTP_GetReceiveTimeout();
    });
    a.join();
    b.join();
    EXPECT_NE(lineA.find("A: Error ( 12002)"), std::string::npos);
    EXPECT_NE(lineB.find("B: Error ( 12029)"), std::string::npos);
    EXPECT_EQ(timeoutA, 111);
    EXPECT_EQ(timeoutB, 222);
    OnFreshThread([] { EXPECT_EQ(HTP_GetLastErrorText(), "No errors recorded."); });
}

}  // namespace
}  // namespace mardotel::http
