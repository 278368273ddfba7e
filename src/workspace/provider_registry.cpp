/*
 * Holds the fixed table of the six providers in index order and answers lookups on it: key,
 * display name and default class by 1-based index, and the index back from a key or a display
 * name. The same code supplies the fixed stage and route keys, converts routes between key and
 * display text, and builds setting names. Every lookup goes through Info or a scan of the table,
 * so reordering the table changes which provider each index means.
 */
#include "workspace/provider_registry.h"

#include <array>

#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// defaultClass uses 1 for a local tool agent, 2 for a cloud agent and 3 for transcribe only,
// matching GetProviderClassName.
struct ProviderInfo {
    const char* key;
    const char* displayName;
    int defaultClass;
};

constexpr std::array<ProviderInfo, 6> kProviders{{
    {"CODEX", "Codex", 2},
    {"KIMI", "Kimi", 2},
    {"OPENCODE", "OpenCode", 2},
    {"LMSTUDIO", "LM Studio", 1},
    {"TAVENRIX", "Tavenrix", 1},
    {"OPENAI", "OpenAI Whisper / Transcribe", 3},
}};

// An out-of-range index gives nullptr, which the three getters below turn into "", "" and class 0.
const ProviderInfo* Info(int index) {
    if (index < 1 || index > static_cast<int>(kProviders.size())) return nullptr;
    return &kProviders[static_cast<size_t>(index - 1)];
}

}  // namespace

std::string GetProviderKey(int index) {
    const ProviderInfo* p = Info(index);
    return p ? p->key : "";
}

std::string GetProviderDisplayName(int index) {
    const ProviderInfo* p = Info(index);
    return p ? p->displayName : "";
}

int GetDefaultProviderClass(int index) {
    const ProviderInfo* p = Info(index);
    return p ? p->defaultClass : 0;
}

// Any value other than 1 to 3, including the 0 that an unknown index gets, is named "Disabled For
// Workflow".
std::string GetProviderClassName(int providerClass) {
    switch (providerClass) {
        case 1: return "Local Tool Agent";
        case 2: return "Cloud Agent";
        case 3: return "Transcribe Only";
        default: return "Disabled For Workflow";
    }
}

bool IsProbeableProvider(int index) { return index == kProviderLmStudio || index == kProviderTavenrix; }
// Relies on the indexes from kProviderLmStudio to kProviderOpenAi forming one contiguous range.
bool IsEndpointProvider(int index) { return index >= kProviderLmStudio && index <= kProviderOpenAi; }
bool IsModelEditableProvider(int index) { return index == kProviderLmStudio || index == kProviderOpenAi; }
bool IsLmStudioProvider(int index) { return index == kProviderLmStudio; }

// Judged by the registry's default class, so a record whose ProviderClass was changed still
// answers by its default.
bool IsWorkflowClassProvider(int index) {
    const int c = GetDefaultProviderClass(index);
    return c == 1 || c == 2;
}

// Returns the 1-based table position of the first key equal under NormalizeMatchKey, or 0 when
// none matches; 0 is never a valid index.
int FindProviderByKey(std::string_view text) {
    const std::string wanted = NormalizeMatchKey(text);
    for (int i = 1; i <= static_cast<int>(kProviders.size()); ++i)
        if (NormalizeMatchKey(kProviders[static_cast<size_t>(i - 1)].key) == wanted) return i;
    return 0;
}

int FindProviderByDisplayName(std::string_view text) {
    const std::string wanted = NormalizeMatchKey(text);
    for (int i = 1; i <= static_cast<int>(kProviders.size()); ++i)
        if (NormalizeMatchKey(kProviders[static_cast<size_t>(i - 1)].displayName) == wanted) return i;
    return 0;
}

// Example: index 2 with field "ApiKey" gives "Provider.KIMI.ApiKey", while an out-of-range index
// gives "Provider..ApiKey".
std::string GetProviderSettingKey(int index, std::string_view field) {
    std::string key = "Provider.";
    key += GetProviderKey(index);
    key += '.';
    key += field;
    return key;
}

std::string GetStageKeyDefinition() { return "DEFINITION"; }
std::string GetStageKeyElaboration() { return "ELABORATION"; }
std::string GetStageKeyExpertBoard() { return "EXPERTBOARD"; }
std::string GetStageKeyDiscussion() { return "DISCUSSION"; }
std::string GetStageKeyExecution() { return "EXECUTION"; }
std::string GetStageKeyReview() { return "REVIEW"; }
std::string GetStageKeyTesting() { return "TESTING"; }
std::string GetStageKeyCompletion() { return "COMPLETION"; }
std::string GetStageKeyTranscribe() { return "TRANSCRIBE"; }

// Only trims and uppercases, so " review " becomes "REVIEW"; no check is made that the word is a
// known stage.
std::string CanonicalStageKey(std::string_view word) { return UpperAscii(Trim(word)); }

bool IsBoardDrivenStage(std::string_view stage) {
    const std::string s = CanonicalStageKey(stage);
    return s == "EXPERTBOARD" || s == "DISCUSSION" || s == "REVIEW";
}

std::string GetAutoLocalRouteKey() { return "AUTO_LOCAL"; }
std::string GetAutoLocalRouteDisplay() { return "Auto (Local First)"; }
std::string GetBoardDefaultRouteKey() { return "BOARD_DEFAULT"; }
std::string GetBoardDefaultRouteDisplay() { return "Use Board Default"; }

// An unknown route comes back trimmed and uppercased rather than empty. RouteDisplayToKey gives an
// empty string for unknown text, so the two functions are not exact inverses.
std::string RouteKeyToDisplay(std::string_view route) {
    const std::string r = UpperAscii(Trim(route));
    if (r == GetAutoLocalRouteKey()) return GetAutoLocalRouteDisplay();
    if (r == GetBoardDefaultRouteKey()) return GetBoardDefaultRouteDisplay();
    if (int index = FindProviderByKey(r)) return GetProviderDisplayName(index);
    return r;
}

std::string RouteDisplayToKey(std::string_view display) {
    const std::string d = NormalizeMatchKey(display);
    if (d == NormalizeMatchKey(GetAutoLocalRouteDisplay())) return GetAutoLocalRouteKey();
    if (d == NormalizeMatchKey(GetBoardDefaultRouteDisplay())) return GetBoardDefaultRouteKey();
    if (int index = FindProviderByDisplayName(display)) return GetProviderKey(index);
    return {};
}

// CODEX is last in this list, yet IsAutoLocalAllowedProvider rejects it and
// FindFirstAutoLocalProvider leaves it out.
std::string GetAutoLocalCandidateOrder() { return "TAVENRIX\r\nLMSTUDIO\r\nKIMI\r\nOPENCODE\r\nCODEX"; }

bool IsAutoLocalAllowedProvider(std::string_view providerKey) {
    return NormalizeMatchKey(providerKey) != NormalizeMatchKey(GetProviderKey(kProviderCodex));
}

// Example: ("a", " b ") gives "a, b", and a blank item returns the list unchanged. A blank list
// gets no separator but keeps its blanks, so ("  ", "b") gives "  b".
std::string AppendListItem(std::string_view list, std::string_view item) {
    const std::string trimmedItem = Trim(item);
    std::string out(list);
    if (trimmedItem.empty()) return out;
    if (!Trim(list).empty()) out += ", ";
    out += trimmedItem;
    return out;
}

}  // namespace mardotel::workspace
