// One provider call of a result step (execution, validation): the stage's
// provider runs the prompt in the project folder through RunStageProvider,
// the reply (possibly empty) is kept at `replyPath`, and the time from the
// call's start to the end of that write is measured on the monotonic clock.
// Runs on the cycle's thread; failures are in the code and the error text.
#pragma once

#include <string>
#include <string_view>

#include "providers/route_resolution.h"

namespace mardotel::cycle {

struct StepProviderCall {
    int code = 0;
    std::string reply;
    std::string error;
    providers::RouteResolution route;
    int durationMs = 0;
};

StepProviderCall RunStepProvider(std::string_view stage, std::string_view prompt, std::string_view replyPath);

// The failure's text for the result: the error text, else `timedOut` for a
// time-out (code 124), else `failed`.
std::string StepProviderFailure(const StepProviderCall& call, std::string_view timedOut, std::string_view failed);

}  // namespace mardotel::cycle
