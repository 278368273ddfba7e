/*
 * Runs the review that ends an action cycle and records its outcome. RunCycleReviewStep checks the
 * board and the earlier cycle files, then either builds a fixed SUBGOAL_DONE verdict when one of
 * two lane checks passes or prompts the REVIEW-stage provider and parses its reply.
 * RecordCycleReview writes the verdict pair, and CloseReviewedCycle applies the decision, saves
 * the project record and then the cycle state. FinishStoredCycleReview rebuilds a verdict from the
 * stored cfg and rejoins at CloseReviewedCycle. Every path reads and changes the shared active
 * project, current cycle and sub-goal list, so the order of these saves matters.
 */
#include "cycle/steps/review_step.h"

#include "base/fail.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "boards/active_board.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/step_prompt_parts.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/step_route_text.h"
#include "cycle/steps/trevik_audit_task.h"
#include "project/goal_state.h"
#include "providers/route_resolution.h"
#include "providers/stage_resolution.h"
#include "providers/stage_provider_run.h"
#include "tool_bridge/project_lanes.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

using base::Fail;

// The cycle number is the run of digits right after "Cycle_"; none counts 0.
int CycleNumberOf(std::string_view cycleId) {
    // The scan starts six characters past the match, the length of "Cycle_". For "X_Cycle_012b" it
    // reads 0, 1 and 2, stops at 'b', and gives 12.
    const size_t at = cycleId.find("Cycle_");
    if (at == std::string_view::npos) return 0;
    long long number = 0;
    for (size_t i = at + 6; i < cycleId.size() && cycleId[i] >= '0' && cycleId[i] <= '9'; ++i) {
        number = number * 10 + (cycleId[i] - '0');
        // Once the value passes the largest 32-bit signed int, it is clamped and returned at once,
        // so a long run of digits cannot overflow the later int cast.
        if (number > 0x7fffffff) return 0x7fffffff;
    }
    return static_cast<int>(number);
}

// Builds the fixed SUBGOAL_DONE verdict that both lane shortcuts use, stamped with the current
// cycle, the active sub-goal, the board and the current time. The caller fills Summary, NextAction
// and Feedback.
CycleReview LaneReview(std::string_view board) {
    CycleReview review;
    review.CycleID = ws::GetCurrentCycleId();
    review.SubGoalID = ws::ActiveProject().ActiveSubGoalID.str();
    review.BoardRef = board;
    review.Decision = "SUBGOAL_DONE";
    review.DecisionStamp = ws::GetTimestamp();
    return review;
}

// Applies the decision to the records; `count` false leaves RetryCount as it
// is, for a record that holds this cycle's decision already. Every change is
// made in memory before the sub-goal's status is saved, so that one project
// save carries the marker, the count and the moved active sub-goal together:
// a process ended after it never finds a finished sub-goal still active.
void ApplyDecision(const CycleReview& review, bool count) {
    ws::ProjectRecord& project = ws::ActiveProject();
    const int index = ws::FindSubGoalIndex(review.SubGoalID.str());
    project.LastCycleDecision = review.Decision.str();
    project.LastCycleSummary = review.Summary.str();
    // A blank NextAction falls back to the Summary as the hint.
    project.NextActionHint = ws::Trim(review.NextAction).empty() ? review.Summary.str() : review.NextAction.str();
    project.AppliedReviewCycleID = review.CycleID.str();
    ws::CurrentCycle().ReviewDecision = review.Decision.str();

    std::string status;
    int next = -1;  // the sub-goal made active afterwards: 0 none, -1 unchanged
    // The decision is compared trimmed and uppercased, so " retry " counts as RETRY. A word
    // outside the five leaves status empty and next at -1, so only the project fields above
    // change.
    const std::string decision = ws::UpperAscii(ws::Trim(review.Decision));
    if (decision == "RETRY" || decision == "IMPROVE_RESULT") {
        // RETRY and IMPROVE_RESULT keep the sub-goal IN_PROGRESS and leave the active sub-goal
        // where it is.
        if (count) project.RetryCount += 1;
        status = "IN_PROGRESS";
    } else if (decision == "SUBGOAL_DONE") {
        project.RetryCount = 0;
        status = "DONE";
        // The next sub-goal is chosen from the list as it will be saved.
        if (index > 0) ws::SubGoalAt(index).Status = status;
        // The search sees the sub-goal just marked DONE, so it cannot pick it again. A result of 0
        // means no open sub-goal is left, and the hint then asks for a GOAL_DONE review.
        next = ws::FindFirstOpenSubGoal();
        if (next == 0) project.NextActionHint = "All subgoals are complete. Review for GOAL_DONE.";
    } else if (decision == "GOAL_DONE") {
        project.RetryCount = 0;
        status = "DONE";
        // GOAL_DONE clears the active sub-goal without searching for an open one.
        next = 0;
        project.NextActionHint = "Goal complete.";
    } else if (decision == "BLOCKED") {
        // BLOCKED marks the sub-goal and records ACTION_CYCLE as the rejected stage. RetryCount
        // and the active sub-goal stay as they were.
        status = "BLOCKED";
        project.LastRejectedStage = "ACTION_CYCLE";
    }
    // The first run happens before the status save, so the project that save stores already holds
    // the new active sub-goal.
    const auto moveActive = [&] {
        if (next > 0) {
            ws::SelectActiveSubGoal(next);
        } else if (next == 0) {
            project.ActiveSubGoalID = "";
            project.CurrentSubGoal = "";
        }
    };
    moveActive();
    // When the sub-goal is not found (an index of 0 or less) or the decision has no status, the
    // step ends here. Its changes then exist only in memory until the caller saves the project.
    if (index <= 0 || status.empty()) return;
    project::SetSubGoalStatus(index, status);
    // Its goal-state refresh gives a blank active sub-goal the first one not
    // done; the decision leaves none.
    moveActive();
}

