/*
 * Writes a whole cycle from fixed texts without asking any provider: discussion, work order,
 * execution, validation and review files, then applies the review decision and saves the state.
 * PrepareOfflineCycle gathers the cycle id, board settings, tasks, work order and artifact list
 * once, and each Write step builds its step's result from that. All of them hand their files to
 * one CycleFileWriter, which writes nothing after the first failure. The steps must run in file
 * order because validation reads the work order and execution Markdown already on disk. The cycle
 * record, project flags and decision change only after every file write succeeded; the cycle state
 * file and project state are saved last.
 */
#include "cli/offline_smoke_cycle.h"

#include <initializer_list>
#include <string_view>

#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "cli/cycle_discussion_files.h"
#include "cli/execution_header.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/review_step.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/validation_step.h"
#include "cycle/steps/work_order.h"
#include "workspace/cycle_record.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/run_context.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace ws = mardotel::workspace;

namespace {

constexpr const char kCrLf[] = "\r\n";
// One key fills the provider, provider used, model hint and route decision of both results,
// matching the literal written into the route blocks below.
constexpr const char kOffline[] = "OFFLINE_SMOKE";
constexpr const char kRouteSummary[] = "Offline smoke harness";

// The discussion's block has no RouteDecision or fallback lines, unlike StepRouteBlock; lines are
// CR LF separated with no trailing line end.
std::string DiscussionRouteBlock() {
    return "[RouteResolution]\r\nStageKey=DISCUSSION\r\nRequestedRouteKey=OFFLINE_SMOKE\r\n"
           "ResolvedProviderKey=OFFLINE_SMOKE\r\nResolutionReason=Offline smoke harness";
}

// Example: "EXECUTION" gives StageKey=EXECUTION with empty fallback and failure reasons; the
// callers pass EXECUTION, TESTING and REVIEW.
std::string StepRouteBlock(std::string_view stage) {
    return "[RouteResolution]\r\nStageKey=" + std::string(stage) +
           "\r\nRequestedRouteKey=OFFLINE_SMOKE\r\nResolvedProviderKey=OFFLINE_SMOKE\r\nRouteDecision=OFFLINE_SMOKE"
           "\r\nRouteFallbackReason=\r\nRouteFailedReason=\r\nResolutionReason=Offline smoke harness";
}

// The provider, health, synthetic and route values both results share.
void FillOfflineTrust(cycle::TrustHeader& header, std::string_view cycleId, std::string_view status,
                      std::string_view evidencePath) {
    header.CycleID = cycleId;
    header.Status = status;
    header.ProviderKey = kOffline;
    header.ProviderUsed = kOffline;
    header.ModelHint = kOffline;
    // The provider is reported healthy while the result is flagged as synthetic, since no provider
    // answered.
    header.ProviderHealthy = 1;
    header.IsSynthetic = 1;
    header.RouteDecision = kOffline;
    header.RouteFallbackReason = "";
    // Each caller passes its own step's cfg path as the evidence path.
    header.EvidencePath = evidencePath;
    header.DurationMs = 0;
}

// Writes the cycle's files in order; the first failed write is kept as the
// message and nothing is written after it. Result pairs go Markdown first,
// like the cycle steps write them: a cfg never stands without its twin.
class CycleFileWriter {
public:
    void Write(const std::string& path, std::string_view text) {
        // Once ok_ is false every later call is a no-op, so message_ keeps the first failure's
        // text.
        if (ok_) ok_ = ws::WriteTextFileOrSay(path, text, message_);
    }
    void WritePair(const std::string& mdPath, std::string_view mdText, const std::string& cfgPath,
                   std::string_view cfgText) {
        if (ok_) ok_ = cycle::WriteStepResultFiles(mdPath, mdText, cfgPath, cfgText, message_);
    }
    void WriteDiscussion(const CycleDiscussionTexts& texts, const cycle::WorkOrder& order) {
        // The discussion files go into the current cycle folder and are given the work order with
        // them.
        if (ok_) ok_ = WriteCycleDiscussionFiles(ws::GetCurrentCycleFolder(), texts, order, message_);
    }
    // False with the failure as message once a write failed.
    bool Succeeded(std::string& message) const {
        // On success the caller's message is left as it was.
        if (!ok_) message = message_;
        return ok_;
    }

private:
    bool ok_ = true;
    std::string message_;
};

// One evidence file of a step: the result field that names it, its name in
// the step's evidence folder and its text.
struct EvidenceFile {
    // Points into the result being filled, which must outlive the WriteEvidenceFiles call.
    ws::FixedText<512>* field;
    const char* name;
    std::string text;
};

void WriteEvidenceFiles(CycleFileWriter& out, const std::string& folder, std::initializer_list<EvidenceFile> files) {
    for (const EvidenceFile& file : files) {
        *file.field = folder + "/" + file.name;
        out.Write(file.field->str(), file.text);
    }
}

// What every file of the cycle is built from.
struct OfflineCycle {
    std::string cycleId;
    // Read once from the resolved board and shared by the discussion, work order, review and cycle
    // record.
    std::string board, mode, policy;
    int rounds = 0;
    std::string summary;
    std::string tasks;
    cycle::WorkOrder order;
    // The five Markdown files, one line each.
    std::string artifacts;
};

// Must run after the cycle is started, since the cycle id and every path getter refer to the
// current cycle.
OfflineCycle PrepareOfflineCycle() {
    OfflineCycle c;
    c.cycleId = ws::GetCurrentCycleId();
    c.board = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    // The action-cycle stage's board is used; a reference of NONE (any case, spaces trimmed) falls
    // back to the current board.
    if (ws::UpperAscii(ws::Trim(c.board)) == "NONE") c.board = boards::GetBoardRefCurrent();
    // Fills mode, policy and round limit by reference from the board's discussion settings.
    boards::GetBoardDiscussionSettings(c.board, c.mode, c.policy, c.rounds);
    c.summary = "Offline smoke cycle for " + ws::GetActiveSubGoalTitle() + ".";
    c.tasks =
        "- Verify the generated goal and elaboration artifacts\r\n"
        "- Emit deterministic execution, validation, and review artifacts\r\n"
        "- Confirm the retry/advance contract stays machine-readable";

    cycle::WorkOrder& order = c.order;
    order.CycleID = c.cycleId;
    // The sub-goal id is read from the active project, so it is the sub-goal the cycle was started
    // for.
    order.SubGoalID = ws::ActiveProject().ActiveSubGoalID;
    order.BoardRef = c.board;
    order.DiscussionMode = c.mode;
    order.Objective = "Complete the active offline smoke subgoal.";
    order.Tasks = c.tasks;
    order.Constraints = "- Stay inside the active project folder\r\n- Keep the smoke output deterministic";
    order.ExpectedOutputs = "- Structured cycle artifacts under 40_Cycles\r\n- Execution and validation records";
    order.EvidenceRequired = "- Saved cfg and markdown artifacts\r\n- CLI status log entry";
    order.TestsRequired = "- Offline smoke artifacts are all present";
    order.ExecutorHint = "Use the offline smoke harness writer.";
    order.ReturnWith = "Execution, validation, and review artifacts.";

    // The five paths joined by CR LF with nothing before the first or after the last; the same
    // list serves as execution's produced artifacts and validation's evidence paths.
    for (const std::string& path : {ws::GetDiscussionMdPath(), ws::GetWorkOrderMdPath(), ws::GetExecutionResultMdPath(),
                                    ws::GetTestEvidenceMdPath(), ws::GetReviewVerdictMdPath()})
        c.artifacts += (c.artifacts.empty() ? "" : kCrLf) + path;
    return c;
}

void WriteOfflineDiscussion(CycleFileWriter& out, const OfflineCycle& c) {
    const std::string transcript =
        "Architect: Focus on the active subgoal and the approved dossier.\r\n"
        "QA Reviewer: Capture evidence and validation artifacts.\r\n"
        "Moderator: Produce one deterministic work order for the smoke harness.";
    CycleDiscussionTexts texts;
    texts.CycleId = c.cycleId;
    texts.BoardRef = c.board;
    texts.DiscussionMode = c.mode;
    texts.DecisionPolicy = c.policy;
    texts.MaxRounds = c.rounds;
    texts.Summary = c.summary;
    texts.Transcript = transcript;
    // No provider answered, so the fixed transcript doubles as the raw response.
    texts.RawResponse = transcript;
    texts.TaskText = c.tasks;
    texts.RouteBlock = DiscussionRouteBlock();
    texts.RouteSummary = kRouteSummary;
    out.WriteDiscussion(texts, c.order);
}

void WriteOfflineExecution(CycleFileWriter& out, const OfflineCycle& c) {
    cycle::ExecutionResult execution;
    FillOfflineTrust(execution, c.cycleId, "SUCCESS", ws::GetExecutionResultCfgPath());
    execution.WorkDir = ws::ActiveProject().ProjectFolder;
    execution.Objective = c.order.Objective;
    execution.FinalSummary = "Offline smoke execution completed.";
    execution.UpdatedAt = ws::GetTimestamp();
    cycle::ExecutionTexts texts;
    texts.Commands = "Offline smoke: no external commands executed.";
    texts.FileChanges = "Mardotel project artifacts were written for the smoke cycle only.";
    texts.Artifacts = c.artifacts;
    texts.Errors = "None";

    // Evidence files are written into the execution evidence folder before the result pair, and
    // their paths land in the result fields first, so the Markdown and cfg below name them.
    WriteEvidenceFiles(out, ws::GetCycleExecutionEvidenceFolder(),
                       {{&execution.RequestPath, "request.md", cycle::BuildExecutionPrompt(c.order, c.summary)},
                        {&execution.ResultPath, "response.md",
                         "Status=SUCCESS\r\nSummary=Offline smoke execution completed."},
                        {&execution.CommandLogPath, "commands.md", texts.Commands},
                        {&execution.FileChangePath, "file_changes.md", texts.FileChanges},
                        {&execution.ProducedArtifactPath, "produced_artifacts.md", c.artifacts},
                        {&execution.ErrorPath, "errors.md", texts.Errors}});
    // Markdown and cfg are written together; the Markdown carries the route summary, the cfg the
    // EXECUTION route block.
    out.WritePair(ws::GetExecutionResultMdPath(),
                  cycle::FormatExecutionResultMarkdownWithRoute(execution, texts, kRouteSummary),
                  ws::GetExecutionResultCfgPath(),
                  cycle::SerializeExecutionResultCfgWithRoute(execution, texts, StepRouteBlock("EXECUTION")));
}

void WriteOfflineValidation(CycleFileWriter& out, const OfflineCycle& c) {
    cycle::ValidationResult validation;
    FillOfflineTrust(validation, c.cycleId, "PASS", ws::GetTestEvidenceCfgPath());
    validation.Summary = "Offline smoke validation approved the generated artifacts.";
    // Full confidence, kept as text in the result.
    validation.Confidence = "1.00";
    validation.UpdatedAt = ws::GetTimestamp();
    cycle::ValidationTexts texts;
    texts.Assertions = "- Discussion artifact exists\r\n- Work order artifact exists\r\n- Execution artifact exists";
    texts.EvidencePaths = c.artifacts;
    texts.FailedChecks = "None";

    // The validation prompt is built from the files as written, as a
    // provider's validation reads them.
    const std::string prompt = cycle::BuildValidationPrompt(ws::ReadTextFile(ws::GetWorkOrderMdPath()),
                                                            ws::ReadTextFile(ws::GetExecutionResultMdPath()));
    // Same scheme as execution in the validation evidence folder; when an earlier write failed the
    // prompt is still built but these writes are skipped.
    WriteEvidenceFiles(out, ws::GetCycleValidationEvidenceFolder(),
                       {{&validation.TestRequestPath, "test_request.md", prompt},
                        {&validation.TestResultPath, "test_response.md",
                         "Status=PASS\r\nSummary=Offline smoke validation approved the generated artifacts."},
                        {&validation.AssertionPath, "assertions.md", texts.Assertions},
                        {&validation.EvidenceIndexPath, "evidence_paths.md", c.artifacts},
                        {&validation.FailedCheckPath, "failed_checks.md", texts.FailedChecks}});
    // The cfg carries the TESTING route block, so the route names the stage as TESTING rather than
    // validation.
    out.WritePair(ws::GetTestEvidenceMdPath(),
                  cycle::FormatValidationResultMarkdownWithRoute(validation, texts, kRouteSummary),
                  ws::GetTestEvidenceCfgPath(),
                  cycle::SerializeValidationResultCfgWithRoute(validation, texts, StepRouteBlock("TESTING")));
}

cycle::CycleReview WriteOfflineReview(CycleFileWriter& out, const OfflineCycle& c) {
    cycle::CycleReview review;
    review.CycleID = c.cycleId;
    review.SubGoalID = c.order.SubGoalID;
    review.BoardRef = c.board;
    // Every offline review decides SUBGOAL_DONE; this is the decision applied to the project
    // later.
    review.Decision = "SUBGOAL_DONE";
    review.Summary = "Offline smoke review approved the active subgoal.";
    review.Feedback = "Offline smoke produced the full artifact chain without external providers.";
    review.NextAction = "Advance to the next open subgoal or conclude the smoke run.";
    review.DecisionStamp = ws::GetTimestamp();
    out.WritePair(ws::GetReviewVerdictMdPath(), cycle::FormatCycleReviewMarkdownWithRoute(review, kRouteSummary),
                  ws::GetReviewVerdictCfgPath(),
                  cycle::SerializeCycleReviewCfgWithRoute(review, StepRouteBlock("REVIEW")));
    // Returned so the caller can copy the decision into the cycle record and apply it after
    // checking that all writes succeeded.
    return review;
}

}  // namespace

