#include "gui/windows/settings_jobs.h"

#include "gui/shell/worker_slot.h"
#include "providers/capability_probe.h"
#include "providers/stage_provider_run.h"

namespace mardotel::gui {

namespace {

// Runs three provider operations as jobs on the GUI's worker slot, each behind the "Settings" wait
// dialog. A Start function puts its provider index into the inputs' intArgument, Launch hands job
// and inputs to LaunchWorker, and the job body reads the index back from Worker().IntArgument. The
// result's code and text go back to the caller unchanged.
constexpr const char* kWaitTitle = "Settings";

// The job bodies: they read only the slot's provider index.
int TestProviderWorker(std::string& message) {
    return providers::TestProviderConnection(Worker().IntArgument, message);
}

int ProbeProviderWorker(std::string& message) {
    return providers::RunCapabilityProbe(Worker().IntArgument, message);
}

// The refresh reports a bool, mapped to 1 or 0 so all three jobs share one result code.
int RefreshModelsWorker(std::string& message) { return providers::RefreshLmStudioModels(message) ? 1 : 0; }

int Launch(WorkerJob job, const WorkerInputs& inputs, const char* firstLine, const char* secondLine,
           std::string& message) {
    // LaunchWorker blocks until the wait dialog closes; the message is moved out of the result,
    // which is not used afterwards.
    WorkerResult result = LaunchWorker(job, inputs, kWaitTitle, firstLine, secondLine);
    message = std::move(result.text);
    return result.code;
}

}  // namespace

int StartProviderTest(int providerIndex, std::string& message) {
    WorkerInputs inputs;
    inputs.intArgument = providerIndex;
    return Launch(TestProviderWorker, inputs, "Testing provider connection...", "Please wait.", message);
}

int StartCapabilityProbe(int providerIndex, std::string& message) {
    WorkerInputs inputs;
    inputs.intArgument = providerIndex;
    return Launch(ProbeProviderWorker, inputs, "Running capability probe...", "This may take a minute.", message);
}

int StartModelRefresh(std::string& message) {
    // The model refresh needs no provider, so it passes default inputs.
    return Launch(RefreshModelsWorker, {}, "Refreshing LM Studio model list...", "Please wait.", message);
}

}  // namespace mardotel::gui