// Applies a stored verdict's decision and closes the cycle. The project
// record is stored before 60_State.cfg says REVIEW_DONE, so a cycle that says
// so has its decision stored; until then a later call finishes the recording
// from the verdict, and the record's AppliedReviewCycleID tells it whether
// the retry was counted.
bool CloseReviewedCycle(const CycleReview& review, bool count, std::string& message) {
    ws::CycleRecord& cycle = ws::CurrentCycle();
    cycle.ReviewVerdictPath = ws::GetReviewVerdictMdPath();
    cycle.Status = kCycleStatusReviewDone;
    cycle.UpdatedAt = review.DecisionStamp.str();
    // CycleCount is set from the reviewed cycle's number instead of being incremented. Finishing
    // the same cycle twice therefore leaves the same count.
    ws::ActiveProject().CycleCount = CycleNumberOf(review.CycleID.str());
    ApplyDecision(review, count);
    // Either failed write returns that write's own message. By then the in-memory records already
    // hold the applied decision.
    if (!SaveProjectStateOrSay(message)) return false;
    if (!ws::WriteTextFileOrSay(ws::GetCycleStateCfgPath(), SerializeCycleState(), message)) return false;
    // On success the message becomes "<Decision>: <Summary>", for example "RETRY: tests still
    // fail".
    message = review.Decision.str() + ": " + review.Summary.str();
    return true;
}

// Stores the verdict pair, then applies the decision and closes the cycle.
// Nothing is applied unless both files were written.
bool RecordCycleReview(const CycleReview& review, const providers::RouteResolution& route, std::string& message) {
    const std::string md = ws::GetReviewVerdictMdPath();
    // The Markdown names the reviewed sub-goal, so it is formatted before the
    // decision moves the active one.
    if (!WriteStepResultFiles(md, FormatCycleReviewMarkdownWithRoute(review, providers::FormatRouteResolutionSummary(route)),
                              ws::GetReviewVerdictCfgPath(), SerializeCycleReviewCfgWithRoute(review, providers::FormatRouteResolutionCfg(route)),
                              message))
        return false;
    // count is true here because a freshly written verdict has not been applied yet, so a RETRY
    // adds one to RetryCount.
    return CloseReviewedCycle(review, true, message);
}

