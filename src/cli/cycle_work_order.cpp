/*
 * Turns a work order supplied on the command line into a new cycle whose discussion is already
 * marked done. WriteCliCycleWorkOrder checks the elaboration gate and starts a cycle for the
 * sub-goal. It then picks a parser by the text's headings, fills CycleDiscussionTexts with a
 * CLI_SUPPLIED route and writes the four files. Only after that does it update and store the cycle
 * record. ParseCliWorkOrderMarkdown maps Markdown sections onto WorkOrder fields, with fallbacks
 * between related sections and fixed defaults.
 */
#include "cli/cycle_work_order.h"

#include "base/fail.h"
#include "boards/active_board.h"
#include "boards/board_prompt_inputs.h"
#include "boards/board_records.h"
#include "cli/cycle_discussion_files.h"
#include "cycle/records/cycle_state.h"
#include "cycle/steps/step_result_files.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace ws = mardotel::workspace;

namespace {

using ws::IsBlank;

using base::Fail;

// Joins two texts with a CRLF and drops a blank side. Example: ("a", "") gives "a", and ("a", "b")
// gives "a\r\nb".
std::string JoinNonBlank(const std::string& first, const std::string& second) {
    if (IsBlank(first)) return second;
    if (IsBlank(second)) return first;
    return first + "\r\n" + second;
}

}  // namespace

bool ParseCliWorkOrderMarkdown(std::string_view markdown, std::string_view cycleId, std::string_view boardRef,
                               std::string_view discussionMode, cycle::WorkOrder& order, std::string& summary,
                               std::string& tasksText, std::string& message) {
    const auto section = [&](std::string_view name) { return ws::ExtractMarkdownSection(markdown, name); };
    // sectionOr returns the fallback when the named section is missing or holds only blanks.
    const auto sectionOr = [&](std::string_view name, std::string fallback) {
        std::string text = section(name);
        return IsBlank(text) ? fallback : text;
    };

    // The order is reset because the same order object may already hold a partial result from
    // ParseBoardWorkOrder when this parser is tried second.
    order = cycle::WorkOrder{};
    order.CycleID = cycleId;
    order.SubGoalID = ws::ActiveProject().ActiveSubGoalID;
    order.BoardRef = boardRef;
    order.DiscussionMode = discussionMode;
    order.Objective = section("Objective");

    const std::string candidates = section("Candidate Functions");
    // Tasks falls back to Candidate Functions, and after that to a fixed one-line task.
    tasksText = sectionOr("Tasks", candidates);
    if (IsBlank(tasksText)) tasksText = "- Complete the supplied cycle objective.";
    order.Tasks = tasksText;
    order.Constraints = JoinNonBlank(section("Hard Boundaries"), section("Tool Rules"));
    // "Required Evidence" takes precedence over "Evidence Required". Tests Required then falls
    // back to whichever of them was found.
    const std::string evidence = sectionOr("Required Evidence", section("Evidence Required"));
    order.EvidenceRequired = evidence;
    order.TestsRequired = sectionOr("Tests Required", evidence);
    // Fixed defaults fill the executor hint and the return instruction when the text gives none.
    order.ExecutorHint = sectionOr("Executor Hint",
                                   "Use ToolBridge with FileTools for edits and RUN_BATCH for named verification "
                                   "wrappers.");
    order.ReturnWith = sectionOr("Return With",
                                 "Measured acceptance evidence, changed-file list, or a truthful blocker.");
    // The appendices extend the record only: the executor sees the candidate
    // functions (a second time when they were already the task list) and the
    // failure rule, while the tasks text stays the list the order gave.
    if (!IsBlank(candidates)) order.Tasks = order.Tasks.str() + "\r\n" + candidates;
    const std::string failureRule = section("Failure Rule");
    if (!IsBlank(failureRule)) order.Constraints = order.Constraints.str() + "\r\n" + failureRule;

    // The summary is the first non-empty line of the whole text, often its title, not a named
    // section.
    summary = ws::GetFirstNonEmptyLine(markdown);
    // The message is set even when parsing fails. In WriteCliCycleWorkOrder it becomes the
    // transcript.
    message = "CLI supplied markdown work order parsed without board discussion.";
    // A blank Objective returns false, but the order and the outputs are still filled.
    return !IsBlank(order.Objective);
}

