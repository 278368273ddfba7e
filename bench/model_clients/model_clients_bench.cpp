// Round trip through the model client (AIU_Initialize, setters,
// AIU_ChatCompletion: a 2 KiB prompt, a reply of 4 KiB or 256 KiB content)
// beside a bare libcurl POST of the same body and headers, with proxies off
// and a fresh easy handle per request as the client uses. Both talk to the
// same loopback server, which answers each connection with a fixed reply and
// closes it. The client's cost over the bare POST is its body building,
// reply decoding and analysis; the goal is at most 1.2x the bare time.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "http/headers.h"
#include "http/request.h"
#include "model_clients/chat_completion.h"
#include "model_clients/chat_request.h"
#include "model_clients/results.h"
#include "model_clients/settings.h"
#include "support/loopback_server.h"
#include "bare_post.h"

namespace {

using namespace mardotel::model_clients;
using mardotel::bench::BarePost;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::LoopbackConnection;
using mardotel::testing::LoopbackServer;

constexpr const char* kKey = "sk-bench-0123456789abcdef";

std::string Reply(std::size_t contentBytes) {
    std::string content;
    while (content.size() < contentBytes) content += "lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    content.resize(contentBytes);
    return "{\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
           "\"assistant\",\"content\":\"" +
           content +
           "\"},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":512,\"completion_tokens\":1024,"
           "\"total_tokens\":1536}}";
}

std::u16string Prompt() {
    std::u16string prompt;
    while (prompt.size() < 2048) prompt += u"Review the change below and list every fault you find.\n";
    prompt.resize(2048);
    return prompt;
}

struct Fixture {
    explicit Fixture(std::size_t replyBytes)
        : reply(Reply(replyBytes)),
          server([this](const HttpRequestRecord&, LoopbackConnection& c) {
              c.Reply(200, reply, {"Content-Type: application/json"});
          }),
          url(server.Url("/v1/chat/completions")) {}
    std::string reply;
    LoopbackServer server;
    std::string url;
};

void Configure(const std::string& url) {
    AIU_Initialize();
    AIU_SetAPI_Key(kKey);
    AIU_SetModel("bench-model");
    AIU_SetChatEndpoint(url);
    AIU_SetMaxToken(4096);
}

void BM_ClientRoundTrip(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    const std::u16string prompt = Prompt();
    for (auto _ : state) {
        Configure(f.url);
        const std::u16string content = AIU_ChatCompletion(prompt);
        if (content.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.reply.size()));
}

curl_slist* BareHeaders() {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    return curl_slist_append(headers, (std::string("Authorization: Bearer ") + kKey).c_str());
}

void BM_BareCurlPost(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    Configure(f.url);
    const std::string body = AIU_CreatePromptChatJSON(Prompt(), "", "");
    curl_slist* headers = BareHeaders();
    for (auto _ : state) {
        const std::string out = BarePost(f.url, body, headers);
        if (out.size() != f.reply.size()) state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(out.data());
    }
    curl_slist_free_all(headers);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.reply.size()));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The client, the HTTP client's POST and the bare POST taking turns inside every iteration, so both
// meet the machine in the same state (a shared machine's load swings wall
// times between separate runs far more than the difference measured here).
// Counters: the median wall times in microseconds of the client, the HTTP
// client's POST alone and the bare POST, and the ratios to the bare POST.
void BM_TakingTurns(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    Configure(f.url);
    const std::string body = AIU_CreatePromptChatJSON(Prompt(), "", "");
    const std::u16string prompt = Prompt();
    curl_slist* headers = BareHeaders();
    mardotel::http::HtpHeaderList httpHeaders;
    mardotel::http::HTP_BuildJsonHeaders(httpHeaders, kKey, "application/json; charset=utf-8");
    std::vector<double> client, http, bare;
    using Clock = std::chrono::steady_clock;
    auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Configure(f.url);
        const std::u16string content = AIU_ChatCompletion(prompt);
        const auto t1 = Clock::now();
        std::string raw;
        mardotel::http::HTP_Execute("POST", f.url, body, 0, 0, httpHeaders, raw);
        const auto t2 = Clock::now();
        const std::string out = BarePost(f.url, body, headers);
        const auto t3 = Clock::now();
        if (content.size() != static_cast<std::size_t>(state.range(0)) || raw != f.reply || out != f.reply)
            state.SkipWithError("unexpected reply");
        client.push_back(us(t1 - t0));
        http.push_back(us(t2 - t1));
        bare.push_back(us(t3 - t2));
    }
    curl_slist_free_all(headers);
    const double c = Median(client), h = Median(http), b = Median(bare);
    state.counters["client_us"] = c;
    state.counters["http_us"] = h;
    state.counters["bare_us"] = b;
    state.counters["client/bare"] = b > 0 ? c / b : 0;
    state.counters["http/bare"] = b > 0 ? h / b : 0;
}

// The HTTP client's POST alone (same body and headers, no body building and
// no analysis): splits the client's cost from the HTTP layer's.
void BM_HttpExecuteOnly(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    Configure(f.url);
    const std::string body = AIU_CreatePromptChatJSON(Prompt(), "", "");
    mardotel::http::HtpHeaderList headers;
    mardotel::http::HTP_BuildJsonHeaders(headers, kKey, "application/json; charset=utf-8");
    for (auto _ : state) {
        std::string raw;
        if (mardotel::http::HTP_Execute("POST", f.url, body, 0, 0, headers, raw) != 200 || raw != f.reply)
            state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(raw.data());
    }
}
BENCHMARK(BM_ClientRoundTrip)->Arg(4096)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpExecuteOnly)->Arg(4096)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCurlPost)->Arg(4096)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakingTurns)->Arg(4096)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