bool WriteOfflineSmokeCycle(std::string& message) {
    message.clear();
    // Checked before a cycle is started, so a refused run changes no record and writes no file.
    if (ws::Overrides().RequireLive) {
        message = "--require-live is active: offline smoke cycles are not allowed.";
        return false;
    }
    if (!ws::IsProjectLoaded()) {
        message = "Load or create a project first.";
        return false;
    }
    // Starts the new cycle for the sub-goal; its failure message passes through unchanged.
    if (!StartCliCycleForSubGoal(message)) return false;
    // The evidence folders are made up front; a folder that cannot be made shows up as a failed
    // write below.
    ws::EnsureFolder(ws::GetCycleExecutionEvidenceFolder());
    ws::EnsureFolder(ws::GetCycleValidationEvidenceFolder());

    // Prepared only after the cycle starts, so the id and paths belong to the new cycle.
    const OfflineCycle c = PrepareOfflineCycle();
    CycleFileWriter out;
    // Order matters: validation reads the work order and execution Markdown that the two calls
    // before it wrote.
    WriteOfflineDiscussion(out, c);
    WriteOfflineExecution(out, c);
    WriteOfflineValidation(out, c);
    const cycle::CycleReview review = WriteOfflineReview(out, c);
    // A failed write ends the run here, before the record, project flags or decision change; the
    // files already written remain.
    if (!out.Succeeded(message)) return false;

    // The record points at the four Markdown results and is marked review done with the review's
    // decision.
    ws::CycleRecord& record = ws::CurrentCycle();
    record.CycleID = c.cycleId;
    record.SubGoalID = c.order.SubGoalID;
    record.BoardRef = c.board;
    record.DiscussionMode = c.mode;
    record.WorkOrderPath = ws::GetWorkOrderMdPath();
    record.ExecutionResultPath = ws::GetExecutionResultMdPath();
    record.ValidationResultPath = ws::GetTestEvidenceMdPath();
    record.ReviewVerdictPath = ws::GetReviewVerdictMdPath();
    record.ReviewDecision = review.Decision;
    record.Status = cycle::kCycleStatusReviewDone;
    record.UpdatedAt = ws::GetTimestamp();
    ws::ProjectRecord& project = ws::ActiveProject();
    // Both readiness flags are set, as the offline cycle produced execution and validation
    // results.
    project.ExecutionReady = 1;
    project.ValidationReady = 1;

    // Applied after the record is filled and before the cycle state is serialized, so the saved
    // state is taken after the decision.
    cycle::ApplyCycleReviewDecision(review);

    // The same writer is reused; all earlier writes succeeded, so only this write can fail it now.
    out.Write(ws::GetCycleStateCfgPath(), cycle::SerializeCycleState());
    if (!out.Succeeded(message)) return false;
    if (!ws::SaveProjectState()) {
        message = "Could not write " + ws::GetActiveStateCfgPath() + ".";
        return false;
    }
    // Example result: the execution header, CR LF, then "Offline smoke cycle written for" and the
    // cycle id.
    message = BuildExecutionHeaderText(ws::GetExecutionResultCfgPath()) + kCrLf + "Offline smoke cycle written for " +
              c.cycleId + ".";
    return true;
}

}  // namespace mardotel::cli
