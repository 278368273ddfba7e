#include "cli/offline_smoke_cycle.h"

#include <initializer_list>
#include <string_view>

#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "cli/execution_header.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/discussion_step.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/review_step.h"
#include "cycle/steps/validation_step.h"
#include "cycle/steps/work_order.h"
#include "project/goal_state.h"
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
constexpr const char kOffline[] = "OFFLINE_SMOKE";
constexpr const char kRouteSummary[] = "Offline smoke harness";

std::string DiscussionRouteBlock() {
    return "[RouteResolution]\r\nStageKey=DISCUSSION\r\nRequestedRouteKey=OFFLINE_SMOKE\r\n"
           "ResolvedProviderKey=OFFLINE_SMOKE\r\nResolutionReason=Offline smoke harness";
}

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
    header.ProviderHealthy = 1;
    header.IsSynthetic = 1;
    header.RouteDecision = kOffline;
    header.RouteFallbackReason = "";
    header.EvidencePath = evidencePath;
    header.DurationMs = 0;
}

// Writes files in order and remembers the first that could not be written;
// after a failure nothing more is written.
class CycleFileWriter {
public:
    bool Write(const std::string& path, std::string_view text) {
        if (!failedPath_.empty()) return false;
        if (ws::WriteTextFile(path, text)) return true;
        failedPath_ = path;
        return false;
    }
    bool Failed(std::string& message) const {
        if (failedPath_.empty()) return false;
        message = "Could not write " + failedPath_ + ".";
        return true;
    }

private:
    std::string failedPath_;
};

// One evidence file of a step: the result field that names it, its name in
// the step's evidence folder and its text.
struct EvidenceFile {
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

// The sub-goal named active, else the first open one; 0 when none.
int PickSubGoal() {
    const std::string active = ws::Trim(ws::ActiveProject().ActiveSubGoalID);
    const int named = active.empty() ? 0 : ws::FindSubGoalIndex(active);
    return named > 0 ? named : ws::FindFirstOpenSubGoal();
}

}  // namespace

