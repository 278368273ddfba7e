// The provider acceptance and the delivery check of the command line.
//
// The acceptance proves that one workflow provider can take a job through
// the job queue's worker path and leave checkable evidence: it makes a run
// folder of its own below the provider runs folder (<KEY>_ACCEPTANCE/<run
// id>, "_2", "_3" ... when that second's name is taken), writes a job file
// and a fixed prompt there, runs the job in this process with the queue's
// job runner, checks result, record and evidence file and writes the
// acceptance report. The delivery check writes the route report, runs an
// acceptance and bundles both into the delivery report.
//
// Main thread of the command line; the job runs in this process, so nothing
// else runs meanwhile. Refusals (unknown or non-workflow provider, missing
// work folder) write nothing; a report that cannot be written fails the
// operation ("Could not write report: " and its path).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// True for PASSED. A blank key means LMSTUDIO, a blank work folder the
// program folder, a blank report path the default acceptance report. The
// time-out (clamped, default 1800) stays the run-only provider time-out of
// the process afterwards.
bool RunProviderAcceptance(std::string_view providerKey, std::string_view workFolder, long long timeoutSeconds,
                           std::string_view reportPath, std::string& message);

// True when the acceptance passed, whatever became of the route report.
bool RunDeliveryCheck(std::string_view providerKey, std::string_view workFolder, long long timeoutSeconds,
                      std::string& message);

// The evidence check: the key lines Provider, Status and WorkDir hold the
// key, "SUCCESS" and the work folder, each compared exactly.
bool IsAcceptanceEvidenceValid(std::string_view evidence, std::string_view providerKey,
                               std::string_view workFolder);

}  // namespace mardotel::cli
