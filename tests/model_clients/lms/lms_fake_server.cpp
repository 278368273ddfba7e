/*
 * Implements the fake local model server used by the client tests. The loopback server calls
 * Handle for each request on its own threads. Handle takes mu_, reads or changes the model table
 * and the scripted settings, and copies out the reply. It unlocks before writing that reply, so
 * the test thread's setters, which take the same mutex, are not held up by a slow write. Two GET
 * listings are built from models_ unless a body override is set. Load and unload POSTs change the
 * table. Three chat-like POSTs use a queue for each path before the standing reply, and any other
 * request gets 404.
 */
#include "lms_fake_server.h"

namespace mardotel::model_clients::lms_fake {

using mardotel::testing::HttpRequestRecord;
using mardotel::testing::LoopbackConnection;

namespace {

// No escaping is done, so keys, types and ids given to the table must not contain quotes or
// backslashes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The value of a flat string member of a request body ({"model":"x"}).
std::string BodyString(const std::string& body, const std::string& key) {
    // Looks for `"key":"` and starts after its four punctuation characters. For {"model":"x"} with
    // key "model", the match is at 1 and start is 1+5+4=10, the 'x'. The value runs to the next
    // quote, so escaped quotes are not handled. A missing key gives an empty string.
    const auto at = body.find(Quoted(key) + ":\"");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}

}  // namespace

// server_ is declared last, so it is built after, and destroyed before, the members that Handle
// touches through this capture.
FakeLmStudio::FakeLmStudio() : server_([this](const HttpRequestRecord& r, LoopbackConnection& c) { Handle(r, c); }) {}

// Compares the whole target exactly, so a request with a query string is not counted under its
// bare path.
int FakeLmStudio::Count(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& r : server_.Requests()) n += (r.method == method && r.target == path) ? 1 : 0;
    return n;
}

void FakeLmStudio::SetModels(std::vector<FakeModel> models) {
    std::lock_guard<std::mutex> lock(mu_);
    models_ = std::move(models);
}

std::vector<FakeModel> FakeLmStudio::Models() const {
    std::lock_guard<std::mutex> lock(mu_);
    return models_;
}

void FakeLmStudio::SetManaged(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    managedStatus_ = status;
    managedBody_ = std::move(body);
}

void FakeLmStudio::SetRuntime(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    runtimeStatus_ = status;
    runtimeBody_ = std::move(body);
}

// The accepted count restarts at zero, so each call sets a fresh budget of acceptLoads loads.
void FakeLmStudio::SetLoads(int status, int acceptLoads) {
    std::lock_guard<std::mutex> lock(mu_);
    loadStatus_ = status;
    acceptLoads_ = acceptLoads;
    acceptedLoads_ = 0;
}

void FakeLmStudio::SetLoadReply(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    loadReply_ = std::move(body);
}

void FakeLmStudio::SetChatReply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    chatStatus_ = status;
    chatBody_ = std::move(body);
}

// Appends to any replies already queued for the path; queues are never cleared, only drained by
// requests.
void FakeLmStudio::QueueReplies(const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& reply : replies) queued_[path].push_back(std::move(reply));
}

// Called from Handle with mu_ held. Each model becomes
// {"key","type","loaded_instances":[{"id","state"}...]}, and a model with no instances gets an
// empty array.
std::string FakeLmStudio::ManagedListing() const {
    std::string out = "{\"data\":[";
    for (std::size_t i = 0; i < models_.size(); ++i) {
        const FakeModel& m = models_[i];
        out += (i ? "," : "") + std::string("{\"key\":") + Quoted(m.key) + ",\"type\":" + Quoted(m.type) +
               ",\"loaded_instances\":[";
        for (std::size_t j = 0; j < m.instances.size(); ++j)
            out += (j ? "," : "") + std::string("{\"id\":") + Quoted(m.instances[j].id) +
                   ",\"state\":" + Quoted(m.instances[j].state) + "}";
        out += "]}";
    }
    return out + "]}";
}

