// A work order supplied on the command line (--cycle-file, --cycle-text)
// instead of a board discussion: parsed from Markdown sections or a board
// reply and written as a new cycle standing at DISCUSSION_DONE, so the next
// cycle run goes straight to execution. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::cli {

// True when the Objective section is not blank.
bool ParseCliWorkOrderMarkdown(std::string_view markdown, std::string_view cycleId, std::string_view boardRef,
                               std::string_view discussionMode, cycle::WorkOrder& order, std::string& summary,
                               std::string& tasksText, std::string& message);
// A blank text succeeds and writes nothing.
bool WriteCliCycleWorkOrder(std::string_view cycleText, std::string& message);

}  // namespace mardotel::cli
