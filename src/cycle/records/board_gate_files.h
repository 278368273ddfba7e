// The decision files of the board gates: for each board stage, the latest
// decision in 40_Cycles/Board_Gates/<stage>/latest.cfg and, per decision, a
// folder named after its stamp (MMDDYYYY_HHMMSS) with request.md, response.md
// and decision.cfg. A decision file is "[BoardGate]", StageKey, BoardRef,
// Decision, Summary (on one line), DecisionStamp and a "<<Feedback" block,
// CR LF between lines and none after the last.
//
// Only the latest decision counts for approval; a stage routed to no board
// ("NONE") counts as approved whatever its files say. Reading never fails (a
// missing file is no decision); writes go to the loaded project only. Runs on
// the caller's thread over the process-wide records (see workspace/project_record.h).
#pragma once

#include <string>
#include <string_view>

#include "boards/board_records.h"

namespace mardotel::cycle {

// APPROVE or REJECT, trimmed, without regard to case.
bool IsValidGateDecision(std::string_view text);

// The decision file text of a gate decision.
std::string BuildBoardGateDecisionText(const boards::BoardGate& gate);
// The folder name of a decision stamp: ".", ":", "-" and "/" removed, blanks
// turned into "_".
std::string MakeGateDecisionFolderName(std::string_view stamp);

// Writes request.md, response.md, decision.cfg and latest.cfg. False only
// when no project is loaded or the stage key cannot name a gate folder.
bool SaveBoardGateDecision(const boards::BoardGate& gate, std::string_view prompt, std::string_view reply);
// Fills `gate` from the stage's latest.cfg; false when it holds no text.
bool LoadLatestBoardGate(std::string_view stageKey, boards::BoardGate& gate);

// True when the stage has no board, or its latest decision is APPROVE.
bool IsStageGateApproved(std::string_view stageKey);
// The feedback of a latest REJECT decision; empty otherwise.
std::string GetRejectedGateFeedback(std::string_view stageKey);

}  // namespace mardotel::cycle
