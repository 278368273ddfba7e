/*
 * Runs the board discussion of an action cycle. It checks the project and picks the board,
 * resolves the DISCUSSION provider once, prepares the cycle folder, builds the prompt, asks the
 * provider and parses the reply into a work order. It then writes the six discussion files before
 * touching any record. RunBoardDiscussion drives that path through the anonymous-namespace
 * helpers, which share a DiscussionPlan settled up front and a DiscussionOutcome filled by the
 * call. The prompt, cfg and Markdown builders read the active project and board settings at call
 * time. RunCycleDiscussionStep wraps the discussion for the cycle record and then stores the cycle
 * progress.
 */
#include "cycle/steps/discussion_step.h"

#include <string>

#include "base/fail.h"
#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/discussion_context.h"
#include "cycle/steps/step_result_files.h"
#include "cycle/steps/step_route_text.h"
#include "providers/route_resolution.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/prompt_guides.h"
#include "workspace/provider_registry.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

using base::Fail;

// Resolved on every call, so a change to the stage routing takes effect at the next discussion.
std::string ActionCycleBoard() { return boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle()); }

// Shared header of the discussion Markdown. The sub-goal line comes from the active project rather
// than a parameter, and the rounds are clamped the same way as in the prompt and the cfg.
std::string DiscussionHeader(std::string_view title, std::string_view cycleId, std::string_view boardRef,
                             std::string_view mode, std::string_view policy, int maxRounds) {
    std::string md = std::string(title) + "\r\n\r\n";
    md += "Cycle: " + std::string(cycleId) + "\r\n";
    md += "SubGoal: " + ws::Trim(ws::ActiveProject().ActiveSubGoalID) + " - " + ws::GetActiveSubGoalTitle() + "\r\n";
    md += "Board: " + boards::GetBoardRefDisplayName(boardRef) + "\r\n";
    md += "Discussion Mode: " + ws::Trim(mode) + "\r\n";
    md += "Decision Policy: " + ws::Trim(policy) + "\r\n";
    md += "Max Rounds: " + std::to_string(boards::ClampMaxRounds(maxRounds)) + "\r\n\r\n";
    return md;
}

}  // namespace

// Any mode that does not normalize to ONE_SHOT or FREE_DEBATE, including an unknown one, gets the
// round-robin text. The round count appears only in the FREE_DEBATE text, and there it is clamped.
std::string DescribeDiscussionMode(std::string_view mode, int rounds) {
    const std::string normal = boards::NormalizeDiscussionMode(mode);
    if (normal == "ONE_SHOT") return "Produce one consolidated board answer without separate speaker turns.";
    if (normal == "FREE_DEBATE")
        return "Simulate a bounded debate among the enabled experts for up to " +
               std::to_string(boards::ClampMaxRounds(rounds)) + " rounds, then synthesize a final work order.";
    return "Simulate one round-robin pass where every enabled expert contributes exactly one turn, then "
           "synthesize a final work order.";
}

// Any policy other than UNANIMOUS or LEAD_REVIEWER reads as majority. For LEAD_REVIEWER a blank
// name becomes "the first enabled expert", so the sentence still names a tie-breaker.
std::string DescribeDecisionPolicy(std::string_view policy, std::string_view leadReviewerName) {
    const std::string normal = boards::NormalizeDecisionPolicy(policy);
    if (normal == "UNANIMOUS")
        return "Only include tasks and constraints the board can support unanimously; list unresolved "
               "disagreements inside Constraints.";
    if (normal == "LEAD_REVIEWER") {
        const std::string lead = ws::Trim(leadReviewerName);
        return "Use the lead reviewer " + (lead.empty() ? std::string("the first enabled expert") : lead) +
               " as the tie-breaker and final synthesizer.";
    }
    return "Use majority agreement across enabled experts when choosing priorities and required tasks.";
}

