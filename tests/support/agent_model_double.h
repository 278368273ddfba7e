// A scripted model for the real coding-agent command-line tools, on
// 127.0.0.1 (ephemeral port): it speaks the OpenAI Responses API with
// streaming (what Codex asks for) and chat completions, streamed or not
// (what OpenCode's OpenAI-compatible provider asks for), and lists one model.
//
// Each request is answered from the script for its task prompt (the last
// user message that is not the tool's own context): the steps are played in
// order, one per request, the step's number being how many tool results the
// conversation already holds. A step runs a shell command through the
// tool's own shell tool, answers with the final text, or keeps the request
// waiting until the double stops (an agent whose model never answers).
// OpenCode's title requests (no tools offered) get a short title.
//
// Home() writes a scratch HOME in which each tool is pointed at the double
// through its own documented custom-provider settings, and gives the
// environment a run needs. Threads: the server's own; the script is called
// on them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace mardotel::testing {

struct AgentStep {
    enum class Kind { Command, Reply, Hang };
    Kind kind = Kind::Reply;
    std::string text;  // the command line, or the final message

    static AgentStep Command(std::string line) { return {Kind::Command, std::move(line)}; }
    static AgentStep Reply(std::string message) { return {Kind::Reply, std::move(message)}; }
    static AgentStep Hang() { return {Kind::Hang, {}}; }
};

class AgentModelDouble {
public:
    using Script = std::function<std::vector<AgentStep>(const std::string& prompt)>;

    // The model name both tools are configured with.
    static constexpr const char* kModel = "double-model";

    explicit AgentModelDouble(Script script);

    // "http://127.0.0.1:<port>/v1"
    std::string BaseUrl() const { return server_.Url("/v1"); }
    std::vector<HttpRequestRecord> Requests() const { return server_.Requests(); }
    // The task prompts of the requests so far, in order (title requests left out).
    std::vector<std::string> Prompts() const;

    // Writes the settings of both tools below `home` and gives the
    // environment of a run there: HOME, CODEX_HOME, the key variable, the
    // XDG folders dropped (so they follow HOME), OpenCode's model listing
    // fetch and update check off. The model arguments: MARDOTEL_CODEX_MODEL
    // and MARDOTEL_OPENCODE_MODEL name the double's model.
    std::vector<std::pair<std::string, std::string>> Home(const std::string& home) const;

private:
    void Serve(const HttpRequestRecord& request, LoopbackConnection& connection);

    Script script_;
    mutable std::mutex mu_;
    std::vector<std::string> prompts_;
    LoopbackServer server_;
};

}  // namespace mardotel::testing
