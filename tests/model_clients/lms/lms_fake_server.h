// A scripted stand-in for the local model server on the loopback server:
// the managed (v1) and runtime (v0) model listings built from a small model
// table, load and unload requests that change the table, and the chat,
// native chat and Responses endpoints with scripted reply sequences.
// Handlers run on the server's threads and build their texts by
// hand, so the JSON store stays on the test's thread.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace mardotel::model_clients::lms_fake {

struct FakeInstance {
    std::string id;
    std::string state = "loaded";
};

struct FakeModel {
    std::string key;
    std::string type = "llm";
    std::vector<FakeInstance> instances;
    std::string runtimeState = "loaded";
};

struct ScriptedReply {
    int status = 200;
    std::string body;
};

class FakeLmStudio {
public:
    FakeLmStudio();

    std::string BaseUrl() const { return server_.Url("/v1"); }
    std::vector<mardotel::testing::HttpRequestRecord> Requests() const { return server_.Requests(); }
    // Requests whose target is `path`.
    int Count(const std::string& method, const std::string& path) const;

    void SetModels(std::vector<FakeModel> models);
    std::vector<FakeModel> Models() const;
    // A status other than 200 makes the listing fail; a non-empty body
    // replaces the one built from the table.
    void SetManaged(int status, std::string body = "");
    void SetRuntime(int status, std::string body = "");
    // Loads answer this status; after `acceptLoads` accepted loads every
    // further one is refused with 500.
    void SetLoads(int status, int acceptLoads = 1000);
    void SetLoadReply(std::string body);  // replaces {"instance_id":...}
    void SetChatReply(int status, std::string body);
    // Replies for "/v1/chat/completions", "/api/v1/chat" or "/v1/responses",
    // used in order before the standing chat reply of SetChatReply.
    void QueueReplies(const std::string& path, std::vector<ScriptedReply> replies);

private:
    void Handle(const mardotel::testing::HttpRequestRecord& request, mardotel::testing::LoopbackConnection& c);
    std::string ManagedListing() const;
    std::string RuntimeListing() const;

    mutable std::mutex mu_;
    std::vector<FakeModel> models_;
    int managedStatus_ = 200;
    std::string managedBody_;
    int runtimeStatus_ = 200;
    std::string runtimeBody_;
    int loadStatus_ = 200;
    int acceptLoads_ = 1000;
    int acceptedLoads_ = 0;
    std::string loadReply_;
    int chatStatus_ = 200;
    std::string chatBody_ = "{}";
    std::map<std::string, std::deque<ScriptedReply>> queued_;
    mardotel::testing::LoopbackServer server_;
};

}  // namespace mardotel::model_clients::lms_fake