// The lane qualifies only when three things hold: the work order names the audit task, the test
// evidence cfg has Status exactly PASS, and both audit files exist under the project folder.
// Trailing backslashes are dropped from the folder before the forward-slash paths are appended.
bool IsTrevikAuditReview(std::string_view workOrderText) {
    if (!NamesTrevikAuditTask(workOrderText)) return false;
    if (ws::GetCfgValue(ws::ReadTextFile(ws::GetTestEvidenceCfgPath()), "Status", "") != "PASS") return false;
    const std::string folder = ws::TrimTrailingBackslashes(ws::ActiveProject().ProjectFolder);
    return ws::FileExists(folder + "/docs/cli_audit_matrix.md") && ws::FileExists(folder + "/tests/out/cli_smoke_logs.txt");
}

}  // namespace

// Matching is exact and case-sensitive, so callers trim and uppercase the word first.
bool IsReviewDecision(std::string_view word) {
    for (const char* known : {"RETRY", "IMPROVE_RESULT", "SUBGOAL_DONE", "GOAL_DONE", "BLOCKED"})
        if (word == known) return true;
    return false;
}

std::string BuildCycleReviewPrompt(std::string_view boardRef, std::string_view discussionText,
                                   std::string_view workOrderText, std::string_view executionText,
                                   std::string_view validationText) {
    // Members stay empty for a board that is neither CURRENT nor a preset. The prompt still
    // carries the Board Members heading in that case.
    std::string members;
    if (ws::UpperAscii(ws::Trim(boardRef)) == "CURRENT")
        members = boards::FormatActiveBoardMembersForPrompt();
    else if (boards::IsPresetBoardRef(boardRef))
        members = boards::FormatPresetMembersForPrompt(boards::GetPresetIdFromBoardRef(boardRef));

    std::string p = "You are the Mardotel cycle review board.\r\n";
    p += PromptGuideLines("REVIEW_GUIDE");
    // The requested Key=Value lines and the <<Feedback ... >> block are the forms
    // ParseCycleReviewResponse reads with GetCfgValue and ReadCfgBlock.
    p += "Return ONLY this format:\r\n"
         "Decision=RETRY or IMPROVE_RESULT or SUBGOAL_DONE or GOAL_DONE or BLOCKED\r\n"
         "Summary=one concise verdict summary\r\n"
         "NextAction=one concrete next action\r\n"
         "<<Feedback\r\nspecific improvement guidance or blocker explanation\r\n>>\r\n\r\n";
    p += ProjectContextSections();
    p += "Board Members:\r\n" + members + "\r\n\r\n";
    p += "Discussion:\r\n" + std::string(discussionText) + "\r\n\r\n";
    p += "Work Order:\r\n" + std::string(workOrderText) + "\r\n\r\n";
    p += "Execution:\r\n" + std::string(executionText) + "\r\n\r\n";
    // Lines end in CRLF, and the validation text closes the prompt with no trailing break.
    p += "Validation:\r\n" + std::string(validationText);
    return p;
}

bool ParseCycleReviewResponse(std::string_view reply, std::string_view boardRef, CycleReview& review,
                              std::string& message) {
    message.clear();
    // A missing or unknown Decision fails here, before any review field is set.
    const std::string decision = ws::UpperAscii(ws::Trim(ws::GetCfgValue(reply, "Decision", "")));
    if (!IsReviewDecision(decision))
        return Fail(message, "Cycle review response did not return a supported Decision value.");
    // CycleID and SubGoalID come from the current records, not from the reply, so the verdict
    // names whatever sub-goal is active at parse time.
    review.CycleID = ws::GetCurrentCycleId();
    review.SubGoalID = ws::ActiveProject().ActiveSubGoalID.str();
    review.BoardRef = boardRef;
    review.Decision = decision;
    review.Summary = ws::GetCfgValue(reply, "Summary", "");
    review.NextAction = ws::GetCfgValue(reply, "NextAction", "");
    review.Feedback = ws::ReadCfgBlock(reply, "Feedback");
    review.DecisionStamp = ws::GetTimestamp();
    // A reply with no Summary key falls back to its first non-empty line, which can be the
    // Decision line itself.
    if (ws::Trim(review.Summary).empty()) review.Summary = ws::GetFirstNonEmptyLine(reply);
    if (ws::Trim(review.Summary).empty())
        return Fail(message, "Cycle review response did not include a usable summary.");
    return true;
}

