// The execution header: a short block the command-line stage runners put in
// front of their success messages so a caller sees which provider really ran
// the execution. Read from a cycle's execution result file; empty when that
// file is missing or blank.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

std::string BuildExecutionHeaderText(std::string_view executionResultPath);

}  // namespace mardotel::cli
