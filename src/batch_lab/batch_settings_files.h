// The three settings files of a batch folder: "[Batch]" (00_Batch_State.cfg),
// "[SourceConfig]" (10_Source_Config.cfg) and "[SimpleFilter]"
// (30_Filter_Rules.cfg). Key lines in a fixed order joined by CR LF with none
// after the last; free texts escaped, numbers plain decimal. The texts are
// built from the process-wide records (batch_state.h); nothing here writes.
#pragma once

#include <string>

namespace mardotel::batch_lab {

std::string BuildBatchStateText();
std::string BuildSourceConfigText();
std::string BuildSimpleFilterText();

}  // namespace mardotel::batch_lab
