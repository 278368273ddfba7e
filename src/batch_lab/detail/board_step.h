// What the filter's and the transformation's board steps share: the word
// comparison of the batch records, whether a board step has anyone to ask,
// and the head of a board review prompt. Inside of the Batch Lab.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::batch_lab::detail {

// A stored word as the stages compare it: trimmed and upper-cased.
std::string BatchWord(std::string_view text);
// The active project's folder, where every batch call runs.
std::string BatchWorkingFolder();
// True when the board reference is NONE or names no enabled member.
bool BoardHasNoOne(std::string_view boardRef);
// "You are the Mardotel Batch Lab board reviewer for stage <STAGE>.", the
// task line (improve, or accept or retry), the members, the original prompt
// and the stage result, up to and including the CR LF CR LF after it.
std::string BuildBoardPromptHead(std::string_view stageName, bool improve, std::string_view boardRef,
                                 std::string_view stagePrompt, std::string_view stageResult);

// Asks the board on the batch's review route (stage BATCHREVIEW); false with
// the call's error text when the call fails.
bool AskBatchBoard(std::string_view boardRef, std::string_view prompt, std::string& reply, std::string& error);

}  // namespace mardotel::batch_lab::detail
