// Points the DISCUSSION, EXECUTION, TESTING and REVIEW stages at the Tavenrix
// endpoint at `url`, made workflow-eligible the way a passed probe makes it.
// Shared by the step tests and the crash driver, which sets up its own
// process the same way.
#pragma once

#include <string>

#include "providers/eligible_provider.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cycle::testing {

inline void RouteStagesToEndpoint(const std::string& url) {
    namespace ws = mardotel::workspace;
    ws::ProviderRecord& tavenrix = *ws::FindProviderRecord(ws::kProviderTavenrix);
    tavenrix.PathOrUrl = url;
    tavenrix.ModelName = "double-model";
    mardotel::testing::MakeProviderEligible(ws::kProviderTavenrix, "");
    for (const std::string& stage : {ws::GetStageKeyDiscussion(), ws::GetStageKeyExecution(), ws::GetStageKeyTesting(),
                                     ws::GetStageKeyReview()})
        ws::SetStageRoute(stage, "TAVENRIX");
}

// Points the same four stages at Codex, played by the fake agent at `agent`.
inline void RouteStagesToAgent(const std::string& agent) {
    namespace ws = mardotel::workspace;
    mardotel::testing::MakeProviderEligible(ws::kProviderCodex, agent);
    for (const std::string& stage : {ws::GetStageKeyDiscussion(), ws::GetStageKeyExecution(), ws::GetStageKeyTesting(),
                                     ws::GetStageKeyReview()})
        ws::SetStageRoute(stage, "CODEX");
}

}  // namespace mardotel::cycle::testing
