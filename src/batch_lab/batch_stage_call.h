// The one door of the Batch Lab's model calls: the provider comes from the
// batch step's own route key (not the settings' stage routes), the call
// writes the workflow's "Stage resolution | " line and runs the prompt on the
// resolved provider directly. The resolver alone serves the batch status
// text. Runs on the caller's thread and blocks until the reply, the child's
// end or its time-out; reads the process-wide settings and boards unlocked.
#pragma once

#include <string>
#include <string_view>

#include "providers/provider_run_code.h"
#include "providers/route_resolution.h"

namespace mardotel::batch_lab {

// The provider index 1 to 6, or 0 with the reason in `error`. The record is
// cleared first; the decision, fallback and failure texts and the candidate
// lists stay empty.
int ResolveBatchStageRoute(std::string_view stageKey, std::string_view routeKey, std::string_view boardRef,
                           providers::RouteResolution& record, std::string& error);

// 995 with the resolver's error and no route line when nothing resolves;
// otherwise the code of the provider run with its reply and error.
providers::ProviderRunCode CallBatchStage(std::string_view stageKey, std::string_view routeKey,
                                          std::string_view boardRef, std::string_view workingFolder,
                                          std::string_view prompt, std::string& reply, std::string& error,
                                          providers::RouteResolution& record);

}  // namespace mardotel::batch_lab
