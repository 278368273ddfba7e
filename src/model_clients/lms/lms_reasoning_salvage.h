// The salvage of a final answer from a reasoning model's reasoning text,
// for replies whose content came back empty. A pure function.
#pragma once

#include <string>

namespace mardotel::model_clients {

// Scans the first 400 lines (trimmed; letter tests ignore ASCII case) for
// the last candidate: a line opening a quotation that closes at character 3
// or later gives the quoted text; another line gives the longer of the
// quoted fragment and the current candidate, or itself when 40 bytes long
// or longer. Headings (a line ending in ":"), drafts and checklist lines are
// skipped; an empty line after a candidate ends the scan. Trimmed, or empty.
std::u16string LMS_SalvageAnswerFromReasoning(const std::u16string& reasoning);

}  // namespace mardotel::model_clients
