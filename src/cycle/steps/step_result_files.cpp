/*
 * Writes a step's two result files in order and then stores the cycle's progress. Both the
 * short-circuit && and the loop stop at the first failed write, so the cfg is never tried once the
 * Markdown write has failed.
 */
#include "cycle/steps/step_result_files.h"

#include <utility>

#include "cycle/records/cycle_state.h"
#include "workspace/cycle_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"

namespace mardotel::cycle {

bool WriteStepResultFiles(std::string_view mdPath, std::string_view mdText, std::string_view cfgPath,
                          std::string_view cfgText, std::string& message, unsigned fileMode) {
    // Mode 0 uses the writer that fills `message` itself; any other mode goes through the
    // mode-setting writer, and this function builds that writer's failure message.
    if (fileMode == 0)
        return workspace::WriteTextFileOrSay(mdPath, mdText, message) &&
               workspace::WriteTextFileOrSay(cfgPath, cfgText, message);
    for (const auto& [path, text] : {std::pair{mdPath, mdText}, std::pair{cfgPath, cfgText}})
        if (!workspace::WriteTextFileWithMode(path, text, fileMode)) {
            message = "Could not write " + std::string(path) + ".";
            return false;
        }
    return true;
}

bool StoreCycleProgress(std::string& message) {
    // The cycle state is written first, so a failed write skips the project save.
    if (!workspace::WriteTextFileOrSay(workspace::GetCycleStateCfgPath(), SerializeCycleState(), message)) return false;
    return SaveProjectStateOrSay(message);
}

bool SaveProjectStateOrSay(std::string& message) {
    if (workspace::SaveProjectState()) return true;
    message = "Could not save the project state.";
    return false;
}

}  // namespace mardotel::cycle
