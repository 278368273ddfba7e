// The settings file: the process-wide AppSettings (app_settings.h) read from
// and written to one key-line file ("[App]", the settings in table order, the
// six provider records), readable by its owner only.
//
// Loading never fails: missing or malformed values take defaults and clamps,
// a path value holding a NUL byte counts as not set, and a missing or empty
// (0-byte) file is written with the defaults. A file that was read is made
// owner-only when it was not. A settings file that exists but cannot be read
// is never written over during that run. With the command line's no-save
// switch (run_context.h) saving writes nothing and reports success. Each of
// these departures from the plain course, and a save that fails, leaves one
// line in the application log. Same thread rules as AppSettings.
#pragma once

#include <string>

namespace mardotel::workspace {

// Every setting and provider record back to the value a fresh program starts
// from.
void InitAppSettings();
// The settings file start-up chose (GetAppConfigPath, app_folders.h), or the
// one given.
int LoadAppConfig();  // always 1
int LoadAppConfig(const std::string& path);
bool SaveAppConfig();
bool SaveAppConfig(const std::string& path);

}  // namespace mardotel::workspace
