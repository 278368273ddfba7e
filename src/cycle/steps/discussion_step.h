// The first step of an action cycle: the board routed to the ACTION_CYCLE
// stage is asked, through the DISCUSSION stage provider, to simulate its
// discussion of the active sub-goal and answer with one work order. The step
// keeps the prompt and the reply in the cycle's 10_Board_Discussion folder
// with the discussion record (00_Discussion.cfg, a "[BoardDiscussion]" file,
// and its Markdown twin) and writes the work order files (work_order.h).
//
// The work order Markdown is written before its cfg: the cfg marks the
// discussion done, so it must never stand without the Markdown the later
// steps read. Every failure is false with a message; the cycle and project
// records change only on success. Runs on the cycle's thread over the
// process-wide records (one cycle at a time per process).
#pragma once

#include <string>
#include <string_view>

#include "cycle/steps/work_order.h"

namespace mardotel::cycle {

// The cycle step: the ACTION_CYCLE board's discussion; on success the cycle
// record moves to DISCUSSION_DONE and 60_State.cfg and the project are saved.
bool RunCycleDiscussionStep(std::string_view cycleFolder, std::string& message);
// Checks, prompt, provider call, parse and the six files.
bool RunBoardDiscussion(std::string_view cycleFolder, std::string_view boardRef, std::string& message);

std::string BuildBoardDiscussionPrompt(std::string_view cycleId, std::string_view boardRef,
                                       std::string_view discussionMode, std::string_view decisionPolicy,
                                       int maxRounds);
std::string DescribeDiscussionMode(std::string_view mode, int rounds);
std::string DescribeDecisionPolicy(std::string_view policy, std::string_view leadReviewerName);

std::string SerializeBoardDiscussionCfg(std::string_view cycleId, std::string_view boardRef, std::string_view mode,
                                        std::string_view policy, int maxRounds, std::string_view summary,
                                        std::string_view transcript, std::string_view rawReply);
std::string SerializeBoardDiscussionCfgWithRoute(std::string_view cycleId, std::string_view boardRef,
                                                 std::string_view mode, std::string_view policy, int maxRounds,
                                                 std::string_view summary, std::string_view transcript,
                                                 std::string_view rawReply, std::string_view routeBlock);
std::string FormatBoardDiscussionMarkdown(std::string_view cycleId, std::string_view boardRef, std::string_view mode,
                                          std::string_view policy, int maxRounds, std::string_view summary,
                                          std::string_view transcript, const WorkOrder& order,
                                          std::string_view taskText);
std::string FormatBoardDiscussionMarkdownWithRoute(std::string_view cycleId, std::string_view boardRef,
                                                   std::string_view mode, std::string_view policy, int maxRounds,
                                                   std::string_view summary, std::string_view transcript,
                                                   const WorkOrder& order, std::string_view taskText,
                                                   std::string_view routeSummary);

}  // namespace mardotel::cycle