bool WriteCliCycleWorkOrder(std::string_view cycleText, std::string& message) {
    message.clear();
    // A blank text returns before any sub-goal or cycle is touched.
    if (IsBlank(cycleText)) return true;
    ws::ProjectRecord& project = ws::ActiveProject();
    if (!project.ElaborationReady) return Fail(message, "Approve the elaboration dossier first.");
    if (!StartCliCycleForSubGoal(message)) return false;
    const std::string cycleFolder = ws::GetCurrentCycleFolder();
    const std::string cycleId = ws::GetCurrentCycleId();

    CycleDiscussionTexts texts;
    texts.CycleId = cycleId;
    // The board and its discussion settings come from the action-cycle stage, because no
    // discussion ran.
    texts.BoardRef = boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle());
    boards::GetBoardDiscussionSettings(texts.BoardRef, texts.DiscussionMode, texts.DecisionPolicy, texts.MaxRounds);

    cycle::WorkOrder order;
    bool parsed = false;
    // A text containing the exact string "## Objective" goes only to the Markdown parser. Any
    // other text is tried as a board reply first and then as Markdown.
    if (cycleText.find("## Objective") != std::string_view::npos) {
        parsed = ParseCliWorkOrderMarkdown(cycleText, cycleId, texts.BoardRef, texts.DiscussionMode, order,
                                           texts.Summary, texts.TaskText, texts.Transcript);
        if (!parsed) return Fail(message, "The supplied markdown cycle-file could not be parsed into a work order.");
    } else {
        parsed = cycle::ParseBoardWorkOrder(cycleText, cycleId, texts.BoardRef, texts.DiscussionMode, order,
                                            texts.Summary, texts.TaskText, texts.Transcript) ||
                 ParseCliWorkOrderMarkdown(cycleText, cycleId, texts.BoardRef, texts.DiscussionMode, order,
                                           texts.Summary, texts.TaskText, texts.Transcript);
        if (!parsed) return Fail(message, "The supplied cycle-file could not be parsed into a work order.");
    }
    // With no provider reply, the transcript doubles as the raw response.
    texts.RawResponse = texts.Transcript;
    // The route block is CRLF-separated key=value lines, which WriteCycleDiscussionFiles appends
    // to both cfg files.
    texts.RouteBlock =
        "StageKey=DISCUSSION\r\nRouteDecision=CLI_SUPPLIED\r\nResolutionReason=Work order supplied by --cycle-file.";
    texts.RouteSummary = "CLI supplied work order";
    // A failed write returns here, before the cycle record and its stored progress change.
    if (!WriteCycleDiscussionFiles(cycleFolder, texts, order, message)) return false;

    ws::CycleRecord& cycle = ws::CurrentCycle();
    cycle.CycleID = cycleId;
    cycle.SubGoalID = project.ActiveSubGoalID;
    cycle.BoardRef = texts.BoardRef;
    cycle.DiscussionMode = texts.DiscussionMode;
    cycle.WorkOrderPath = ws::GetWorkOrderMdPath();
    // DISCUSSION_DONE is the status that lets the next cycle run start at execution.
    cycle.Status = cycle::kCycleStatusDiscussionDone;
    cycle.UpdatedAt = ws::GetTimestamp();
    // StoreCycleProgress sets its own message on failure. On success the message is replaced
    // below.
    if (!cycle::StoreCycleProgress(message)) return false;
    message = "CLI supplied cycle work order written for " + cycleId + ".";
    return true;
}

}  // namespace mardotel::cli
