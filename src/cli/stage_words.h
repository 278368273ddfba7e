// Stage words as a user types them on the command line, turned into the
// canonical stage names the command line dispatches on. Words are compared by
// their loose key (trimmed, upper case, blanks, hyphens and underscores
// removed). Pure.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// The canonical stage name ("GOAL", "BATCH_RUN", "DASHBOARD", ...), or a
// blank text for a word outside the table.
std::string NormalizeStageName(std::string_view word);

}  // namespace mardotel::cli
