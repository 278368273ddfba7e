/*
 * Builds, stores and reloads a cycle's work order. ParseBoardWorkOrder fills a WorkOrder from a
 * board reply's cfg keys and blocks, falling back to the active sub-goal's title. The Serialize
 * functions write it as a "[WorkOrder]" cfg, with single-line values and multi-line blocks. The
 * Format functions write a Markdown twin whose "## " headings are the section names
 * LoadCycleWorkOrder reads back. The loader takes each value from the cfg first and from the
 * Markdown section second, so either file alone can restore an order. The WithRoute variants only
 * append route text to the plain output.
 */
#include "cycle/steps/work_order.h"

#include "boards/active_board.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/steps/step_route_text.h"
#include "workspace/cfg_format.h"
#include "workspace/cycle_record.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

namespace {

using ws::IsBlank;

}  // namespace

bool ParseBoardWorkOrder(std::string_view reply, std::string_view cycleId, std::string_view boardRef,
                         std::string_view discussionMode, WorkOrder& order, std::string& summary,
                         std::string& taskText, std::string& transcript) {
    // The title is read once and used three ways: as the Objective default, in the fallback task
    // line, and in the final objective check.
    const std::string title = ws::GetActiveSubGoalTitle();
    taskText = ws::ReadCfgBlock(reply, "Tasks");
    transcript = ws::ReadCfgBlock(reply, "DiscussionTranscript");
    summary = ws::GetCfgValue(reply, "Summary", "");

    order = WorkOrder{};
    order.CycleID = cycleId;
    order.SubGoalID = ws::ActiveProject().ActiveSubGoalID;
    order.BoardRef = boardRef;
    order.DiscussionMode = discussionMode;
    order.Objective = ws::GetCfgValue(reply, "Objective", title);
    // order.Tasks keeps the reply's raw block. The default below is applied only to taskText,
    // which is what both files carry instead of this field.
    order.Tasks = taskText;
    order.Constraints = ws::ReadCfgBlock(reply, "Constraints");
    order.ExpectedOutputs = ws::ReadCfgBlock(reply, "ExpectedOutputs");
    order.EvidenceRequired = ws::ReadCfgBlock(reply, "EvidenceRequired");
    order.TestsRequired = ws::ReadCfgBlock(reply, "TestsRequired");
    order.ExecutorHint = ws::GetCfgValue(reply, "ExecutorHint", "Execution provider");
    order.ReturnWith = ws::GetCfgValue(reply, "ReturnWith", "A structured execution result and evidence bundle.");

    // The task default must come before the summary default, because the summary falls back to
    // taskText's first line. For example, a reply with neither Tasks nor Summary, under the title
    // "Build parser", gives the summary "- Complete the active subgoal: Build parser".
    if (IsBlank(taskText)) taskText = "- Complete the active subgoal: " + title;
    if (IsBlank(summary)) summary = ws::GetFirstNonEmptyLine(taskText);
    if (IsBlank(transcript)) transcript = "No transcript returned; board synthesis only.";
    // This catches an Objective that came back blank even with the title as its default. The
    // result is false only when the title is blank too.
    if (IsBlank(order.Objective)) order.Objective = title;
    return !IsBlank(order.Objective);
}

std::string SerializeWorkOrderCfg(const WorkOrder& order, std::string_view summary, std::string_view taskText) {
    ws::CfgTextBuilder b;
    // Identifiers are trimmed, and free-text values are flattened so each stays one key line.
    // Multi-line texts go out as blocks, with taskText written in place of order.Tasks.
    b.Section("WorkOrder")
        .Raw("CycleID", ws::Trim(order.CycleID))
        .Raw("SubGoalID", ws::Trim(order.SubGoalID))
        .Raw("BoardRef", ws::Trim(order.BoardRef))
        .Raw("DiscussionMode", ws::Trim(order.DiscussionMode))
        .Raw("Summary", ws::FlattenToSingleLine(summary))
        .Raw("Objective", ws::FlattenToSingleLine(order.Objective))
        .Raw("ExecutorHint", ws::FlattenToSingleLine(order.ExecutorHint))
        .Raw("ReturnWith", ws::FlattenToSingleLine(order.ReturnWith))
        .Block("Tasks", taskText)
        .Block("Constraints", order.Constraints)
        .Block("ExpectedOutputs", order.ExpectedOutputs)
        .Block("EvidenceRequired", order.EvidenceRequired)
        .Block("TestsRequired", order.TestsRequired);
    return b.Text(false);
}

std::string SerializeWorkOrderCfgWithRoute(const WorkOrder& order, std::string_view summary,
                                           std::string_view taskText, std::string_view routeBlock) {
    return AppendRouteBlock(SerializeWorkOrderCfg(order, summary, taskText), routeBlock);
}