// Sections go in a fixed order: metadata, mode and policy texts, the optional guide, the reply
// format, the active sub-goal, the members, the project context and the optional acceptance block.
// The lead reviewer is looked up from boardRef here, so callers pass only the discussion settings.
std::string BuildBoardDiscussionPrompt(std::string_view cycleId, std::string_view boardRef,
                                       std::string_view discussionMode, std::string_view decisionPolicy,
                                       int maxRounds) {
    std::string p =
        "You are Mardotel's active expert board. Produce one machine-readable work order for the active "
        "subgoal.\r\n\r\n";
    p += "Board metadata:\r\n";
    p += "BoardRef=" + ws::Trim(boardRef) + "\r\n";
    p += "DiscussionMode=" + ws::Trim(discussionMode) + "\r\n";
    p += "DecisionPolicy=" + ws::Trim(decisionPolicy) + "\r\n";
    p += "MaxRounds=" + std::to_string(boards::ClampMaxRounds(maxRounds)) + "\r\n";
    p += "CycleID=" + std::string(cycleId) + "\r\n\r\n";
    p += DescribeDiscussionMode(discussionMode, maxRounds) + "\r\n";
    p += DescribeDecisionPolicy(decisionPolicy, boards::ResolveLeadReviewerName(boardRef)) + "\r\n\r\n";
    // A blank guide adds nothing, not even its blank line.
    const std::string guide = ws::GetActivePromptGuide("BOARD_WORKORDER_GUIDE");
    if (!ws::Trim(guide).empty()) p += guide + "\r\n\r\n";
    p += "Return ONLY this format:\r\n"
         "Summary=one concise sentence\r\n"
         "Objective=one concise objective sentence\r\n"
         "ExecutorHint=who or what kind of executor should do the work\r\n"
         "ReturnWith=what the executor must return with\r\n"
         "<<Tasks\r\n- concrete task items\r\n>>\r\n"
         "<<Constraints\r\nconstraints and caveats\r\n>>\r\n"
         "<<ExpectedOutputs\r\nexpected result artifacts\r\n>>\r\n"
         "<<EvidenceRequired\r\nevidence the executor must collect\r\n>>\r\n"
         "<<TestsRequired\r\ntests or checks to run\r\n>>\r\n"
         "<<DiscussionTranscript\r\nthe simulated board discussion transcript\r\n>>\r\n\r\n";
    p += "Active SubGoal:\r\n" + FormatActiveSubGoalForPrompt() + "\r\n\r\n";
    p += "Board Members:\r\n" + boards::FormatBoardMembersForPrompt(boardRef) + "\r\n";
    p += "Project Context:\r\n" + BuildProjectContextForPrompt();
    // The acceptance block is joined with a blank line only when it has text, so otherwise the
    // prompt ends directly on the project context.
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!ws::Trim(acceptance).empty()) p += "\r\n\r\n" + acceptance;
    return p;
}

// Summary is flattened to one line because it is stored as a single key, while the transcript and
// the raw reply keep their lines as blocks. SubGoalID and GeneratedAt are taken when the text is
// built, not passed in.
std::string SerializeBoardDiscussionCfg(std::string_view cycleId, std::string_view boardRef, std::string_view mode,
                                        std::string_view policy, int maxRounds, std::string_view summary,
                                        std::string_view transcript, std::string_view rawReply) {
    ws::CfgTextBuilder b;
    b.Section("BoardDiscussion")
        .Raw("CycleID", cycleId)
        .Raw("SubGoalID", ws::Trim(ws::ActiveProject().ActiveSubGoalID))
        .Raw("BoardRef", ws::Trim(boardRef))
        .Raw("DiscussionMode", ws::Trim(mode))
        .Raw("DecisionPolicy", ws::Trim(policy))
        .Int("MaxRounds", boards::ClampMaxRounds(maxRounds))
        .Raw("Summary", ws::FlattenToSingleLine(summary))
        .Raw("GeneratedAt", ws::GetTimestamp())
        .Block("DiscussionTranscript", transcript)
        .Block("RawResponse", rawReply);
    return b.Text(false);
}

std::string SerializeBoardDiscussionCfgWithRoute(std::string_view cycleId, std::string_view boardRef,
                                                 std::string_view mode, std::string_view policy, int maxRounds,
                                                 std::string_view summary, std::string_view transcript,
                                                 std::string_view rawReply, std::string_view routeBlock) {
    // The route text goes after the whole discussion record, so the record itself reads the same
    // with or without a route.
    return AppendRouteBlock(
        SerializeBoardDiscussionCfg(cycleId, boardRef, mode, policy, maxRounds, summary, transcript, rawReply),
        routeBlock);
}

