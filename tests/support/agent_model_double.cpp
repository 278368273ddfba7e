/*
 * Serves a scripted model over loopback HTTP for agent tools, speaking both the Responses API and
 * chat completions. Serve checks method, path, JSON body and model name, reads the conversation to
 * find the newest user prompt and count tool results, and asks the script for that prompt's steps.
 * The tool-result count picks the step, so each tool round trip moves one step on. A step becomes
 * a shell-command tool call, a plain reply, or, for Hang, no answer. Prompts are kept under mu_
 * for Prompts, and Home writes Codex and OpenCode configuration aimed at the server.
 */
#include "support/agent_model_double.h"

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace mardotel::testing {
namespace {

using Json = nlohmann::json;

// A tool's own context (its instructions file, the environment it describes)
// comes as user messages too; they open with a tag or a heading of theirs.
bool IsToolContext(const std::string& text) {
    // An empty text also counts as tool context, so it can never be taken for the prompt.
    return text.empty() || text.front() == '<' || text.starts_with("# AGENTS.md");
}

// String content is returned whole. For an array, the first string "text" part that is not tool
// context is returned. Anything else gives an empty string.
std::string TextOf(const Json& content) {
    if (content.is_string()) return content.get<std::string>();
    if (!content.is_array()) return {};
    for (const Json& part : content) {
        if (!part.is_object() || !part.contains("text") || !part["text"].is_string()) continue;
        const std::string text = part["text"].get<std::string>();
        if (!IsToolContext(text)) return text;
    }
    return {};
}

// The task prompt and the number of tool results of a request body.
struct Conversation {
    // The newest user text that is not tool context; it stays empty if there is none.
    std::string prompt;
    // Counts function_call_output, custom_tool_call_output and role "tool" items; Serve uses the
    // count as the step index.
    std::size_t toolResults = 0;
    bool offersTools = false;
    bool stream = false;
};

// Responses bodies carry the conversation in "input", chat bodies in "messages". A non-array
// leaves only the tool and stream flags filled.
Conversation Read(const Json& body, bool responses) {
    Conversation c;
    c.offersTools = body.contains("tools") && body["tools"].is_array() && !body["tools"].empty();
    c.stream = body.value("stream", false);
    const Json& items = responses ? body["input"] : body["messages"];
    if (!items.is_array()) return c;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const std::string type = item.value("type", "");
        const std::string role = item.value("role", "");
        if (type == "function_call_output" || type == "custom_tool_call_output" || role == "tool") ++c.toolResults;
        if (role != "user" || !item.contains("content")) continue;
        const std::string text = TextOf(item["content"]);
        // Each later user text overwrites the earlier one, so the prompt is the newest, not the
        // first.
        if (!IsToolContext(text)) c.prompt = text;
    }
    return c;
}

std::string Event(const std::string& name, const Json& data) { return "event: " + name + "\ndata: " + data.dump() + "\n\n"; }

// A whole streamed Responses reply holding one output item.
std::string ResponsesStream(const Json& item) {
    // Fixed counts, 10 in and 5 out for a total of 15, give clients a complete usage object to
    // parse.
    const Json usage = {{"input_tokens", 10},
                        {"input_tokens_details", {{"cached_tokens", 0}}},
                        {"output_tokens", 5},
                        {"output_tokens_details", {{"reasoning_tokens", 0}}},
                        {"total_tokens", 15}};
    return Event("response.created", {{"type", "response.created"}, {"response", {{"id", "resp_double"}}}}) +
           Event("response.output_item.done",
                 {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}}) +
           Event("response.completed",
                 {{"type", "response.completed"}, {"response", {{"id", "resp_double"}, {"usage", usage}}}});
}

Json ChatUsage() { return {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}; }

// A chat completion whose message is `message`, as one body or as a stream.
std::pair<std::string, std::string> ChatReply(const Json& message, const std::string& finish, bool stream) {
    if (!stream) {
        const Json body = {{"id", "chatcmpl-double"},
                           {"object", "chat.completion"},
                           {"created", 1},
                           {"model", AgentModelDouble::kModel},
                           {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", finish}}})},
                           {"usage", ChatUsage()}};
        return {"application/json", body.dump()};
    }
    // A stream sends the whole message as one delta, with every tool call given index 0. Then
    // comes a chunk holding an empty delta, the finish reason and usage, then [DONE].
    Json delta = message;
    if (delta.contains("tool_calls"))
        for (Json& call : delta["tool_calls"]) call["index"] = 0;
    const Json first = {{"id", "chatcmpl-double"},
                        {"object", "chat.completion.chunk"},
                        {"created", 1},
                        {"model", AgentModelDouble::kModel},
                        {"choices", Json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}})}};
    const Json last = {{"id", "chatcmpl-double"},
                       {"object", "chat.completion.chunk"},
                       {"created", 1},
                       {"model", AgentModelDouble::kModel},
                       {"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", finish}}})},
                       {"usage", ChatUsage()}};
    return {"text/event-stream", "data: " + first.dump() + "\n\ndata: " + last.dump() + "\n\ndata: [DONE]\n\n"};
}

void Send(LoopbackConnection& connection, const std::string& type, const std::string& body) {
    connection.Reply(200, body, {"Content-Type: " + type});
}

}  // namespace

AgentModelDouble::AgentModelDouble(Script script)
    : script_(std::move(script)),
      server_([this](const HttpRequestRecord& request, LoopbackConnection& connection) { Serve(request, connection); }) {}

// Returns a copy taken under mu_, the mutex Serve holds while appending.
std::vector<std::string> AgentModelDouble::Prompts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return prompts_;
}

