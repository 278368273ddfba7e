// A board gate run: the board routed to a board stage (GOAL_DEFINITION,
// GOAL_ELABORATION) approves or rejects a stage result file through the
// provider its REVIEW route resolves to, in one call with no stage (default
// time-out, no route record). The decision is kept by the gate decision files
// (cycle/records/board_gate_files.h).
//
// Nothing is saved when the provider fails or its reply holds neither APPROVE
// nor REJECT, so an earlier approval stays in force. A decision that latest.cfg
// does not hold once saved ends the gate false, naming the file, so the caller
// is never told of a decision the goal state cannot see. Runs on the caller's
// thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

#include "boards/board_records.h"

namespace mardotel::cycle {

// True when the board approved, or the stage has no board ("NONE").
bool RunBoardGate(std::string_view stageKey, std::string_view resultPath, std::string& message);

std::string BuildBoardGatePrompt(std::string_view stageKey, std::string_view boardRef, std::string_view resultText);
// True when the reply's Decision is APPROVE or REJECT.
bool ParseBoardGateDecision(std::string_view reply, std::string_view stageKey, std::string_view boardRef,
                            boards::BoardGate& gate);

}  // namespace mardotel::cycle
