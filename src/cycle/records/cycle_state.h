// A cycle's state file and the trust contract of its stored results.
//
// The cycle state file 60_State.cfg is "[CycleState]" and twelve Key=value
// lines taken from the current CycleRecord (workspace/cycle_record.h), CR LF
// between lines and none after the last; values are written as stored. Blank
// board reference, discussion mode and result paths are filled in the text
// only, from the cycle's work order and verdict, the board routing and the
// Markdown results that exist.
//
// A stored execution or validation result counts only when its cfg carries a
// non-blank ProviderUsed, ProviderHealthy, IsSynthetic, RouteDecision,
// EvidencePath and DurationMs. Nothing here writes a file; every reader takes
// a missing file as empty. Runs on the caller's thread over the process-wide
// records (see workspace/project_record.h).
#pragma once

#include <string>
#include <string_view>

#include "workspace/cycle_record.h"

namespace mardotel::cycle {

// The cycle's Status words live beside the cycle record.
using workspace::kCycleStatusOpen;
using workspace::kCycleStatusDiscussionDone;
using workspace::kCycleStatusExecutionDone;
using workspace::kCycleStatusExecutionFailed;
using workspace::kCycleStatusValidationDone;
using workspace::kCycleStatusValidationFailed;
using workspace::kCycleStatusReviewDone;

std::string SerializeCycleState();

// True when the key's value is not blank.
bool HasNonEmptyCfgKey(std::string_view cfgText, std::string_view key);
// True when the text is not blank, its Status matches `expectedStatus`
// loosely and all six trust keys have values.
bool HasTrustContractFields(std::string_view cfgText, std::string_view expectedStatus);

// The trust checks of the current cycle's 30_Execution_Result.cfg and
// 40_Test_Evidence.cfg; false with the reason as message.
bool CheckExecutionTrust(std::string& message);
bool CheckValidationTrust(std::string& message);
// True when a SUCCESS execution or PASS validation of the current cycle was
// stored without the trust keys.
bool DetectPreTrustArtifacts(std::string& message);

}  // namespace mardotel::cycle
