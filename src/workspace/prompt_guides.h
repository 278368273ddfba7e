// The prompt guides: short rule lists per target language that the cycle
// prompts carry, kept one line per language and guide in
// Config/PromptSettings.ini below the program folder so users can edit them.
// A lookup takes the language's entry, then GENERIC's, then the built-in
// default; an entry stored empty counts as missing and a missing or
// unreadable file gives the defaults.
//
// Saves reread and replace the whole file; a file that exists but cannot be
// read is never written over (the other guides would be lost). No lock: used
// from the main thread and the one GUI worker of the moment.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

std::string GetPromptSettingsPath();

std::string NormalizeLanguageKey(std::string_view name);
std::string NormalizeGuideKey(std::string_view name);
std::string BuildGuideSettingKey(std::string_view language, std::string_view guide);

std::string ListPromptLanguages();  // the fourteen language keys, CR LF between
std::string ListPromptGuideKeys();  // the six guide keys, CR LF between

std::string GetGuideTitle(std::string_view guide);
std::string GetGuideKeyFromTitle(std::string_view text);

std::string BuildLanguageAcceptanceRules(std::string_view language);
// The build-system rule of the active project's detected build system.
std::string BuildBuildSystemRule();
std::string GetDefaultGuideText(std::string_view language, std::string_view guide);

std::string GetPromptGuide(std::string_view language, std::string_view guide);
bool SavePromptGuide(std::string_view language, std::string_view guide, std::string_view text);
bool ResetPromptGuide(std::string_view language, std::string_view guide);
// Creates the file with the 84 default lines when it does not exist; true
// when the file exists afterwards.
bool EnsurePromptSettings();

std::string GetActivePromptGuide(std::string_view guide);
std::string GetActiveAcceptanceGuide();
std::string GetActiveBuildSystemGuide();
std::string BuildTargetAcceptanceBlock();

namespace detail {
// The build-system rule for a DetectedBuildSystem text as stored.
std::string BuildSystemRuleFor(std::string_view detectedBuildSystem);
}  // namespace detail

}  // namespace mardotel::workspace
