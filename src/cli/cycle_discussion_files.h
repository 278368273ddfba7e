// The four files that stand for a finished board discussion in a cycle
// folder: 10_Board_Discussion/00_Discussion.{md,cfg} and 20_Work_Order.{md,cfg},
// each cfg ending with a route block and each Markdown file with a route
// section. The command line writes them for cycles whose work order comes
// from elsewhere than a provider (a supplied work order, the offline smoke
// cycle), in a cycle started here for the sub-goal they serve.
//
// Each pair is written Markdown first: the cfg marks the step done, so it must
// never stand without its twin. The first failed write stops the rest. Main
// thread, over the process-wide project and cycle records; writing the files
// changes no record.
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::cli {

struct CycleDiscussionTexts {
    std::string CycleId;
    std::string BoardRef;
    std::string DiscussionMode;
    std::string DecisionPolicy;
    int MaxRounds = 0;
    std::string Summary;
    std::string Transcript;
    std::string RawResponse;
    std::string TaskText;
    std::string RouteBlock;    // appended to both cfg files
    std::string RouteSummary;  // body of both "## Route Resolution" sections
};

// Starts the cycle such files go in: the active sub-goal, else the first open
// one, is selected and set to IN_PROGRESS (saved), a new cycle is started in
// memory and its folder and discussion folder are made. False with "No open
// subgoal is available." or the cycle start's message.
bool StartCliCycleForSubGoal(std::string& message);

// False with "Could not write <path>." at the first failed write. The
// discussion folder must exist.
bool WriteCycleDiscussionFiles(std::string_view cycleFolder, const CycleDiscussionTexts& texts,
                               const cycle::WorkOrder& order, std::string& message);

}  // namespace mardotel::cli
