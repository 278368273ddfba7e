// The early pass over the command line that runs before the settings load:
// it takes the instance identifier, an alternative settings file and the
// no-save switch into the InstanceContext, prepares the instance folder and
// hands the settings path it settles on down (workspace::SetAppConfigPath), so
// that nothing below the command line reads its records to find the file.
// Main thread only, once per process; failures to create folders or copy the
// settings are ignored (the later steps report what they cannot write).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

std::string SanitizeInstanceId(std::string_view typed);
// Prepares the instance folder and its settings file (in instance mode) and
// hands the settings path down.
void SeedInstanceConfig();
void PrescanInstanceOptions();

}  // namespace mardotel::cli
