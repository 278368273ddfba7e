/*
 * Holds the process-wide instance context and run-only overrides; ResetRunContext sets both back
 * to default-constructed values.
 */
#include "cli/run_context.h"

namespace mardotel::cli {

namespace {
InstanceContext g_instance;
CliRuntimeOverrides g_overrides;
}  // namespace

InstanceContext& Instance() { return g_instance; }
CliRuntimeOverrides& Overrides() { return g_overrides; }

void ResetRunContext() {
    g_instance = InstanceContext{};
    g_overrides = CliRuntimeOverrides{};
}

}  // namespace mardotel::cli
