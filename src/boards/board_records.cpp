/*
 * Fixes the board vocabulary as literal texts and numbers and folds free-typed settings into it.
 * Mode and policy are trimmed, upper-cased and matched against fixed spellings, and unknown input
 * falls back to the defaults; round counts are clamped. The reset functions replace a record with
 * a default one and then write the default settings, and NormalizeCommon applies one set of
 * normalisers to both the active board and presets. Keeps no state.
 */
#include "boards/board_records.h"

#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;
using workspace::UpperAscii;

// Upper-case only. IsPresetBoardRef upper-cases the reference before comparing, so
// "preset:P000001" counts, while GetPresetIdFromBoardRef cuts from the unconverted text and keeps
// the identifier's case.
constexpr std::string_view kPresetPrefix = "PRESET:";

// Matches the three spellings of a two-word choice ("A_B", "A B", "A-B").
bool MatchesWord(const std::string& upper, std::string_view word) {
    if (upper == word) return true;
    std::string spaced(word), hyphened(word);
    for (char& c : spaced)
        if (c == '_') c = ' ';
    for (char& c : hyphened)
        if (c == '_') c = '-';
    return upper == spaced || upper == hyphened;
}

template <typename Record>
void NormalizeCommon(Record& r) {
    r.DiscussionMode = NormalizeDiscussionMode(r.DiscussionMode);
    r.DecisionPolicy = NormalizeDecisionPolicy(r.DecisionPolicy);
    r.MaxRounds = ClampMaxRounds(r.MaxRounds);
    r.PreferredBoardDesignProvider = workspace::CanonicalizeStageRoute(workspace::GetStageKeyExpertBoard(), r.PreferredBoardDesignProvider);
    r.PreferredDiscussionProvider = workspace::CanonicalizeStageRoute(workspace::GetStageKeyDiscussion(), r.PreferredDiscussionProvider);
    r.PreferredReviewProvider = workspace::CanonicalizeStageRoute(workspace::GetStageKeyReview(), r.PreferredReviewProvider);
}

}  // namespace

std::string GetBoardRefDefault() { return "DEFAULT"; }
std::string GetBoardRefNone() { return "NONE"; }
std::string GetBoardRefCurrent() { return "CURRENT"; }
std::string GetStageKeyGoalDefinition() { return "GOAL_DEFINITION"; }
std::string GetStageKeyGoalElaboration() { return "GOAL_ELABORATION"; }
std::string GetStageKeyActionCycle() { return "ACTION_CYCLE"; }
std::string GetDefaultDiscussionMode() { return "ROUND_ROBIN"; }
std::string GetDefaultDecisionPolicy() { return "MAJORITY"; }
int GetDefaultMaxRounds() { return 3; }
std::string GetDefaultBoardDesignProvider() { return "LMSTUDIO"; }
std::string GetDefaultDiscussionProvider() { return "LMSTUDIO"; }
std::string GetDefaultReviewProvider() { return "LMSTUDIO"; }

std::string NormalizeDiscussionMode(std::string_view mode) {
    // E.g. " free debate " becomes "FREE DEBATE", matches FREE_DEBATE and returns that spelling;
    // empty or unknown text gives ROUND_ROBIN.
    const std::string u = UpperAscii(Trim(mode));
    for (std::string_view word : {"ROUND_ROBIN", "ONE_SHOT", "FREE_DEBATE"})
        if (MatchesWord(u, word)) return std::string(word);
    return GetDefaultDiscussionMode();
}

std::string NormalizeDecisionPolicy(std::string_view policy) {
    const std::string u = UpperAscii(Trim(policy));
    // MAJORITY and UNANIMOUS match only their exact spelling; only LEAD_REVIEWER also accepts a
    // blank or hyphen for its underscore. Anything else, empty text included, gives MAJORITY.
    if (u == "MAJORITY") return "MAJORITY";
    if (u == "UNANIMOUS") return "UNANIMOUS";
    if (MatchesWord(u, "LEAD_REVIEWER")) return "LEAD_REVIEWER";
    return GetDefaultDecisionPolicy();
}

