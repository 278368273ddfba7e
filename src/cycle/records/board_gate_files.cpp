/*
 * Stores and reads board gate decisions as cfg text through the workspace helpers. Saving writes
 * the same decision text into a folder for that decision and into the stage's latest.cfg. Loading
 * reads only latest.cfg, so the most recent save decides. IsStageGateApproved and
 * GetRejectedGateFeedback both go through LoadLatestBoardGate and compare the trimmed, uppercased
 * Decision word.
 */
#include "cycle/records/board_gate_files.h"

#include <string>

#include "boards/active_board.h"
#include "boards/board_paths.h"
#include "workspace/cfg_format.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace {

// Trimming and then uppercasing makes " approve " compare equal to "APPROVE".
std::string Word(std::string_view text) { return workspace::UpperAscii(workspace::Trim(text)); }

}  // namespace

bool IsValidGateDecision(std::string_view text) {
    const std::string w = Word(text);
    return w == "APPROVE" || w == "REJECT";
}

std::string BuildBoardGateDecisionText(const boards::BoardGate& gate) {
    workspace::CfgTextBuilder b;
    b.Section("BoardGate")
        .Raw("StageKey", gate.StageKey)
        .Raw("BoardRef", gate.BoardRef)
        .Raw("Decision", gate.Decision)
        .Raw("Summary", workspace::FlattenToSingleLine(gate.Summary))
        .Raw("DecisionStamp", gate.DecisionStamp)
        .Block("Feedback", gate.Feedback);
    return b.Text(false);
}

std::string MakeGateDecisionFolderName(std::string_view stamp) { return workspace::CompactStamp(stamp); }

bool SaveBoardGateDecision(const boards::BoardGate& gate, std::string_view prompt, std::string_view reply) {
    // Both refusals come before any folder or file is made, so a false return means nothing was
    // written.
    if (!workspace::IsProjectLoaded()) return false;
    const std::string gateFolder = boards::GetCurrentBoardGateFolderPath(gate.StageKey);
    if (gateFolder.empty()) return false;
    // Without "/" and "." the stamp's name stays one folder inside the gate folder.
    std::string folderName = MakeGateDecisionFolderName(gate.DecisionStamp);
    // A stamp that yields no folder name, such as a blank one, falls back to the current
    // timestamp. The later folder and file writes do not change the return value.
    if (folderName.empty()) folderName = MakeGateDecisionFolderName(workspace::GetTimestamp());
    const std::string decisionFolder = gateFolder + "/" + folderName;
    workspace::EnsureFolder(decisionFolder);
    const std::string text = BuildBoardGateDecisionText(gate);
    workspace::WriteTextFile(decisionFolder + "/request.md", prompt);
    workspace::WriteTextFile(decisionFolder + "/response.md", reply);
    workspace::WriteTextFile(decisionFolder + "/decision.cfg", text);
    // latest.cfg is written last with the same text as decision.cfg and replaces the previous
    // latest decision.
    workspace::WriteTextFile(gateFolder + "/latest.cfg", text);
    return true;
}

bool LoadLatestBoardGate(std::string_view stageKey, boards::BoardGate& gate) {
    // The record is reset first, so on a false return `gate` holds the reset record and none of
    // its earlier contents.
    boards::ResetBoardGateRecord(gate);
    const std::string path = boards::GetCurrentBoardGateLatestPath(stageKey);
    const std::string text = path.empty() ? std::string() : workspace::ReadTextFile(path);
    // A file holding only whitespace counts as no decision.
    if (workspace::Trim(text).empty()) return false;
    // A file without a StageKey keeps the key that was asked for.
    gate.StageKey = workspace::GetCfgValue(text, "StageKey", stageKey);
    gate.BoardRef = workspace::GetCfgValue(text, "BoardRef", "");
    gate.Decision = workspace::GetCfgValue(text, "Decision", "");
    gate.Summary = workspace::GetCfgValue(text, "Summary", "");
    gate.DecisionStamp = workspace::GetCfgValue(text, "DecisionStamp", "");
    gate.Feedback = workspace::ReadCfgBlock(text, "Feedback");
    return true;
}

bool IsStageGateApproved(std::string_view stageKey) {
    // The board routing is checked before any file is read, so a stage routed to "none" in any
    // case is approved even when a REJECT is on file.
    if (Word(boards::ResolveStageBoardRef(stageKey)) == "NONE") return true;
    boards::BoardGate gate;
    return LoadLatestBoardGate(stageKey, gate) && Word(gate.Decision) == "APPROVE";
}

std::string GetRejectedGateFeedback(std::string_view stageKey) {
    boards::BoardGate gate;
    // Any other outcome gives empty text, including an APPROVE, an unknown word or no file.
    if (LoadLatestBoardGate(stageKey, gate) && Word(gate.Decision) == "REJECT") return gate.Feedback;
    return {};
}

}  // namespace mardotel::cycle
