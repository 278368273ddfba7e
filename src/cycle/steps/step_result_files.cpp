#include "cycle/steps/step_result_files.h"

#include "cycle/records/cycle_state.h"
#include "workspace/cycle_record.h"
#include "workspace/project_state_file.h"
#include "workspace/text_file.h"

namespace mardotel::cycle {

bool WriteStepResultFiles(std::string_view mdPath, std::string_view mdText, std::string_view cfgPath,
                          std::string_view cfgText, std::string& message) {
    for (const auto& [path, text] : {std::pair{mdPath, mdText}, std::pair{cfgPath, cfgText}}) {
        if (workspace::WriteTextFile(path, text)) continue;
        message = "Could not write " + std::string(path) + ".";
        return false;
    }
    return true;
}

bool StoreCycleProgress(std::string& message) {
    const std::string state = workspace::GetCycleStateCfgPath();
    if (!workspace::WriteTextFile(state, SerializeCycleState())) {
        message = "Could not write " + state + ".";
        return false;
    }
    if (!workspace::SaveProjectState()) {
        message = "Could not save the project state.";
        return false;
    }
    return true;
}

}  // namespace mardotel::cycle