bool WriteOfflineSmokeCycle(std::string& message) {
    message.clear();
    if (ws::Overrides().RequireLive) {
        message = "--require-live is active: offline smoke cycles are not allowed.";
        return false;
    }
    if (!ws::IsProjectLoaded()) {
        message = "Load or create a project first.";
        return false;
    }
    const int subGoal = PickSubGoal();
    if (subGoal == 0) {
        message = "No open subgoal is available.";
        return false;
    }

    ws::SelectActiveSubGoal(subGoal);
    project::SetSubGoalStatus(subGoal, "IN_PROGRESS");
    if (!ws::StartNewCycle(message)) return false;
    ws::ProjectRecord& project = ws::ActiveProject();
    const std::string cycleId = ws::GetCurrentCycleId();
    const std::string discussionFolder = ws::GetBoardDiscussionFolder();
    const std::string executionFolder = ws::GetCycleExecutionEvidenceFolder();
    const std::string evidenceFolder = ws::GetCycleValidationEvidenceFolder();
    for (const std::string& folder : {ws::GetCurrentCycleFolder(), discussionFolder, executionFolder, evidenceFolder})
        ws::EnsureFolder(folder);

    std::string board = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    if (ws::UpperAscii(ws::Trim(board)) == "NONE") board = boards::GetBoardRefCurrent();
    std::string mode, policy;
    int rounds = 0;
    boards::GetBoardDiscussionSettings(board, mode, policy, rounds);

    const std::string summary = "Offline smoke cycle for " + ws::GetActiveSubGoalTitle() + ".";
    const std::string tasks =
        "- Verify the generated goal and elaboration artifacts\r\n"
        "- Emit deterministic execution, validation, and review artifacts\r\n"
        "- Confirm the retry/advance contract stays machine-readable";
    const std::string transcript =
        "Architect: Focus on the active subgoal and the approved dossier.\r\n"
        "QA Reviewer: Capture evidence and validation artifacts.\r\n"
        "Moderator: Produce one deterministic work order for the smoke harness.";

    cycle::WorkOrder order;
    order.CycleID = cycleId;
    order.SubGoalID = project.ActiveSubGoalID;
    order.BoardRef = board;
    order.DiscussionMode = mode;
    order.Objective = "Complete the active offline smoke subgoal.";
    order.Tasks = tasks;
    order.Constraints = "- Stay inside the active project folder\r\n- Keep the smoke output deterministic";
    order.ExpectedOutputs = "- Structured cycle artifacts under 40_Cycles\r\n- Execution and validation records";
    order.EvidenceRequired = "- Saved cfg and markdown artifacts\r\n- CLI status log entry";
    order.TestsRequired = "- Offline smoke artifacts are all present";
    order.ExecutorHint = "Use the offline smoke harness writer.";
    order.ReturnWith = "Execution, validation, and review artifacts.";

    const std::string discussionMd = ws::GetDiscussionMdPath();
    const std::string workOrderMd = ws::GetWorkOrderMdPath();
    const std::string executionMd = ws::GetExecutionResultMdPath();
    const std::string executionCfg = ws::GetExecutionResultCfgPath();
    const std::string validationMd = ws::GetTestEvidenceMdPath();
    const std::string reviewMd = ws::GetReviewVerdictMdPath();
    const std::string artifacts = discussionMd + kCrLf + workOrderMd + kCrLf + executionMd + kCrLf + validationMd +
                                  kCrLf + reviewMd;

    CycleFileWriter out;
    out.Write(ws::GetDiscussionCfgPath(),
              cycle::SerializeBoardDiscussionCfgWithRoute(cycleId, board, mode, policy, rounds, summary, transcript,
                                                          transcript, DiscussionRouteBlock()));
    out.Write(discussionMd, cycle::FormatBoardDiscussionMarkdownWithRoute(cycleId, board, mode, policy, rounds,
                                                                          summary, transcript, order, tasks,
                                                                          kRouteSummary));
    out.Write(ws::GetWorkOrderCfgPath(),
              cycle::SerializeWorkOrderCfgWithRoute(order, summary, tasks, DiscussionRouteBlock()));
    out.Write(workOrderMd, cycle::FormatWorkOrderMarkdownWithRoute(order, summary, tasks, kRouteSummary));

    cycle::ExecutionResult execution;
    FillOfflineTrust(execution, cycleId, "SUCCESS", executionCfg);
    execution.WorkDir = project.ProjectFolder;
    execution.Objective = order.Objective;
    execution.FinalSummary = "Offline smoke execution completed.";
    execution.UpdatedAt = ws::GetTimestamp();
    cycle::ExecutionTexts executionTexts;
    executionTexts.Commands = "Offline smoke: no external commands executed.";
    executionTexts.FileChanges = "Mardotel project artifacts were written for the smoke cycle only.";
    executionTexts.Artifacts = artifacts;
    executionTexts.Errors = "None";

    WriteEvidenceFiles(out, executionFolder,
                       {{&execution.RequestPath, "request.md", cycle::BuildExecutionPrompt(order, summary)},
                        {&execution.ResultPath, "response.md",
                         "Status=SUCCESS\r\nSummary=Offline smoke execution completed."},
                        {&execution.CommandLogPath, "commands.md", executionTexts.Commands},
                        {&execution.FileChangePath, "file_changes.md", executionTexts.FileChanges},
                        {&execution.ProducedArtifactPath, "produced_artifacts.md", artifacts},
                        {&execution.ErrorPath, "errors.md", executionTexts.Errors}});
    out.Write(executionCfg,
              cycle::SerializeExecutionResultCfgWithRoute(execution, executionTexts, StepRouteBlock("EXECUTION")));
    out.Write(executionMd, cycle::FormatExecutionResultMarkdownWithRoute(execution, executionTexts, kRouteSummary));

    cycle::ValidationResult validation;
    FillOfflineTrust(validation, cycleId, "PASS", ws::GetTestEvidenceCfgPath());
    validation.Summary = "Offline smoke validation approved the generated artifacts.";
    validation.Confidence = "1.00";
    validation.UpdatedAt = ws::GetTimestamp();
    cycle::ValidationTexts validationTexts;
    validationTexts.Assertions =
        "- Discussion artifact exists\r\n- Work order artifact exists\r\n- Execution artifact exists";
    validationTexts.EvidencePaths = artifacts;
    validationTexts.FailedChecks = "None";

    // The validation prompt is built from the files as written, like a
    // provider's validation reads them.
    WriteEvidenceFiles(out, evidenceFolder,
                       {{&validation.TestRequestPath, "test_request.md",
                         cycle::BuildValidationPrompt(ws::ReadTextFile(workOrderMd), ws::ReadTextFile(executionMd))},
                        {&validation.TestResultPath, "test_response.md",
                         "Status=PASS\r\nSummary=Offline smoke validation approved the generated artifacts."},
                        {&validation.AssertionPath, "assertions.md", validationTexts.Assertions},
                        {&validation.EvidenceIndexPath, "evidence_paths.md", artifacts},
                        {&validation.FailedCheckPath, "failed_checks.md", validationTexts.FailedChecks}});
    out.Write(ws::GetTestEvidenceCfgPath(),
              cycle::SerializeValidationResultCfgWithRoute(validation, validationTexts, StepRouteBlock("TESTING")));
    out.Write(validationMd,
              cycle::FormatValidationResultMarkdownWithRoute(validation, validationTexts, kRouteSummary));

    cycle::CycleReview review;
    review.CycleID = cycleId;
    review.SubGoalID = project.ActiveSubGoalID;
    review.BoardRef = board;
    review.Decision = "SUBGOAL_DONE";
    review.Summary = "Offline smoke review approved the active subgoal.";
    review.Feedback = "Offline smoke produced the full artifact chain without external providers.";
    review.NextAction = "Advance to the next open subgoal or conclude the smoke run.";
    review.DecisionStamp = ws::GetTimestamp();
    out.Write(ws::GetReviewVerdictCfgPath(), cycle::SerializeCycleReviewCfgWithRoute(review, StepRouteBlock("REVIEW")));
    out.Write(reviewMd, cycle::FormatCycleReviewMarkdownWithRoute(review, kRouteSummary));
    if (out.Failed(message)) return false;

    ws::CycleRecord& record = ws::CurrentCycle();
    record.CycleID = cycleId;
    record.SubGoalID = project.ActiveSubGoalID;
    record.BoardRef = board;
    record.DiscussionMode = mode;
    record.WorkOrderPath = workOrderMd;
    record.ExecutionResultPath = executionMd;
    record.ValidationResultPath = validationMd;
    record.ReviewVerdictPath = reviewMd;
    record.ReviewDecision = review.Decision;
    record.Status = cycle::kCycleStatusReviewDone;
    record.UpdatedAt = ws::GetTimestamp();
    project.ExecutionReady = 1;
    project.ValidationReady = 1;
    project.CycleCount = static_cast<int>(ws::LeadingNumber(std::string_view(cycleId).substr(6)));

    cycle::ApplyCycleReviewDecision(review);

    if (!out.Write(ws::GetCycleStateCfgPath(), cycle::SerializeCycleState())) {
        out.Failed(message);
        return false;
    }
    if (!ws::SaveProjectState()) {
        message = "Could not write " + ws::GetActiveStateCfgPath() + ".";
        return false;
    }
    message = BuildExecutionHeaderText(executionCfg) + kCrLf + "Offline smoke cycle written for " + cycleId + ".";
    return true;
}

}  // namespace mardotel::cli
