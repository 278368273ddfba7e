/*
 * Builds the cycle state text from the current CycleRecord and checks the stored execution and
 * validation cfgs against the trust contract. SerializeCycleState reads files only to fill blank
 * fields in its output and never changes the record. Both trust checks share CheckTrust, which
 * tests its conditions in a fixed order and reports only the first failure.
 * DetectPreTrustArtifacts looks for results that claim success but lack the contract keys. Missing
 * files read as empty throughout.
 */
#include "cycle/records/cycle_state.h"

#include <string>

#include "boards/active_board.h"
#include "boards/board_records.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace {

using workspace::GetCfgValue;
using workspace::LeadingNumber;
using workspace::NormalizeMatchKey;
using workspace::ReadTextFile;
using workspace::Trim;

using workspace::IsBlank;

// The stored path, or the Markdown file of that kind when it exists.
std::string PathOrExisting(const std::string& stored, const std::string& markdownPath) {
    // A non-blank stored path is kept even when its file is gone. A blank one is replaced only
    // when the Markdown file exists.
    if (IsBlank(stored) && !markdownPath.empty() && workspace::FileExists(markdownPath)) return markdownPath;
    return stored;
}

// One message per failure, in the order CheckTrust tests them.
struct TrustMessages {
    std::string_view missing, notPassed, unhealthy, synthetic, noEvidence;
};

// The tests run as missing, status, health, synthetic, evidence, and the first failure sets the
// message. For example, Status=PASS, ProviderHealthy=1 and IsSynthetic=0 with no EvidencePath
// gives the noEvidence message. The result is true only while the message stays empty.
bool CheckTrust(const std::string& path, std::string_view passWord, const TrustMessages& m, std::string& message) {
    message.clear();
    const std::string text = ReadTextFile(path);
    if (IsBlank(text)) message = m.missing;
    else if (NormalizeMatchKey(GetCfgValue(text, "Status", "")) != NormalizeMatchKey(passWord)) message = m.notPassed;
    else if (LeadingNumber(Trim(GetCfgValue(text, "ProviderHealthy", "0"))) == 0) message = m.unhealthy;
    else if (LeadingNumber(Trim(GetCfgValue(text, "IsSynthetic", "0"))) != 0) message = m.synthetic;
    else if (IsBlank(GetCfgValue(text, "EvidencePath", ""))) message = m.noEvidence;
    return message.empty();
}

}  // namespace

std::string SerializeCycleState() {
    const workspace::CycleRecord& c = workspace::CurrentCycle();
    std::string boardRef = c.BoardRef;
    std::string discussionMode = c.DiscussionMode;
    // The work order is read once and serves both blank fields.
    if (IsBlank(boardRef) || IsBlank(discussionMode)) {
        const std::string workOrder = ReadTextFile(workspace::GetWorkOrderCfgPath());
        if (IsBlank(boardRef)) {
            boardRef = GetCfgValue(workOrder, "BoardRef", "");
            // The board reference falls back in order: the cycle record, the work order, the
            // review verdict, and then the Action Cycle stage routing.
            if (IsBlank(boardRef)) boardRef = GetCfgValue(ReadTextFile(workspace::GetReviewVerdictCfgPath()), "BoardRef", "");
            if (IsBlank(boardRef)) boardRef = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
        }
        if (IsBlank(discussionMode)) discussionMode = GetCfgValue(workOrder, "DiscussionMode", "");
    }
    workspace::CfgTextBuilder b;
    b.Section("CycleState")
        .Raw("CycleID", c.CycleID)
        .Raw("SubGoalID", c.SubGoalID)
        .Raw("Status", c.Status)
        .Raw("BoardRef", boardRef)
        .Raw("DiscussionMode", discussionMode)
        .Raw("ReviewDecision", c.ReviewDecision)
        .Raw("WorkOrderPath", PathOrExisting(c.WorkOrderPath, workspace::GetWorkOrderMdPath()))
        .Raw("ExecutionResultPath", PathOrExisting(c.ExecutionResultPath, workspace::GetExecutionResultMdPath()))
        .Raw("ValidationResultPath", PathOrExisting(c.ValidationResultPath, workspace::GetTestEvidenceMdPath()))
        .Raw("ReviewVerdictPath", PathOrExisting(c.ReviewVerdictPath, workspace::GetReviewVerdictMdPath()))
        .Raw("StartedAt", c.StartedAt)
        .Raw("UpdatedAt", c.UpdatedAt);
    return b.Text(false);
}

bool HasNonEmptyCfgKey(std::string_view cfgText, std::string_view key) {
    return !IsBlank(GetCfgValue(cfgText, key, ""));
}

bool HasTrustContractFields(std::string_view cfgText, std::string_view expectedStatus) {
    // Blank text fails before any key is looked up.
    if (IsBlank(cfgText)) return false;
    if (NormalizeMatchKey(GetCfgValue(cfgText, "Status", "")) != NormalizeMatchKey(expectedStatus)) return false;
    // Only presence is checked here: ProviderHealthy=0 or IsSynthetic=1 still passes, and
    // CheckTrust judges those values.
    for (std::string_view key : {"ProviderUsed", "ProviderHealthy", "IsSynthetic", "RouteDecision", "EvidencePath",
                                 "DurationMs"}) {
        if (!HasNonEmptyCfgKey(cfgText, key)) return false;
    }
    return true;
}

bool CheckExecutionTrust(std::string& message) {
    static constexpr TrustMessages kMessages{
        "No execution artifact exists yet.", "Execution evidence is not successful yet.",
        "Execution evidence is not provider-healthy.", "Synthetic execution output is not allowed.",
        "Execution evidence path is missing."};
    // Status is compared loosely, because NormalizeMatchKey is applied to both the stored word and
    // "SUCCESS".
    return CheckTrust(workspace::GetExecutionResultCfgPath(), "SUCCESS", kMessages, message);
}

bool CheckValidationTrust(std::string& message) {
    static constexpr TrustMessages kMessages{
        "No validation artifact exists yet.", "Validation evidence has not passed yet.",
        "Validation evidence is not provider-healthy.", "Synthetic validation output is not allowed.",
        "Validation evidence path is missing."};
    return CheckTrust(workspace::GetTestEvidenceCfgPath(), "PASS", kMessages, message);
}

bool DetectPreTrustArtifacts(std::string& message) {
    message.clear();
    const std::string execution = ReadTextFile(workspace::GetExecutionResultCfgPath());
    const std::string validation = ReadTextFile(workspace::GetTestEvidenceCfgPath());
    // Execution is checked before validation, so when both predate the contract the message names
    // execution. Results whose Status is not a success word are never flagged.
    if (NormalizeMatchKey(GetCfgValue(execution, "Status", "")) == "SUCCESS" &&
        !HasTrustContractFields(execution, "SUCCESS")) {
        message = "Existing execution artifact predates trust contract.";
        return true;
    }
    if (NormalizeMatchKey(GetCfgValue(validation, "Status", "")) == "PASS" &&
        !HasTrustContractFields(validation, "PASS")) {
        message = "Existing validation artifact predates trust contract.";
        return true;
    }
    return false;
}

}  // namespace mardotel::cycle
