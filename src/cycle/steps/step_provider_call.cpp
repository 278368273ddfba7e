/*
 * Wraps one stage provider run for a result step and, when a run fails, picks the text its result
 * reports. RunStepProvider fills a StepProviderCall whose code, reply, error and route come
 * straight from RunStageProvider, and StepProviderFailure later reads that record.
 */
#include "cycle/steps/step_provider_call.h"

#include "cycle/steps/trust_header.h"
#include "platform/clock.h"
#include "providers/stage_provider_run.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

StepProviderCall RunStepProvider(std::string_view stage, std::string_view prompt, std::string_view replyPath) {
    StepProviderCall call;
    const unsigned long long start = platform::MonotonicMilliseconds();
    call.code = providers::RunStageProvider(stage, "", workspace::ActiveProject().ProjectFolder.str(), prompt,
                                            call.reply, call.error, call.route);
    // The reply is written whatever the code is, so a failed run still leaves its partial or empty
    // reply on disk.
    workspace::WriteTextFile(replyPath, call.reply);
    call.durationMs = ElapsedMillisecondsSince(start);
    return call;
}

std::string StepProviderFailure(const StepProviderCall& call, std::string_view timedOut, std::string_view failed) {
    if (!workspace::Trim(call.error).empty()) return call.error;
    return std::string(call.code == 124 ? timedOut : failed);
}

}  // namespace mardotel::cycle
