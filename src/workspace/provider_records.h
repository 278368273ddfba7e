// The rules that judge each of the six providers by its settings record
// (provider_record.h): defaults, API keys, validation with its messages, the
// validation report, "proven" and "eligible", the readiness line, the
// reprobe marking, the local-first search and the run folders.
// The records live inside the process-wide AppSettings (app_settings.h);
// indexes are 1 to 6 as in the provider registry. Nothing here saves the
// settings: whoever changes a record calls SaveAppConfig afterwards.
// Same thread rules as AppSettings: no lock, one changing thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "workspace/provider_record.h"

namespace mardotel::workspace {

// The record of a provider 1 to 6 in the process-wide settings; nullptr for
// any other index.
ProviderRecord* FindProviderRecord(int index);
// Fills the record of index 1 to 6 with its defaults.
void InitProviderRecord(int index, ProviderRecord& record);

std::string GetDefaultProviderWorkDir(int index);
std::string GetDefaultProviderOutputDir(int index);
std::string GetProviderOutputDir(int index);
std::string MakeRunStamp();
// Creates and returns a new run folder for one provider call below the
// provider's output folder. The folder is made here and never shared: when
// the stamped name is taken (two calls in one tick, parallel workers), the
// next free "_2", "_3", ... suffix is used. Gives the stamped path uncreated
// when the output folder cannot be made.
std::string MakeProviderRunFolder(int index);

bool IsHttpUrl(std::string_view text);
bool IsOpenAiProvider(int index);
bool IsExecutableResolvable(std::string_view path);
std::string TrimTrailingSlashes(std::string_view url, std::string_view defaultUrl);

// The keys sent when a record holds none. They are placeholders of the local
// servers, not secrets; the environment may replace them
// (MARDOTEL_TAVENRIX_DEFAULT_KEY, MARDOTEL_LMSTUDIO_DEFAULT_KEY).
std::string GetTavenrixDefaultKey();
std::string GetLmStudioDefaultKey();
std::string GetOpenAiApiKey();
std::string GetProviderApiKey(int index);

// The first failing check gives false and its reason (never holding a key).
// Fills a blank WorkingDir and the OutputDir in memory and creates the output
// folder.
bool ValidateProvider(int index, std::string& reason);
std::string BuildProviderValidationReport(bool includeDisabled);
void ResetProviderCapabilities(int index);

bool IsProviderConfigured(int index);
bool CanProviderTranscribe(int index);
// The route a stage may keep: TRANSCRIBE only a provider that can transcribe
// (else OPENAI), BOARD_DEFAULT only on board-driven stages, a provider only
// of the workflow class; everything else becomes AUTO_LOCAL.
std::string CanonicalizeStageRoute(std::string_view stage, std::string_view route);
bool IsProviderProven(int index);
bool IsProviderWorkflowEligible(int index);
std::string FormatProviderReadiness(int index);
void MarkProviderReprobeRequired(int index, std::string_view message);
std::string GetProviderDefaultModelText(int index);
int FindFirstAutoLocalProvider(std::string_view stage);

}  // namespace mardotel::workspace
