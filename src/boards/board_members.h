// What a member of the active board stands for: its library expert with the
// member's local overrides, the texts the board windows and reports show, and
// the next free member identifier. A member whose source expert is not in the
// library is a snapshot-only member and resolves from its overrides alone.
// Works on the process-wide records of board_state.h (same thread rules);
// an invalid index gives 0, false or the empty text.
#pragma once

#include <string>
#include <string_view>

#include "boards/expert.h"

namespace mardotel::boards {

int FindMemberLibraryExpert(int index);
bool MemberHasLocalName(int index);
bool MemberHasLocalDefinition(int index);
bool MemberHasLibrarySource(int index);

std::string ResolveMemberName(int index);
std::string ResolveMemberDefinition(int index);
// The member's effective expert: the library record (when there is one) with
// the member's identifier, effective name and definition.
bool ResolveMemberExpert(int index, Expert& expert);
// Turns a stored copy of the member's expert into its overrides: an override
// remains only where the copy differs from the library expert.
void ApplyExpertSnapshot(int index, const Expert& snapshot);
bool LoadExpertFromFile(std::string_view path, std::string_view expertId, Expert& expert);

std::string NextBoardMemberId();

std::string FormatBoardMemberListLine(int index);
std::string DescribeMemberSource(int index);
std::string FormatBoardMemberDetails(int index);
// The sanitised project name + " Expert Board", or "Working Expert Board".
std::string GetDefaultBoardDisplayName();

}  // namespace mardotel::boards
