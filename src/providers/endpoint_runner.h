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
// stage time-out is recorded in meta.txt only: the request is bounded by the
// HTTP client's own time-outs. Every failure is a ProviderRunCode with a
// text; the API key never appears in a file or the log.
#pragma once

#include <string>
#include <string_view>

#include "providers/provider_run_code.h"

namespace mardotel::providers {

// 0 with the reply; 1 when no text came back; 2 when a structured reply was
// needed and a marker is missing (the reply is still given and kept); 995 to
// 998 for set-up failures, which write no run file. An empty run folder lets
// the runner make its own below the provider's output folder.
ProviderRunCode CallEndpointProvider(int providerIndex, std::string_view stage, std::string_view prompt,
                                     std::string& reply, std::string& error, std::string_view runFolder = {});

// "tool-capable-endpoint-agent" for LMSTUDIO and TAVENRIX on every stage but
// TRANSCRIBE, "plain-endpoint" otherwise.
std::string GetEndpointTransport(int providerIndex, std::string_view stage);

// CAPABILITY_PROBE, EXECUTION, TESTING and REVIEW (trimmed, any case).
bool StageNeedsStructuredResponse(std::string_view stage);

// True when the reply carries every marker its stage needs (any case,
// anywhere); otherwise `missing` is the message of the first missing one.
bool ValidateStructuredResponse(std::string_view stage, std::string_view reply, std::string& missing);

// True for code 124, and for any code whose text speaks of a time-out
// ("timeout" or "timed out" as NormalizeMatchKey folds them).
bool IsTimeoutOutcome(int code, std::string_view text);

}  // namespace mardotel::providers