// Takes a 64-bit count so a large value read from text clamps before narrowing: 0 or -5 give 3, 20
// gives 12, and 7 stays 7.
int ClampMaxRounds(long long rounds) {
    if (rounds <= 0) return 3;
    if (rounds > 12) return 12;
    return static_cast<int>(rounds);
}

std::string MakePresetBoardRef(std::string_view boardId) { return std::string(kPresetPrefix) + Trim(boardId); }

bool IsPresetBoardRef(std::string_view ref) {
    return UpperAscii(Trim(ref)).compare(0, kPresetPrefix.size(), kPresetPrefix) == 0;
}

std::string GetPresetIdFromBoardRef(std::string_view ref) {
    if (!IsPresetBoardRef(ref)) return {};
    return Trim(ref).substr(kPresetPrefix.size());
}

bool ContainsTextLine(std::string_view list, std::string_view text) {
    // Wrapping both sides in CR LF lets find match only whole lines: in "ALPHA\r\nBETA", "beta"
    // matches but "bet" does not. Only the list's outer ends are trimmed, so inner lines are
    // compared with their blanks.
    const std::string haystack = "\r\n" + UpperAscii(Trim(list)) + "\r\n";
    const std::string needle = "\r\n" + UpperAscii(Trim(text)) + "\r\n";
    return haystack.find(needle) != std::string::npos;
}

std::string AddUniqueTextLine(std::string_view list, std::string_view text) {
    std::string out(list);
    const std::string item = Trim(text);
    // Blank text, or a line already present (compared case-blind), returns the list unchanged;
    // otherwise the trimmed text is joined with CR LF, with the separator added only when the list
    // is not empty.
    if (item.empty() || ContainsTextLine(list, item)) return out;
    if (!out.empty()) out += "\r\n";
    return out + item;
}

void ResetBoardMember(BoardMember& member) { member = BoardMember{}; }

void ResetActiveBoardSettings(ActiveBoard& b) {
    // Assigning a fresh record clears every field first, so everything besides the six settings
    // below, such as the name and counters, is blank or 0.
    b = ActiveBoard{};
    b.DiscussionMode = GetDefaultDiscussionMode();
    b.DecisionPolicy = GetDefaultDecisionPolicy();
    b.MaxRounds = GetDefaultMaxRounds();
    b.PreferredBoardDesignProvider = GetDefaultBoardDesignProvider();
    b.PreferredDiscussionProvider = GetDefaultDiscussionProvider();
    b.PreferredReviewProvider = GetDefaultReviewProvider();
}

void ResetBoardPreset(BoardPreset& p) {
    p = BoardPreset{};
    p.DiscussionMode = GetDefaultDiscussionMode();
    p.DecisionPolicy = GetDefaultDecisionPolicy();
    p.MaxRounds = GetDefaultMaxRounds();
    p.PreferredBoardDesignProvider = GetDefaultBoardDesignProvider();
    p.PreferredDiscussionProvider = GetDefaultDiscussionProvider();
    p.PreferredReviewProvider = GetDefaultReviewProvider();
}

void ResetPresetMemberRow(BoardPresetMember& row) { row = BoardPresetMember{}; }

void ResetStageBoardRouting(StageBoards& r) {
    r.DefaultBoardRef = GetBoardRefCurrent();
    r.GoalDefinitionBoardRef = GetBoardRefDefault();
    r.GoalElaborationBoardRef = GetBoardRefDefault();
    r.ActionCycleBoardRef = GetBoardRefDefault();
}

void ResetBoardGateRecord(BoardGate& gate) { gate = BoardGate{}; }

void NormalizeBoardSettings(ActiveBoard& board) { NormalizeCommon(board); }

void NormalizeBoardPreset(BoardPreset& preset) { NormalizeCommon(preset); }

}  // namespace mardotel::boards
