/*
 * Shares the helpers used by the batch board steps. BatchWord normalizes stored words for
 * comparison, and BoardHasNoOne decides whether a step has anyone to ask. BuildBoardPromptHead
 * builds the common start of a review prompt, to which each stage appends its own reply format.
 * AskBatchBoard sends the prompt on the review stage with the batch's review route, in the active
 * project's folder, and discards the route resolution.
 */
#include "batch_lab/detail/board_step.h"

#include "batch_lab/batch_stage_call.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_words.h"
#include "boards/board_prompt_inputs.h"
#include "workspace/project_record.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab::detail {

std::string BatchWord(std::string_view text) { return workspace::UpperAscii(workspace::Trim(text)); }

std::string BatchWorkingFolder() { return workspace::ActiveProject().ProjectFolder.str(); }

bool BoardHasNoOne(std::string_view boardRef) {
    // NONE is checked first, so the enabled members are counted only for a real reference.
    return BatchWord(boardRef) == "NONE" || boards::CountEnabledMembersForRef(boardRef) == 0;
}

std::string BuildBoardPromptHead(std::string_view stageName, bool improve, std::string_view boardRef,
                                 std::string_view stagePrompt, std::string_view stageResult) {
    std::string p = "You are the Mardotel Batch Lab board reviewer for stage ";
    p += stageName;
    p += ".\r\n";
    // The prompt ends with a blank line, so the caller's format instructions start on a fresh
    // line.
    p += improve ? "Improve or replace the stage result if the board can make it more accurate or more useful."
                 : "Decide whether the stage result is acceptable or should be retried with sharper instructions.";
    p += "\r\nBoard Members:\r\n";
    p += boards::FormatBoardMembersForPrompt(boardRef);
    p += "\r\nOriginal Prompt:\r\n";
    p += stagePrompt;
    p += "\r\n\r\nStage Result:\r\n";
    p += stageResult;
    p += "\r\n\r\n";
    return p;
}

bool AskBatchBoard(std::string_view boardRef, std::string_view prompt, std::string& reply, std::string& error) {
    providers::RouteResolution record;
    // Any nonzero code from the call counts as a failure, with `error` as the call left it.
    return CallBatchStage(kBatchStageReview, Batch().ReviewProviderRouteKey.str(), boardRef, BatchWorkingFolder(),
                          prompt, reply, error, record) == 0;
}

}  // namespace mardotel::batch_lab::detail
