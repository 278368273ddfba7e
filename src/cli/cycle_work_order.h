// A work order supplied on the command line (--cycle-file, --cycle-text)
// instead of a board discussion: parsed from Markdown sections or a board
// reply and written as a new cycle standing at DISCUSSION_DONE, so the next
// cycle run goes straight to execution. Main thread, over the process-wide
// project, sub-goal and cycle records.
//
// Failures are false with a message. Once the sub-goal is picked it is set to
// IN_PROGRESS (saved) and a new cycle is started in memory; the cycle record,
// its state file and the project state are written only after all four
// discussion and work-order files were written, so a refused text or a failed
// write leaves them as they were.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::cli {

// Reads a work order written as Markdown sections ("# Objective", "# Tasks",
// "# Hard Boundaries", ...). The message is always the same fixed text; true
// when the Objective section is not blank.
bool ParseCliWorkOrderMarkdown(std::string_view markdown, std::string_view cycleId, std::string_view boardRef,
                               std::string_view discussionMode, cycle::WorkOrder& order, std::string& summary,
                               std::string& tasksText, std::string& message);
// A blank text succeeds and writes nothing.
bool WriteCliCycleWorkOrder(std::string_view cycleText, std::string& message);

}  // namespace mardotel::cli