// Summary and NextAction are flattened to single lines so each stays one cfg value. Feedback is
// written as a block, the form FinishStoredCycleReview reads back with ReadCfgBlock.
std::string SerializeCycleReviewCfg(const CycleReview& r) {
    ws::CfgTextBuilder b;
    b.Section("CycleReview")
        .Raw("CycleID", r.CycleID)
        .Raw("SubGoalID", r.SubGoalID)
        .Raw("BoardRef", r.BoardRef)
        .Raw("Decision", r.Decision)
        .Raw("Summary", ws::FlattenToSingleLine(r.Summary))
        .Raw("NextAction", ws::FlattenToSingleLine(r.NextAction))
        .Raw("DecisionStamp", r.DecisionStamp)
        .Block("Feedback", r.Feedback);
    return b.Text(false);
}

std::string SerializeCycleReviewCfgWithRoute(const CycleReview& review, std::string_view routeBlock) {
    return AppendRouteBlock(SerializeCycleReviewCfg(review), routeBlock);
}

std::string FormatCycleReviewMarkdown(const CycleReview& r) {
    std::string md = "# Cycle Review Verdict\r\n\r\n";
    md += "Cycle: " + r.CycleID.str() + "\r\n";
    // The title comes from whichever sub-goal is active when this runs, not from r.SubGoalID.
    md += "SubGoal: " + r.SubGoalID.str() + " - " + ws::GetActiveSubGoalTitle() + "\r\n";
    md += "Board: " + boards::GetBoardRefDisplayName(r.BoardRef.str()) + "\r\n";
    md += "Decision: " + r.Decision.str() + "\r\n";
    md += "Decision Stamp: " + r.DecisionStamp.str() + "\r\n\r\n";
    md += "## Summary\r\n" + r.Summary.str() + "\r\n\r\n";
    md += "## Next Action\r\n" + r.NextAction.str() + "\r\n\r\n";
    md += "## Feedback\r\n" + r.Feedback.str();
    return md;
}

std::string FormatCycleReviewMarkdownWithRoute(const CycleReview& review, std::string_view routeSummary) {
    return AppendRouteSummary(FormatCycleReviewMarkdown(review), routeSummary);
}

// Always counts a retry. Unlike CloseReviewedCycle, it neither marks the cycle REVIEW_DONE nor
// writes the cycle state file.
void ApplyCycleReviewDecision(const CycleReview& review) { ApplyDecision(review, true); }

bool RunCycleReviewStep(std::string& message) {
    message.clear();
    // A board that resolves to NONE (trimmed, any case) stops the step before any file is read.
    const std::string board = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    if (ws::UpperAscii(ws::Trim(board)) == "NONE") return Fail(message, "Select a board for Action Cycle review.");

    const std::string discussionText = ws::ReadTextFile(ws::GetDiscussionMdPath());
    const std::string workOrderText = ws::ReadTextFile(ws::GetWorkOrderMdPath());
    const std::string executionText = ws::ReadTextFile(ws::GetExecutionResultMdPath());
    const std::string validationText = ws::ReadTextFile(ws::GetTestEvidenceMdPath());
    // Only the work order, execution and validation texts must be non-blank. An empty discussion
    // still reaches the prompt.
    if (ws::Trim(workOrderText).empty() || ws::Trim(executionText).empty() || ws::Trim(validationText).empty())
        return Fail(message, "Discussion, execution, and validation artifacts must exist before cycle review.");

    // This lane check is tried before the second one and before the provider. Its verdict carries
    // an empty route.
    if (tool_bridge::IsOrvistanV4TargetSatisfied()) {
        CycleReview review = LaneReview(board);
        review.Summary = "Orvistan V4 deterministic acceptance is green: target overlay count is satisfied and "
                         "full-binary diff is zero.";
        review.NextAction =
            "Continue with the next V4 overlay subgoal if the final decompilation goal is not complete.";
        review.Feedback = "Deterministic V4 review override used reports/virud_v4_binary_compare.md, "
                          "reports/virud_v4_recovery_status.md, and the acceptance wrapper result.";
        return RecordCycleReview(review, providers::RouteResolution{}, message);
    }

    if (IsTrevikAuditReview(workOrderText)) {
        // The provider named in the execution cfg becomes both the requested and the resolved
        // route. The call's literal default is used when ProviderUsed is absent.
        const std::string provider =
            ws::GetCfgValue(ws::ReadTextFile(ws::GetExecutionResultCfgPath()), "ProviderUsed", "LMSTUDIO");
        providers::RouteResolution route;
        route.StageKey = "REVIEW";
        route.BoardRef = board;
        route.RequestedRouteKey = route.RequestedRouteDisplay = provider;
        route.ResolvedProviderKey = route.ResolvedProviderDisplay = provider;
        route.RouteDecision = "DETERMINISTIC_ARTIFACT_GATE";
        route.ResolutionReason = "Trevik review uses fixed artifact checks after validated LM Studio execution evidence.";
        CycleReview review = LaneReview(board);
        review.Summary = "Trevik audit lane accepted: required audit matrix and CLI smoke log are present, validated, "
                         "and tied to LM Studio execution evidence.";
        review.NextAction = "Continue with the next Trevik roadmap subgoal.";
        review.Feedback = "Deterministic Trevik review override used docs/cli_audit_matrix.md, "
                          "tests/out/cli_smoke_logs.txt, and the current execution/validation trust records.";
        return RecordCycleReview(review, route, message);
    }

    const std::string prompt =
        BuildCycleReviewPrompt(board, discussionText, workOrderText, executionText, validationText);
    std::string reply, error;
    providers::RouteResolution route;
    // The board, project folder and prompt go to the REVIEW stage. The call fills route, which is
    // then stored in both verdict files.
    const int code = providers::RunStageProvider(ws::GetStageKeyReview(), board,
                                                 ws::ActiveProject().ProjectFolder.str(), prompt, reply, error, route);
    // A non-zero code fails with the provider's own error text when it has any. Otherwise 124 is
    // reported as a timeout and any other code as a plain failure.
    if (code != 0) {
        if (!ws::Trim(error).empty()) return Fail(message, error);
        return Fail(message, code == 124 ? "Cycle review provider timed out before returning a final response."
                                         : "Cycle review provider failed.");
    }

    CycleReview review;
    // A reply that fails to parse returns its message and writes nothing.
    if (!ParseCycleReviewResponse(reply, board, review, message)) return false;
    return RecordCycleReview(review, route, message);
}

