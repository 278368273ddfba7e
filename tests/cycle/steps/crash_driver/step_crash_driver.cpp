// Loads a project and runs one cycle step on it, the way the command line's
// stage runs do, with the process set to end at its k-th durable write:
//
//   step_crash_driver <program folder> <project folder> <endpoint url>
//                     discussion|execution|validation <k>
//
// Exit codes: 0 the step succeeded, 1 it failed, 2 bad arguments or no
// project, platform::kDurableWriteExitCode when it was ended at write k.
#include <cstdlib>
#include <string>

#include "cycle/steps/discussion_step.h"
#include "cycle/steps/execution_step.h"
#include "cycle/steps/step_routes.h"
#include "cycle/steps/validation_step.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/project_lifecycle.h"
#include "workspace/settings_file.h"

int main(int argc, char** argv) {
    using namespace mardotel;
    if (argc != 6) return 2;
    platform::SetProgramFolderForTesting(argv[1]);
    workspace::InitAppSettings();
    cycle::testing::RouteStagesToEndpoint(argv[3]);
    std::string message;
    project::ResetProjectState();
    if (!project::LoadProject(argv[2], message)) return 2;
    const std::string step = argv[4];
    platform::ExitAtDurableWrite(std::atoi(argv[5]));
    bool ok = false;
    if (step == "discussion") ok = cycle::RunCycleDiscussionStep("", message);
    else if (step == "execution") ok = cycle::RunCycleExecutionStep(message);
    else if (step == "validation") ok = cycle::RunCycleValidationStep(message);
    else return 2;
    return ok ? 0 : 1;
}
