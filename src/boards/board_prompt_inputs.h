// The board-derived inputs of board prompts: the member text blocks, the
// number of enabled members, the lead reviewer, the discussion settings and
// the board's preferred provider for a stage. "CURRENT" reads the active board
// in memory; "PRESET:<id>" reads the preset's files and its loaded record;
// "DEFAULT" must be resolved by the caller first (only
// GetBoardPreferredProvider reads "DEFAULT" and the empty text as "CURRENT").
// Nothing fails: other references give the empty text, 0 or the defaults.
// Normalises the active board settings or the loaded preset in place as a
// side effect; writes nothing. Same thread rules as board_state.h.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::boards {

// For every included member: "Expert: <name>", "Role: <role>",
// "Definition:", the definition and an empty line, each line ending in CR LF.
std::string FormatBoardMembersForPrompt(std::string_view ref);
std::string FormatActiveBoardMembersForPrompt();
std::string FormatPresetMembersForPrompt(std::string_view boardId);
int CountEnabledPresetMembers(std::string_view boardId);
int CountEnabledMembersForRef(std::string_view ref);
std::string FirstEnabledMemberName();
std::string ResolveLeadReviewerName(std::string_view ref);
void GetBoardDiscussionSettings(std::string_view ref, std::string& discussionMode, std::string& decisionPolicy,
                                int& maxRounds);
// The board's preferred route key for EXPERTBOARD, DISCUSSION or REVIEW; the
// empty text for every other stage.
std::string GetBoardPreferredProvider(std::string_view stageKey, std::string_view ref);

}  // namespace mardotel::boards
