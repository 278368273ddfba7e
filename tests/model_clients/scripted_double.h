// A loopback OpenAI-compatible double whose next answer the test sets:
// status, body and Content-Type, or no answer at all (the connection closes
// unanswered). Every request is recorded by the underlying server.
#pragma once

#include <mutex>
#include <string>

#include "support/loopback_server.h"

namespace mardotel::testing {

class ScriptedDouble {
public:
    ScriptedDouble()
        : server_([this](const HttpRequestRecord&, LoopbackConnection& connection) {
              std::lock_guard<std::mutex> lock(mu_);
              if (silent_) return;
              connection.Reply(status_, body_, {"Content-Type: " + contentType_});
          }) {}

    void Answer(int status, std::string body, std::string contentType = "application/json") {
        std::lock_guard<std::mutex> lock(mu_);
        silent_ = false;
        status_ = status;
        body_ = std::move(body);
        contentType_ = std::move(contentType);
    }
    void AnswerNothing() {
        std::lock_guard<std::mutex> lock(mu_);
        silent_ = true;
    }

    std::string Url(const std::string& path) const { return server_.Url(path); }
    std::vector<HttpRequestRecord> Requests() const { return server_.Requests(); }
    HttpRequestRecord Last() const { return server_.Requests().back(); }
    int ConnectionCount() const { return server_.ConnectionCount(); }

private:
    std::mutex mu_;
    bool silent_ = false;
    int status_ = 200;
    std::string body_ = "{}";
    std::string contentType_ = "application/json";
    LoopbackServer server_;
};

}  // namespace mardotel::testing
