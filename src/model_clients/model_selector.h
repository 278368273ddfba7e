// The tool-helper model selector (QuenloxModelSelector): one model text that
// names helper profiles (after "qlx/", joined by "+"), an optional backend
// model (after ":") and option overrides (after ";"), read into a backend
// model, a canonical profile list, a complete option object (QuenloxOptionSet:
// 26 members, flags as the numbers 0 and 1) and a warning; plus the option
// defaults, the profile and alias tables and the models catalogue
// (QuenloxModelsCatalog).
//
// Uses the process-wide JSON store (no lock: one caller at a time); every
// document made here is freed before the call returns. Nothing raises.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients {

// QuenloxToolsState
inline constexpr std::int32_t kToolsNotSet = -1;
inline constexpr std::int32_t kToolsOff = 0;
inline constexpr std::int32_t kToolsOn = 1;

// 1 on success. All outputs are emptied (tools state -1) on entry; a failed
// parse leaves them so and puts its reason in the warning. A selector without
// the "qlx/" prefix and without a backend model takes the endpoint profile's
// model as backend model.
std::int32_t ParseQuenloxModelSelector(const std::string& selector, std::string& backendModel, std::string& profileList,
                                       std::string& optionsJson, std::string& warning,
                                       std::int32_t* toolsState = nullptr);

// The models catalogue as compact JSON ("{}" when no document can be made).
std::string BuildQuenloxModelsCatalog();

// Writes the 26 options with their defaults, then applies the profile.
void InitQuenloxOptions(const std::string& profile, json::JsonDocHandle options);
// Switches the profile's flags on; an unknown name changes nothing.
void ApplyQuenloxProfile(const std::string& profile, json::JsonDocHandle options);
// The profile an alias names (compared lower-cased), or "".
std::string ResolveQuenloxAlias(const std::string& text);
// Sets data[index].id and data[index].object.
void BuildModelListEntries(json::JsonDocHandle document, std::int32_t index, const std::string& id,
                           const std::string& object);
// "1", "true", "yes", "on" -> 1 and "0", "false", "no", "off" -> 0 (trimmed,
// any case), result 1; anything else result 0 and value 0.
std::int32_t ParseBooleanOptionText(const std::string& text, std::int32_t& value);

std::int32_t ClampInt(std::int32_t value, std::int32_t low, std::int32_t high);
double ClampDouble(double value, double low, double high);

}  // namespace mardotel::model_clients
