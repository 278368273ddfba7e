/*
 * Owns the two process-wide run records; the accessors hand out references, and ResetRunContext
 * value-initializes both.
 */
#include "workspace/run_context.h"

namespace mardotel::workspace {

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

}  // namespace mardotel::workspace