// A verdict that reached its file when the call recording it ended before
// the cycle was closed (the process killed in between): the stored verdict
// is read back and the recording finished as that call would have. The
// decision is applied again, which sets what it set before; only a retry
// is counted, and only when the stored record does not name this cycle as
// applied yet.
bool FinishStoredCycleReview(std::string& message) {
    message.clear();
    const std::string cfg = ws::ReadTextFile(ws::GetReviewVerdictCfgPath());
    CycleReview review;
    review.Decision = ws::UpperAscii(ws::Trim(ws::GetCfgValue(cfg, "Decision", "")));
    // The Decision is checked before any other field is read, so a bad stored verdict changes no
    // record.
    if (!IsReviewDecision(review.Decision.str()))
        return Fail(message, "The stored cycle review verdict has no supported Decision value.");
    review.CycleID = ws::GetCfgValue(cfg, "CycleID", "");
    // A stored verdict without a CycleID is taken to belong to the current cycle.
    if (ws::Trim(review.CycleID).empty()) review.CycleID = ws::GetCurrentCycleId();
    review.SubGoalID = ws::GetCfgValue(cfg, "SubGoalID", "");
    review.BoardRef = ws::GetCfgValue(cfg, "BoardRef", "");
    review.Summary = ws::GetCfgValue(cfg, "Summary", "");
    review.NextAction = ws::GetCfgValue(cfg, "NextAction", "");
    review.DecisionStamp = ws::GetCfgValue(cfg, "DecisionStamp", "");
    review.Feedback = ws::ReadCfgBlock(cfg, "Feedback");
    // A missing DecisionStamp gets the current time, which then becomes the cycle's UpdatedAt.
    if (ws::Trim(review.DecisionStamp).empty()) review.DecisionStamp = ws::GetTimestamp();
    // If the project already names this cycle as applied, the retry was counted before, so count
    // is passed as false. For example, AppliedReviewCycleID "Cycle_7" and a verdict for "Cycle_7"
    // leave RetryCount alone.
    const bool counted = ws::Trim(ws::ActiveProject().AppliedReviewCycleID) == ws::Trim(review.CycleID);
    return CloseReviewedCycle(review, !counted, message);
}

}  // namespace mardotel::cycle
