// The settings file: the process-wide AppSettings (app_settings.h) read from
// and written to one key-line file ("[App]", the settings in table order, the
// six provider records), readable by its owner only.
//
// Loading never fails: missing or malformed values take defaults and clamps.
// A settings file that exists but cannot be read is never written over during
// that run. Same thread rules as AppSettings.
#pragma once

namespace mardotel::workspace {

void InitAppSettings();
int LoadAppConfig();  // always 1
bool SaveAppConfig();

}  // namespace mardotel::workspace