std::string FormatBoardDiscussionMarkdown(std::string_view cycleId, std::string_view boardRef, std::string_view mode,
                                          std::string_view policy, int maxRounds, std::string_view summary,
                                          std::string_view transcript, const WorkOrder& order,
                                          std::string_view taskText) {
    std::string md = DiscussionHeader("# Board Discussion", cycleId, boardRef, mode, policy, maxRounds);
    md += "## Summary\r\n" + std::string(summary) + "\r\n\r\n";
    md += "## Discussion Transcript\r\n" + std::string(transcript) + "\r\n\r\n";
    // The objective comes from the parsed order and the task list from the parser's task text. The
    // summary and transcript are written exactly as given.
    md += "## Resulting Objective\r\n" + order.Objective.str() + "\r\n\r\n";
    md += "## Resulting Tasks\r\n" + std::string(taskText);
    return md;
}

std::string FormatBoardDiscussionMarkdownWithRoute(std::string_view cycleId, std::string_view boardRef,
                                                   std::string_view mode, std::string_view policy, int maxRounds,
                                                   std::string_view summary, std::string_view transcript,
                                                   const WorkOrder& order, std::string_view taskText,
                                                   std::string_view routeSummary) {
    return AppendRouteSummary(FormatBoardDiscussionMarkdown(cycleId, boardRef, mode, policy, maxRounds, summary,
                                                            transcript, order, taskText),
                              routeSummary);
}