void AgentModelDouble::Serve(const HttpRequestRecord& request, LoopbackConnection& connection) {
    // The query string is dropped before path suffixes are matched.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path.ends_with("/models")) {
        const Json list = {{"object", "list"}, {"data", Json::array({{{"id", kModel}, {"object", "model"}}})}};
        Send(connection, "application/json", list.dump());
        return;
    }
    const bool responses = path.ends_with("/responses");
    if (request.method != "POST" || (!responses && !path.ends_with("/chat/completions"))) {
        connection.Reply(404, "{\"error\":{\"message\":\"not scripted\"}}", {"Content-Type: application/json"});
        return;
    }
    // Parsing with exceptions off gives a discarded value for bad JSON, which is answered with
    // 400.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        connection.Reply(400, "{\"error\":{\"message\":\"not JSON\"}}", {"Content-Type: application/json"});
        return;
    }
    const std::string model = body.value("model", "");
    // Any model but kModel, including a missing one, gets a 404 shaped like a real model_not_found
    // error.
    if (model != kModel) {
        // As a real server answers a model it does not serve.
        const Json error = {{"error",
                             {{"message", "The model `" + model + "` does not exist or you do not have access to it."},
                              {"type", "invalid_request_error"},
                              {"code", "model_not_found"}}}};
        connection.Reply(404, error.dump(), {"Content-Type: application/json"});
        return;
    }
    const Conversation c = Read(body, responses);
    // A chat request offering no tools gets the fixed reply "Agent run" and is neither recorded
    // nor scripted.
    if (!responses && !c.offersTools) {
        // OpenCode names its session with a request of its own.
        const auto [type, text] = ChatReply({{"role", "assistant"}, {"content", "Agent run"}}, "stop", c.stream);
        Send(connection, type, text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        prompts_.push_back(c.prompt);
    }
    const std::vector<AgentStep> steps = script_(c.prompt);
    // Suppose the script gives [Command "ls", Reply "done"]. The first request, with 0 tool
    // results, gets the command. The second, with 1, gets "done". A third, with 2 and past the
    // end, gets a reply repeating the last step's text, "done". An empty script gives an empty
    // reply.
    const AgentStep step = c.toolResults < steps.size() ? steps[c.toolResults]
                                                        : AgentStep::Reply(steps.empty() ? "" : steps.back().text);
    if (step.kind == AgentStep::Kind::Hang) {
        // Sends nothing: it polls connection.Wait(200) until that returns false, then returns.
        while (connection.Wait(200)) {
        }
        return;
    }
    // Call ids count from 1: the opening step is call_1, and the step after one tool result is
    // call_2.
    const std::string callId = "call_" + std::to_string(c.toolResults + 1);
    if (responses) {
        Json item;
        // Responses requests are always answered as a stream, whatever the body asked for. A
        // command becomes an exec_command function call whose arguments are the JSON {"cmd":
        // text}.
        if (step.kind == AgentStep::Kind::Command)
            item = {{"type", "function_call"},
                    {"id", "fc_" + callId},
                    {"call_id", callId},
                    {"name", "exec_command"},
                    {"arguments", Json{{"cmd", step.text}}.dump()}};
        else
            item = {{"type", "message"},
                    {"id", "msg_" + callId},
                    {"role", "assistant"},
                    {"content", Json::array({{{"type", "output_text"}, {"text", step.text}}})}};
        Send(connection, "text/event-stream", ResponsesStream(item));
        return;
    }
    // On chat completions, a command becomes a "bash" tool call with null content and finish
    // reason tool_calls. Any other step is plain content finishing with stop.
    Json message = {{"role", "assistant"}};
    std::string finish = "stop";
    if (step.kind == AgentStep::Kind::Command) {
        message["content"] = nullptr;
        message["tool_calls"] = Json::array(
            {{{"id", callId},
              {"type", "function"},
              {"function", {{"name", "bash"}, {"arguments", Json{{"command", step.text}, {"description", "Run the step"}}.dump()}}}}});
        finish = "tool_calls";
    } else {
        message["content"] = step.text;
    }
    const auto [type, text] = ChatReply(message, finish, c.stream);
    Send(connection, type, text);
}

// Writes config.toml under home/.codex and opencode.json under home/.config/opencode, both naming
// a provider "double" at BaseUrl with model kModel. It returns the run's environment: HOME,
// CODEX_HOME and the XDG folders all point inside home, where those files were written.
// DOUBLE_API_KEY carries the same "double-key" the OpenCode file holds. The model names are
// prefixed "double/" for OpenCode to match its provider entry.
std::vector<std::pair<std::string, std::string>> AgentModelDouble::Home(const std::string& home) const {
    const std::string url = BaseUrl();
    WriteRaw(home + "/.codex/config.toml", std::string("model = \"") + kModel +
                                               "\"\nmodel_provider = \"double\"\n\n[model_providers.double]\n"
                                               "name = \"Scripted double\"\nbase_url = \"" +
                                               url + "\"\nenv_key = \"DOUBLE_API_KEY\"\nwire_api = \"responses\"\n");
    const Json opencode = {
        {"$schema", "https://opencode.ai/config.json"},
        {"autoupdate", false},
        {"share", "disabled"},
        {"provider",
         {{"double",
           {{"npm", "@ai-sdk/openai-compatible"},
            {"name", "Scripted double"},
            {"options", {{"baseURL", url}, {"apiKey", "double-key"}}},
            {"models", {{kModel, {{"name", kModel}}}}}}}}}};
    WriteRaw(home + "/.config/opencode/opencode.json", opencode.dump(2));
    return {{"HOME", home},
            {"CODEX_HOME", home + "/.codex"},
            {"DOUBLE_API_KEY", "double-key"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
            {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
            {"MARDOTEL_CODEX_MODEL", kModel},
            {"MARDOTEL_OPENCODE_MODEL", std::string("double/") + kModel}};
}

}  // namespace mardotel::testing
