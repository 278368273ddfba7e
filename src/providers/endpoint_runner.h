// The endpoint chat runner: sends one stage prompt to an OpenAI-compatible
// endpoint provider (LMSTUDIO, TAVENRIX, OPENAI) as a single-message chat
// completion and leaves the record of the call in a run folder: prompt.txt
// and meta.txt before the call, request.json, response.json, result.txt and
// error.txt as the call produced them. Tool-capable endpoints must answer
// the stages that read a structured reply with that structure; a tool-plan
// prompt is exempt, and for LM Studio it is sent with the no-think switch.
//
// Runs on the caller's thread and configures the process-wide model client
// from scratch for each call (one provider call at a time per process). The
// time-out (the stage's unless given) bounds the whole call: model listing
// and chat together, each request given what is left of it as its whole
// time, so the call ends then whatever the server sends. A call that runs
// out ends with 124 and "... timed out after N s"; one that reaches no server
// says so after the client's own text, with the URL and the transport's
// reason ("connection refused"). Every failure is a ProviderRunCode with a
// text; the API key never appears in a file, the log or a message.
#pragma once

#include <string>
#include <string_view>

#include "providers/provider_run_code.h"

namespace mardotel::providers {

// The reply rules of the continuation planner, which is routed as REVIEW but
// answers with its own format (a Decision line; no Feedback block).
constexpr std::string_view kPlannerReplyRules = "PLANNER";

// 0 with the reply; 1 when no text came back; 2 when a structured reply was
// needed and a marker is missing (the reply is still given and kept); 995 to
// 998 for set-up failures, which write no run file. An empty run folder lets
// the runner make its own below the provider's output folder. The reply is
// checked by the rules of `replyRules` when given, else by the stage's.
ProviderRunCode CallEndpointProvider(int providerIndex, std::string_view stage, std::string_view prompt,
                                     std::string& reply, std::string& error, std::string_view runFolder = {},
                                     std::string_view replyRules = {}, long long timeoutMs = 0);

// "tool-capable-endpoint-agent" for LMSTUDIO and TAVENRIX on every stage but
// TRANSCRIBE, "plain-endpoint" otherwise.
std::string GetEndpointTransport(int providerIndex, std::string_view stage);

// CAPABILITY_PROBE, EXECUTION, TESTING, REVIEW and the planner's rules
// (trimmed, any case).
bool StageNeedsStructuredResponse(std::string_view stage);

// True when the reply carries every marker its stage needs (any case,
// anywhere); otherwise `missing` is the message of the first missing one.
bool ValidateStructuredResponse(std::string_view stage, std::string_view reply, std::string& missing);

// True for code 124, and for any code whose text speaks of a time-out
// ("timeout" or "timed out" as NormalizeMatchKey folds them).
bool IsTimeoutOutcome(int code, std::string_view text);

}  // namespace mardotel::providers