std::string FormatWorkOrderMarkdown(const WorkOrder& order, std::string_view summary, std::string_view taskText) {
    std::string md = "# Work Order\r\n\r\n";
    md += "Cycle: " + ws::Trim(order.CycleID) + "\r\n";
    // The sub-goal title is read live from the active project rather than from the order, so the
    // Markdown names whichever sub-goal is active when it is formatted.
    md += "SubGoal: " + ws::Trim(order.SubGoalID) + " - " + ws::GetActiveSubGoalTitle() + "\r\n";
    md += "Board: " + boards::GetBoardRefDisplayName(order.BoardRef) + "\r\n";
    md += "Discussion Mode: " + ws::Trim(order.DiscussionMode) + "\r\n";
    md += "Summary: " + std::string(summary) + "\r\n\r\n";
    // These headings must match the section names LoadCycleWorkOrder passes to
    // ExtractMarkdownSection, such as "Expected Outputs" and "Executor Hint". Otherwise the
    // Markdown fallback cannot find them.
    const std::pair<const char*, std::string_view> sections[] = {
        {"Objective", order.Objective},           {"Tasks", taskText},
        {"Constraints", order.Constraints},       {"Expected Outputs", order.ExpectedOutputs},
        {"Evidence Required", order.EvidenceRequired}, {"Tests Required", order.TestsRequired},
        {"Executor Hint", order.ExecutorHint},
    };
    for (const auto& [heading, text] : sections) md += "## " + std::string(heading) + "\r\n" + std::string(text) + "\r\n\r\n";
    // Return With comes last and has no trailing blank lines.
    md += "## Return With\r\n" + order.ReturnWith.str();
    return md;
}

std::string FormatWorkOrderMarkdownWithRoute(const WorkOrder& order, std::string_view summary,
                                             std::string_view taskText, std::string_view routeSummary) {
    return AppendRouteSummary(FormatWorkOrderMarkdown(order, summary, taskText), routeSummary);
}

std::string GetWorkOrderSummary(std::string_view workOrderCfg) {
    std::string summary = ws::GetCfgValue(workOrderCfg, "Summary", "");
    // The fallback reads the current cycle's Markdown file from its workspace path, not from any
    // text the caller holds.
    if (IsBlank(summary)) summary = ws::GetFirstNonEmptyLine(ws::ReadTextFile(ws::GetWorkOrderMdPath()));
    return summary;
}

bool LoadCycleWorkOrder(WorkOrder& order, std::string& summary, std::string& message) {
    message.clear();
    const std::string cfg = ws::ReadTextFile(ws::GetWorkOrderCfgPath());
    const std::string md = ws::ReadTextFile(ws::GetWorkOrderMdPath());
    // Only both files blank is an error; either file alone is enough to build an order.
    if (IsBlank(cfg) && IsBlank(md)) {
        message = "No cycle work order is available yet.";
        return false;
    }
    order = WorkOrder{};
    // Keys missing from the cfg are filled from live state: the current cycle id, the project's
    // active sub-goal, and the board routing and settings.
    order.CycleID = ws::GetCfgValue(cfg, "CycleID", ws::GetCurrentCycleId());
    order.SubGoalID = ws::GetCfgValue(cfg, "SubGoalID", ws::ActiveProject().ActiveSubGoalID);
    order.BoardRef = ws::GetCfgValue(cfg, "BoardRef", boards::ResolveStageBoardRef(boards::GetStageKeyActionCycle()));
    order.DiscussionMode = ws::GetCfgValue(cfg, "DiscussionMode", boards::GetActiveBoardSettings().DiscussionMode);
    order.Objective = ws::GetCfgValue(cfg, "Objective", ws::ExtractMarkdownSection(md, "Objective"));

    // Each multi-line value is read from the cfg block first, then from the Markdown section. The
    // two names differ for multi-word sections, for example "ExpectedOutputs" against "Expected
    // Outputs".
    const auto blockOrSection = [&](std::string_view block, std::string_view section) {
        std::string value = ws::ReadCfgBlock(cfg, block);
        if (IsBlank(value)) value = ws::ExtractMarkdownSection(md, section);
        return value;
    };
    order.Tasks = blockOrSection("Tasks", "Tasks");
    order.Constraints = blockOrSection("Constraints", "Constraints");
    order.ExpectedOutputs = blockOrSection("ExpectedOutputs", "Expected Outputs");
    order.EvidenceRequired = blockOrSection("EvidenceRequired", "Evidence Required");
    order.TestsRequired = blockOrSection("TestsRequired", "Tests Required");
    order.ExecutorHint = ws::GetCfgValue(cfg, "ExecutorHint", ws::ExtractMarkdownSection(md, "Executor Hint"));
    order.ReturnWith = ws::GetCfgValue(cfg, "ReturnWith", ws::ExtractMarkdownSection(md, "Return With"));
    // Only the cfg is passed here, so the summary's Markdown fallback reads the file again.
    summary = GetWorkOrderSummary(cfg);

    // The objective is the only value that must be present; every other blank value gets a default
    // below.
    if (IsBlank(order.Objective)) {
        message = "The cycle work order has no objective.";
        return false;
    }
    if (IsBlank(order.Tasks)) order.Tasks = "- Complete the active subgoal.";
    if (IsBlank(order.ExecutorHint)) order.ExecutorHint = "Use the configured execution provider.";
    if (IsBlank(order.ReturnWith)) order.ReturnWith = "A structured execution result and evidence bundle.";
    return true;
}

}  // namespace mardotel::cycle
