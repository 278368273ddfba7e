/*
 * Runs a board gate over a stage result. RunBoardGate resolves the stage's board, reads the result
 * file, resolves a provider through the REVIEW route for that board, sends the prompt from
 * BuildBoardGatePrompt and parses the reply into a BoardGate record with ParseBoardGateDecision.
 * The record is saved with its prompt and reply, then read back from latest.cfg before any outcome
 * is reported. Each check fails early with a message and saves nothing. Only APPROVE returns true;
 * REJECT returns false with the summary and any feedback in the message.
 */
#include "cycle/steps/board_gate_run.h"

#include <string>

#include "base/fail.h"
#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "boards/board_prompt_inputs.h"
#include "cycle/records/board_gate_files.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

// Trims before upper-casing, so a padded or lower-case board reference or decision word still
// compares equal.
std::string Word(std::string_view text) { return ws::UpperAscii(ws::Trim(text)); }

using base::Fail;

// The folder the gate's provider runs in: the project's, or the program's when
// no project is loaded.
std::string GateWorkingFolder() {
    const std::string projectFolder = ws::ActiveProject().ProjectFolder;
    return ws::Trim(projectFolder).empty() ? ws::GetAppFolder() : projectFolder;
}

// Whether latest.cfg now holds `gate`: a write that failed would otherwise
// leave an older decision in force while the caller is told of the new one.
bool LatestHoldsDecision(const boards::BoardGate& gate) {
    // Loads latest.cfg afresh and compares decision, stamp and board reference. The stamp is set
    // at parse time, so it tells this decision apart from an earlier one with the same words.
    boards::BoardGate stored;
    return LoadLatestBoardGate(gate.StageKey, stored) && stored.Decision == gate.Decision.str() &&
           stored.DecisionStamp == gate.DecisionStamp.str() && stored.BoardRef == gate.BoardRef.str();
}

}  // namespace

bool RunBoardGate(std::string_view stageKey, std::string_view resultPath, std::string& message) {
    message.clear();
    const std::string boardRef = boards::ResolveStageBoardRef(stageKey);
    // A stage with no board passes with true and touches no file or provider.
    if (Word(boardRef) == boards::GetBoardRefNone()) {
        message = "No board gate configured for this stage.";
        return true;
    }

    // Existence is checked on its own so that a missing file and an unreadable one get different
    // messages. Any read status other than Unreadable goes on to the blank-text check.
    if (!ws::FileExists(resultPath)) return Fail(message, "The stage result artifact does not exist.");
    std::string resultText;
    if (ws::ReadTextFileChecked(resultPath, resultText) == ws::TextReadStatus::Unreadable)
        return Fail(message, "The stage result artifact could not be read.");
    if (ws::Trim(resultText).empty()) return Fail(message, "The stage result artifact is empty.");

    std::string reason;
    // The provider is resolved for the REVIEW stage with this board, not for stageKey. Index 0
    // means none was found, and the resolver's reason becomes the message when it is not blank.
    const int provider = providers::ResolveStageProviderIndex(ws::GetStageKeyReview(), boardRef, reason);
    if (provider == 0)
        return Fail(message, ws::Trim(reason).empty() ? "No provider is configured for the selected board review."
                                                      : reason);

    const std::string prompt = BuildBoardGatePrompt(stageKey, boardRef, resultText);
    std::string reply;
    std::string error;
    if (providers::RunProviderDirect(provider, GateWorkingFolder(), prompt, reply, error) != providers::kProviderRunOk)
        return Fail(message, ws::Trim(error).empty() ? "The board gate provider did not return a usable decision."
                                                     : error);

    boards::BoardGate gate;
    if (!ParseBoardGateDecision(reply, stageKey, boardRef, gate))
        return Fail(message, "The board gate response could not be parsed.");

    // Saved before the check below. A reply without a valid decision has already returned, so
    // nothing is saved for it.
    SaveBoardGateDecision(gate, prompt, reply);
    if (!LatestHoldsDecision(gate))
        return Fail(message,
                    "The board gate decision could not be saved: " + boards::GetCurrentBoardGateLatestPath(stageKey));

    message = gate.Decision.str() + ": " + gate.Summary.str();
    // APPROVE returns with only decision and summary. REJECT adds the feedback on its own CR LF
    // line when the feedback is not blank.
    if (gate.Decision == "APPROVE") return true;
    if (!ws::Trim(gate.Feedback).empty()) message += "\r\n" + gate.Feedback.str();
    return false;
}

std::string BuildBoardGatePrompt(std::string_view stageKey, std::string_view boardRef, std::string_view resultText) {
    std::string p = "You are the selected Mardotel review board for stage " + std::string(stageKey) + ".\r\n";
    p += "Review the stage result and decide whether it is acceptable.\r\n"
         "Return ONLY this format:\r\n"
         "Decision=APPROVE or REJECT\r\n"
         "Summary=one concise sentence\r\n"
         "<<Feedback\r\nspecific improvements or an approval note\r\n>>\r\n\r\n";
    p += "Board Members:\r\n" + boards::FormatBoardMembersForPrompt(boardRef) + "\r\n";
    p += "Stage Result:\r\n" + std::string(resultText);
    return p;
}

bool ParseBoardGateDecision(std::string_view reply, std::string_view stageKey, std::string_view boardRef,
                            boards::BoardGate& gate) {
    boards::ResetBoardGateRecord(gate);
    gate.StageKey = stageKey;
    gate.BoardRef = boardRef;
    // Only Decision is normalised through Word, so "approve" parses as APPROVE; summary and
    // feedback keep the reply's text.
    gate.Decision = Word(ws::GetCfgValue(reply, "Decision", ""));
    gate.Summary = ws::GetCfgValue(reply, "Summary", "");
    gate.Feedback = ws::ReadCfgBlock(reply, "Feedback");
    // Stamped at parse time, before any save; LatestHoldsDecision depends on this stamp to find
    // this run's record.
    gate.DecisionStamp = ws::GetTimestamp();
    // The record is filled even when the decision is invalid, but the caller then saves nothing.
    return IsValidGateDecision(gate.Decision);
}

}  // namespace mardotel::cycle