namespace {

// What the discussion settles before it asks the board: the board, its
// provider's route (resolved once, then handed to the run), the cycle folder's
// files and the cycle's identifier.
struct DiscussionPlan {
    std::string Board;
    int ProviderIndex = 0;
    providers::RouteResolution Route;
    ws::CycleFolderPaths Paths;
    std::string CycleId;
};

// The board named, or for none and "DEFAULT" the board routed to the
// ACTION_CYCLE stage; "NONE" and a board without enabled members fail.
// Reads the active project and the board routing.
bool ChooseDiscussionBoard(std::string_view boardRef, std::string& board, std::string& message) {
    // The checks run in this order, and the first failure sets the message: no project folder, no
    // active sub-goal, a NONE board, then a board with no enabled members.
    const ws::ProjectRecord& project = ws::ActiveProject();
    if (ws::Trim(project.ProjectFolder).empty()) return Fail(message, "Load a project first.");
    if (ws::Trim(project.ActiveSubGoalID).empty()) return Fail(message, "Select or derive an active subgoal first.");
    board = ws::Trim(boardRef);
    // An empty ref and DEFAULT both fall back to the routed board. The NONE test runs after the
    // empty-ref fallback, so a routing that itself names NONE also fails. Both tests ignore case.
    if (board.empty()) board = ActionCycleBoard();
    if (ws::UpperAscii(board) == "NONE") return Fail(message, "Select a board for Action Cycle discussion.");
    if (ws::UpperAscii(board) == "DEFAULT") board = ActionCycleBoard();
    if (boards::CountEnabledMembersForRef(board) == 0) return Fail(message, "Enable at least one board member first.");
    return true;
}

// The DISCUSSION stage's provider for the board; reads the settings.
bool ResolveDiscussionProvider(DiscussionPlan& plan, std::string& message) {
    std::string reason;
    // An index of 0 means no provider. The route filled into plan.Route is reused by AskBoard and
    // by the written files, so the provider is resolved only once per discussion.
    plan.ProviderIndex = providers::ResolveStageProvider(ws::GetStageKeyDiscussion(), plan.Board, plan.Route, reason);
    if (plan.ProviderIndex != 0) return true;
    return Fail(message, ws::Trim(reason).empty() ? "No provider is configured for Board Discussion." : reason);
}

// The given cycle folder or the current cycle's, and its identifier (the
// folder's name, else the next cycle's); makes the folder and its discussion
// folder. Reads the cycle numbering; writes nothing but the two folders.
bool PrepareDiscussionFolders(std::string_view cycleFolderArg, DiscussionPlan& plan, std::string& message) {
    std::string cycleFolder = ws::Trim(cycleFolderArg);
    if (cycleFolder.empty()) cycleFolder = ws::GetCurrentCycleFolder();
    if (ws::Trim(cycleFolder).empty()) return Fail(message, "Could not determine the cycle folder.");
    plan.Paths = ws::PathsOfCycleFolder(cycleFolder);
    plan.CycleId = ws::GetFileNamePart(cycleFolder);
    // When the folder has no name part, the identifier is built from the next cycle number padded
    // to four digits. For example, 42 gives "000042", whose last four characters make
    // "Cycle_0042".
    if (plan.CycleId.empty()) {
        const std::string digits = "0000" + std::to_string(ws::GetNextCycleNumber());
        plan.CycleId = "Cycle_" + digits.substr(digits.size() - 4);
    }
    const std::string& discussionFolder = plan.Paths.DiscussionFolder;
    ws::AppLog("Board discussion start | cycleFolder=" + cycleFolder + " | discussionFolder=" + discussionFolder +
               " | boardRef=" + plan.Board + " | provider=" + plan.Route.ResolvedProviderKey);
    // Relies on message being empty on entry, which RunBoardDiscussion ensures by clearing it. The
    // discussion folder is tried only after the cycle folder was created.
    if (!ws::EnsureFolder(cycleFolder)) message = "Could not create cycle folder: " + cycleFolder;
    else if (!ws::EnsureFolder(discussionFolder)) message = "Could not create discussion folder: " + discussionFolder;
    if (message.empty()) return true;
    ws::AppLog("Board discussion folder failure | " + message);
    return false;
}

// Runs the prompt on the resolved provider in the project folder.
bool AskBoard(const DiscussionPlan& plan, const std::string& prompt, std::string& reply, std::string& message) {
    std::string error;
    const int code = providers::RunResolvedStageProvider(plan.ProviderIndex, ws::GetStageKeyDiscussion(),
                                                         ws::ActiveProject().ProjectFolder.str(), prompt, reply, error,
                                                         plan.Route);
    // Only exit code 0 counts as an answer. The message keeps the provider's error as it is; only
    // the log line flattens its CRLFs to spaces.
    if (code == 0) return true;
    message = ws::Trim(error).empty() ? "The board discussion provider did not return a usable response." : error;
    ws::AppLog("Board discussion provider failure | exitCode=" + std::to_string(code) + " | " +
               ws::ReplaceText(message, "\r\n", " "));
    return false;
}

// What the board answered, parsed, with the settings the prompt was built from.
struct DiscussionOutcome {
    // The board's discussion settings are read once and used for both the prompt and the written
    // files, so the files describe the prompt that was actually sent.
    std::string Mode, Policy;
    int Rounds = 0;
    std::string Prompt, Reply;
    WorkOrder Order;
    std::string Summary, TaskText, Transcript;
};

// The six files of the discussion. The work order cfg marks the discussion
// done; its Markdown, which the later steps read, goes first so the cfg never
// stands alone.
bool WriteDiscussionFiles(const DiscussionPlan& plan, const DiscussionOutcome& o, std::string& message) {
    // The route texts are formatted once and shared by the writers that carry them.
    const std::string routeBlock = providers::FormatRouteResolutionCfg(plan.Route);
    const std::string routeSummary = providers::FormatRouteResolutionSummary(plan.Route);
    const ws::CycleFolderPaths& paths = plan.Paths;
    const struct {
        std::string path;
        std::string text;
        const char* failure;
    } writes[] = {
        {paths.DiscussionPrompt, o.Prompt, "Could not write board discussion prompt."},
        {paths.DiscussionResponse, o.Reply, "Could not write board discussion response."},
        {paths.DiscussionCfg,
         SerializeBoardDiscussionCfgWithRoute(plan.CycleId, plan.Board, o.Mode, o.Policy, o.Rounds, o.Summary,
                                              o.Transcript, o.Reply, routeBlock),
         "Could not write board discussion cfg."},
        {paths.DiscussionMd,
         FormatBoardDiscussionMarkdownWithRoute(plan.CycleId, plan.Board, o.Mode, o.Policy, o.Rounds, o.Summary,
                                                o.Transcript, o.Order, o.TaskText, routeSummary),
         "Could not write board discussion markdown."},
        {paths.WorkOrderMd, FormatWorkOrderMarkdownWithRoute(o.Order, o.Summary, o.TaskText, routeSummary),
         "Could not write cycle work order markdown."},
        {paths.WorkOrderCfg, SerializeWorkOrderCfgWithRoute(o.Order, o.Summary, o.TaskText, routeBlock),
         "Could not write cycle work order cfg."},
    };
    // Writes run in array order and stop at the first failure. Files already written stay on disk,
    // while the records are left alone because RecordDiscussion runs only after this returns true.
    for (const auto& w : writes) {
        if (ws::WriteTextFile(w.path, w.text)) continue;
        ws::AppLog("Board discussion write failure | path=" + w.path);
        return Fail(message, w.failure);
    }
    ws::AppLog("Board discussion wrote work order | cfg=" + paths.WorkOrderCfg + " | md=" + paths.WorkOrderMd);
    return true;
}

// Writes the cycle record (identifier, sub-goal, work order, stamps), the
// project's current cycle and the active board's suggestion stamp, and saves
// the active board of a loaded project.
void RecordDiscussion(const DiscussionPlan& plan) {
    ws::ProjectRecord& project = ws::ActiveProject();
    ws::CycleRecord& cycle = ws::CurrentCycle();
    cycle.CycleID = plan.CycleId;
    cycle.SubGoalID = project.ActiveSubGoalID;
    cycle.WorkOrderPath = plan.Paths.WorkOrderMd;
    cycle.UpdatedAt = ws::GetTimestamp();
    // StartedAt keeps any earlier value, so a second discussion under the same cycle record moves
    // only UpdatedAt. The board stamp takes its own timestamp, which can differ from UpdatedAt.
    if (ws::Trim(cycle.StartedAt).empty()) cycle.StartedAt = cycle.UpdatedAt;
    project.CurrentCycleID = plan.CycleId;
    boards::GetActiveBoardSettings().LastSuggestionStamp = ws::GetTimestamp();
    // Without a loaded project, the board's stamp changes in memory only.
    if (ws::IsProjectLoaded()) boards::SaveActiveBoard();
}

}  // namespace

