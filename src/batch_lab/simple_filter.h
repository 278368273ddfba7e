// The simple filter stage: every item of the open batch marked KEEP or DROP
// by the rules of the SimpleFilter record, without a model. Texts are
// searched as substrings without regard to ASCII case (PathContains in the
// full SourcePath); size rules are strict and off at 0 or less. Runs on the
// caller's thread over the process-wide records (batch_state.h).
#pragma once

#include <string>

#include "batch_lab/batch_state.h"

namespace mardotel::batch_lab {

bool MatchSimpleFilter(const BatchItem& item);
// Marks every item, then saves the lists and settings.
bool RunSimpleFilter(std::string& message);

}  // namespace mardotel::batch_lab
