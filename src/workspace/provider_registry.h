// The fixed vocabulary of providers, stages and routes: the six provider keys
// with their display names and default classes, the class names, the nine
// routed stage keys, the route keys with their display texts and the
// local-first candidate order. Holds no state; thread-safe; never fails
// (an unknown index or text gives an empty key, class 0 or index 0).
#pragma once

#include <string>
#include <string_view>

namespace mardotel::workspace {

constexpr int kProviderCodex = 1;
constexpr int kProviderKimi = 2;
constexpr int kProviderOpenCode = 3;
constexpr int kProviderLmStudio = 4;
constexpr int kProviderTavenrix = 5;
constexpr int kProviderOpenAi = 6;

std::string GetProviderKey(int index);
std::string GetProviderDisplayName(int index);
int GetDefaultProviderClass(int index);
std::string GetProviderClassName(int providerClass);

// The one form of a stage word the code compares: trimmed, ASCII upper case
// ("  discussion " gives "DISCUSSION"). The functions that take a stage word
// from outside (the command line, the settings, the route keys, callers of
// the resolution) bring it to this form once; the GetStageKey getters give it.
std::string CanonicalStageKey(std::string_view word);

bool IsProbeableProvider(int index);
bool IsEndpointProvider(int index);
bool IsModelEditableProvider(int index);
bool IsLmStudioProvider(int index);
bool IsWorkflowClassProvider(int index);

int FindProviderByKey(std::string_view text);
int FindProviderByDisplayName(std::string_view text);
std::string GetProviderSettingKey(int index, std::string_view field);

std::string GetStageKeyDefinition();
std::string GetStageKeyElaboration();
std::string GetStageKeyExpertBoard();
std::string GetStageKeyDiscussion();
std::string GetStageKeyExecution();
std::string GetStageKeyReview();
std::string GetStageKeyTesting();
std::string GetStageKeyCompletion();
std::string GetStageKeyTranscribe();
bool IsBoardDrivenStage(std::string_view stage);

std::string GetAutoLocalRouteKey();
std::string GetAutoLocalRouteDisplay();
std::string GetBoardDefaultRouteKey();
std::string GetBoardDefaultRouteDisplay();
std::string RouteKeyToDisplay(std::string_view route);
std::string RouteDisplayToKey(std::string_view display);
std::string GetAutoLocalCandidateOrder();
bool IsAutoLocalAllowedProvider(std::string_view providerKey);
std::string AppendListItem(std::string_view list, std::string_view item);

}  // namespace mardotel::workspace
