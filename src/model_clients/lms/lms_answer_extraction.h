// Picking the wanted part out of a model's reply: the n-th text between two
// delimiters, the n-th fenced code block, the n-th tagged block, and the
// answer by output mode. Also three small read-outs of the local model
// server client: the last reasoning and the model slots.
//
// Texts are UTF-16 unless a byte text is named; trimming removes leading and
// trailing spaces only; every search is case-sensitive. An occurrence number
// of 0 or less counts as 1. The extractors are pure; LMS_GetLastReasoning
// reads the process-wide client state without a lock, LMS_CountLoadedSlots
// reads both slots under the slot lock.
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

// The reasoning (UTF-8) of the last chat completion, empty when it had none.
std::string LMS_GetLastReasoning();
// The model key of slot 1 or 2; "" for any other slot.
std::string LMS_GetLoadedModel(std::int32_t slot);
// How many of the two slots hold a model key.
std::int32_t LMS_CountLoadedSlots();

// The text after the n-th start delimiter up to the next end delimiter (or
// the end of the text), trimmed; empty when any text is empty or there are
// fewer occurrences. The search for the next start goes on right after the
// start just counted, so an end delimiter equal to the start counts too.
std::u16string LMS_ExtractBetween(const std::u16string& text, const std::u16string& startDelimiter,
                                  const std::u16string& endDelimiter, std::int32_t n);
// The n-th block after "```" + language ("```" alone for a blank language;
// a language matches any word that begins with it), one leading line break
// dropped.
std::u16string LMS_ExtractFencedBlock(const std::u16string& text, const std::string& language, std::int32_t n);
// The content of the n-th "<tag>" ... "</tag>" block, the tag trimmed.
std::u16string LMS_ExtractTaggedBlock(const std::u16string& text, const std::string& tag, std::int32_t n);
// By output mode (trimmed, case-sensitive): "" or "auto" tries a json fence,
// any fence, then the tags answer, response and result; "code" any fence;
// "xml" the tags answer and response. Each ends with the whole text trimmed,
// so a text that is not blank never gives an empty answer.
std::u16string LMS_ExtractAnswer(const std::u16string& text, const std::string& outputMode);

}  // namespace mardotel::model_clients