bool RunBoardDiscussion(std::string_view cycleFolderArg, std::string_view boardRef, std::string& message) {
    message.clear();
    DiscussionPlan plan;
    // The short-circuit order matters: the provider is resolved only for a valid board, and
    // folders are created only once a provider exists. A missing provider therefore leaves no
    // folders behind.
    if (!ChooseDiscussionBoard(boardRef, plan.Board, message) || !ResolveDiscussionProvider(plan, message) ||
        !PrepareDiscussionFolders(cycleFolderArg, plan, message))
        return false;

    DiscussionOutcome o;
    // Settings are read for plan.Board, the resolved name, not for the ref that was passed in.
    boards::GetBoardDiscussionSettings(plan.Board, o.Mode, o.Policy, o.Rounds);
    o.Prompt = BuildBoardDiscussionPrompt(plan.CycleId, plan.Board, o.Mode, o.Policy, o.Rounds);
    if (!AskBoard(plan, o.Prompt, o.Reply, message)) return false;
    // A reply that fails to parse is written nowhere, because the prompt and reply files belong to
    // WriteDiscussionFiles, which runs only after parsing succeeds.
    if (!ParseBoardWorkOrder(o.Reply, plan.CycleId, plan.Board, o.Mode, o.Order, o.Summary, o.TaskText,
                             o.Transcript)) {
        ws::AppLog("Board discussion parse failure | cycleId=" + plan.CycleId);
        return Fail(message, "The board discussion response could not be parsed into a work order.");
    }
    if (!WriteDiscussionFiles(plan, o, message)) return false;

    RecordDiscussion(plan);
    message = "Board discussion completed and work order written for " + ws::GetActiveSubGoalTitle() + ".";
    return true;
}

bool RunCycleDiscussionStep(std::string_view cycleFolder, std::string& message) {
    // The routed board is passed in as a named ref, so ChooseDiscussionBoard still applies its
    // DEFAULT and NONE handling to it.
    const std::string board = ActionCycleBoard();
    if (!RunBoardDiscussion(cycleFolder, board, message)) return false;
    std::string mode, policy;
    int rounds = 0;
    // Settings are read again here with the name passed in, to fill the cycle record's
    // DiscussionMode.
    boards::GetBoardDiscussionSettings(board, mode, policy, rounds);
    ws::CycleRecord& cycle = ws::CurrentCycle();
    // These fields are set again after RecordDiscussion. CycleID and WorkOrderPath now come from
    // the current-cycle getters rather than from the discussion's folder, and BoardRef,
    // DiscussionMode and the DISCUSSION_DONE status are added.
    cycle.CycleID = ws::GetCurrentCycleId();
    cycle.SubGoalID = ws::ActiveProject().ActiveSubGoalID;
    cycle.BoardRef = board;
    cycle.DiscussionMode = mode;
    cycle.WorkOrderPath = ws::GetWorkOrderMdPath();
    cycle.Status = kCycleStatusDiscussionDone;
    cycle.UpdatedAt = ws::GetTimestamp();
    return StoreCycleProgress(message);
}

}  // namespace mardotel::cycle
