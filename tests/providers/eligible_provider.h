// Makes a provider workflow-eligible the way a user gets there: a coding
// agent by its enabled record with a command, an endpoint after a passed
// capability probe.
#pragma once

#include <string>

#include "workspace/provider_records.h"

namespace mardotel::testing {

inline void MakeProviderEligible(int index, const std::string& agentCommand) {
    workspace::ProviderRecord& r = *workspace::FindProviderRecord(index);
    r.Enabled = 1;
    if (r.IsCli) {
        r.PathOrUrl = agentCommand;
        return;
    }
    r.WorkflowEligible = 1;
    r.CapabilityProbeStatus = "Probe Passed";
    r.LastCapabilityProbeStamp = "12-14-2026 05:00:00";
    r.HasFileRead = r.HasFileWrite = r.HasCommandExec = r.HasTestExec = 1;
}

}  // namespace mardotel::testing
