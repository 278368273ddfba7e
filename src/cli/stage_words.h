// Stage words as a user types them on the command line, turned into the
// canonical stage names the command line dispatches on. Words are compared by
// their loose key (trimmed, upper case, blanks, hyphens and underscores
// removed). Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::cli {

// The canonical stage name ("GOAL", "BATCH_RUN", "DASHBOARD", ...), or a
// blank text for a word outside the table.
std::string NormalizeStageName(std::string_view word);

// One accepted word (its loose key) and the stage it names.
struct StageWord {
    std::string word, stage;
};
// Every accepted word, the stages in the order of the usage text.
std::vector<StageWord> ListStageWords();

}  // namespace mardotel::cli
