// The generic checks a tool plan meets before any of its actions runs: the
// header, each action's own rules, the command text of RUN_COMMAND and the
// test that tells an action that changes the project from one that reads.
// Each check clears its message, returns false with one fixed sentence at the
// first rule that fails, and never raises.
//
// ValidateToolAction also applies the project lanes' action rules at three
// places (after the wrapper rules, then the Trevik write rule, then the
// Orvistan V4 action rules): the Trevik project may run only its own existing
// wrappers and never write build scripts; the Orvistan V4 project may run
// only its approved wrappers, with their fixed arguments, and write no tools,
// evidence or reports.
//
// Reads the loaded project's folder and files (lanes, wrappers, the V4
// target); otherwise pure. Thread rules of the project record.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell_dialect.h"

namespace mardotel::tool_bridge {

bool ValidateToolPlanHeader(std::string_view reply, std::string& message);
// `dialect` decides which wrapper extensions RUN_LOCAL_WRAPPER accepts.
bool ValidateToolAction(std::string_view actionType, std::string_view configBlock, std::string_view contentBlock,
                        std::string_view commandBlock, std::string& message,
                        const platform::ShellDialect& dialect = platform::ShellDialect::Native());
bool ValidateRunCommand(std::string_view command, std::string& message);
bool IsMutationAction(std::string_view actionType, std::string_view configBlock);

}  // namespace mardotel::tool_bridge
