// The work order of a cycle: the record the board discussion produces from
// its reply, its two files in the cycle folder (20_Work_Order.cfg, a
// "[WorkOrder]" key-line file, and its Markdown twin 20_Work_Order.md) and
// the loader the execution step reads it back with.
//
// Three texts travel beside the record: the summary, the task text (the Tasks
// block with its default; the files carry it in place of the Tasks field) and
// the discussion transcript. Values longer than a field are cut when stored.
//
// Same thread rules as the project record (workspace/project_record.h);
// nothing here writes a file.
#pragma once

#include <string>
#include <string_view>

#include "workspace/fixed_text.h"

namespace mardotel::cycle {

struct WorkOrder {
    workspace::FixedText<64> CycleID;
    workspace::FixedText<64> SubGoalID;
    workspace::FixedText<128> BoardRef;
    workspace::FixedText<32> DiscussionMode;
    workspace::FixedText<1024> Objective;
    workspace::FixedText<4096> Tasks;
    workspace::FixedText<2048> Constraints;
    workspace::FixedText<2048> ExpectedOutputs;
    workspace::FixedText<2048> EvidenceRequired;
    workspace::FixedText<2048> TestsRequired;
    workspace::FixedText<256> ExecutorHint;
    workspace::FixedText<1024> ReturnWith;
};

// Reads a board reply into a work order for the active sub-goal. Any reply
// gives one while the sub-goal has a title: false only when neither the
// reply's Objective nor the title gives an objective.
bool ParseBoardWorkOrder(std::string_view reply, std::string_view cycleId, std::string_view boardRef,
                         std::string_view discussionMode, WorkOrder& order, std::string& summary,
                         std::string& taskText, std::string& transcript);

std::string SerializeWorkOrderCfg(const WorkOrder& order, std::string_view summary, std::string_view taskText);
std::string SerializeWorkOrderCfgWithRoute(const WorkOrder& order, std::string_view summary,
                                           std::string_view taskText, std::string_view routeBlock);
std::string FormatWorkOrderMarkdown(const WorkOrder& order, std::string_view summary, std::string_view taskText);
std::string FormatWorkOrderMarkdownWithRoute(const WorkOrder& order, std::string_view summary,
                                             std::string_view taskText, std::string_view routeSummary);

// The current cycle's work order from its cfg, each missing value taken from
// the Markdown's sections; false with "No cycle work order is available yet."
// when both files are blank, or "The cycle work order has no objective.".
bool LoadCycleWorkOrder(WorkOrder& order, std::string& summary, std::string& message);
// The cfg's Summary, else the first non-blank line of the current cycle's
// 20_Work_Order.md.
std::string GetWorkOrderSummary(std::string_view workOrderCfg);

}  // namespace mardotel::cycle
