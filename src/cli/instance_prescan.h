// The early pass over the command line that runs before the settings load:
// it takes the instance identifier, an alternative settings file and the
// no-save switch into the InstanceContext and prepares the instance folder.
// Main thread only, once per process; failures to create folders or copy the
// settings are ignored (the later steps report what they cannot write).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

std::string SanitizeInstanceId(std::string_view typed);
void SeedInstanceConfig();
void PrescanInstanceOptions();

}  // namespace mardotel::cli