// One entry per model whatever its instance count, with the key used as the id and runtimeState as
// the state.
std::string FakeLmStudio::RuntimeListing() const {
    std::string out = "{\"data\":[";
    for (std::size_t i = 0; i < models_.size(); ++i)
        out += (i ? "," : "") + std::string("{\"id\":") + Quoted(models_[i].key) +
               ",\"type\":" + Quoted(models_[i].type) + ",\"state\":" + Quoted(models_[i].runtimeState) + "}";
    return out + "]}";
}

void FakeLmStudio::Handle(const HttpRequestRecord& r, LoopbackConnection& c) {
    std::unique_lock<std::mutex> lock(mu_);
    if (r.method == "GET" && r.target == "/api/v1/models") {
        const int status = managedStatus_;
        const std::string body = managedBody_.empty() ? ManagedListing() : managedBody_;
        lock.unlock();
        c.Reply(status, body);
    } else if (r.method == "GET" && r.target == "/api/v0/models") {
        const int status = runtimeStatus_;
        const std::string body = runtimeBody_.empty() ? RuntimeListing() : runtimeBody_;
        lock.unlock();
        c.Reply(status, body, {"Content-Type: application/json; charset=utf-8"});
    } else if (r.method == "POST" && r.target == "/api/v1/models/load") {
        // A status outside 200..299 or a spent budget refuses the load. The reply keeps a status
        // of 300 or more, and anything lower (a 1xx, or a 2xx past the budget) is sent as 500.
        if (loadStatus_ < 200 || loadStatus_ > 299 || acceptedLoads_ >= acceptLoads_) {
            lock.unlock();
            c.Reply(loadStatus_ >= 300 ? loadStatus_ : 500, "{\"error\":\"refused\"}");
            return;
        }
        ++acceptedLoads_;
        // An unknown key is added to the table as a loaded "llm" with no instances, so a load
        // always succeeds in creating something.
        const std::string key = BodyString(r.body, "model");
        FakeModel* model = nullptr;
        for (auto& m : models_)
            if (m.key == key) model = &m;
        if (model == nullptr) {
            models_.push_back(FakeModel{key, "llm", {}, "loaded"});
            model = &models_.back();
        }
        // The first instance id is the key itself, and later ones add the new count. Loading "m"
        // twice on an empty table gives "m" then "m:2". After an unload the count drops, so an id
        // can be handed out again.
        const std::size_t n = model->instances.size() + 1;
        const std::string id = n == 1 ? key : key + ":" + std::to_string(n);
        model->instances.push_back(FakeInstance{id, "loaded"});
        const int status = loadStatus_;
        const std::string body = loadReply_.empty() ? "{\"instance_id\":" + Quoted(id) + "}" : loadReply_;
        lock.unlock();
        c.Reply(status, body);
    } else if (r.method == "POST" && r.target == "/api/v1/models/unload") {
        // Removes the first instance with that id in each model. The break leaves only the inner
        // loop, which is needed because the iterator was just erased.
        const std::string id = BodyString(r.body, "instance_id");
        bool found = false;
        for (auto& m : models_)
            for (auto it = m.instances.begin(); it != m.instances.end(); ++it)
                if (it->id == id) {
                    m.instances.erase(it);
                    found = true;
                    break;
                }
        lock.unlock();
        c.Reply(found ? 200 : 404, found ? "{}" : "{\"error\":\"no such instance\"}");
    } else if (r.method == "POST" && (r.target == "/v1/chat/completions" || r.target == "/api/v1/chat" ||
                                       r.target == "/v1/responses")) {
        // operator[] creates an empty queue on first use, so a path with nothing queued falls
        // through to the standing chatStatus_/chatBody_ reply.
        std::deque<ScriptedReply>& queue = queued_[r.target];
        int status = chatStatus_;
        std::string body = chatBody_;
        if (!queue.empty()) {
            status = queue.front().status;
            body = std::move(queue.front().body);
            queue.pop_front();
        }
        lock.unlock();
        c.Reply(status, body, {"Content-Type: application/json; charset=utf-8"});
    } else {
        lock.unlock();
        c.Reply(404, "not found");
    }
}

}  // namespace mardotel::model_clients::lms_fake
