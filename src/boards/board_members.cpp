/*
 * Works out what each member of the active board stands for by laying the member's local overrides
 * over its library expert, and falling back to the stored source identifier when the library has
 * no such expert. The Has tests decide, field by field, whether the local text wins.
 * ResolveMemberExpert builds a whole expert record from those decisions, and ApplyExpertSnapshot
 * goes the other way, keeping only what differs from the library. The list-line and detail
 * formatters are built from the same tests. Every function looks the member up again from its
 * index on each call.
 */
#include "boards/board_members.h"

#include <algorithm>

#include "boards/board_state.h"
#include "boards/detail/board_store.h"
#include "boards/detail/field_rules.h"
#include "boards/expert_library.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;

// Null when there is no such member or its source identifier is not in the library, because
// FindMemberLibraryExpert then gives 0.
const Expert* LibraryExpertOf(int index) { return GetLibraryExpert(FindMemberLibraryExpert(index)); }

}  // namespace

int FindMemberLibraryExpert(int index) {
    const BoardMember* m = GetBoardMember(index);
    // 0 is the "no library expert" result, both for an invalid member index and for an unknown
    // identifier; callers test for a value above 0.
    return m ? FindExpertIndexById(m->SourceExpertID) : 0;
}

bool MemberHasLocalName(int index) {
    const BoardMember* m = GetBoardMember(index);
    // A name made only of whitespace counts as no override, so the library name is shown instead.
    return m && !Trim(m->LocalName).empty();
}

bool MemberHasLocalDefinition(int index) {
    const BoardMember* m = GetBoardMember(index);
    return m && !Trim(m->LocalDefinition).empty();
}

bool MemberHasLibrarySource(int index) { return FindMemberLibraryExpert(index) > 0; }

std::string ResolveMemberName(int index) {
    const BoardMember* m = GetBoardMember(index);
    if (!m) return {};
    // Precedence is local name, then library name, then the raw source identifier, so a
    // snapshot-only member without a local name still shows something.
    if (MemberHasLocalName(index)) return Trim(m->LocalName);
    if (const Expert* e = LibraryExpertOf(index)) return Trim(e->Name);
    return Trim(m->SourceExpertID);
}

std::string ResolveMemberDefinition(int index) {
    const BoardMember* m = GetBoardMember(index);
    if (!m) return {};
    if (MemberHasLocalDefinition(index)) return Trim(m->LocalDefinition);
    if (const Expert* e = LibraryExpertOf(index)) return Trim(e->DefinitionText);
    // Unlike the name, the definition has no identifier fallback; with neither source it is empty.
    return {};
}

bool ResolveMemberExpert(int index, Expert& expert) {
    // Cleared first, so a false return leaves a blank record and fields the library does not
    // supply start empty.
    ClearExpertRecord(expert);
    const BoardMember* m = GetBoardMember(index);
    if (!m) return false;
    const Expert* library = LibraryExpertOf(index);
    // The whole library record is copied, so fields such as ShortSummary, BoardRole, CreatedAt and
    // OriginType carry over; the identifier, name and definition are then overwritten.
    if (library) expert = *library;
    expert.ExpertID = Trim(m->SourceExpertID);
    expert.Name = ResolveMemberName(index);
    expert.DefinitionText = ResolveMemberDefinition(index);
    // Fills only absent values: the summary defaults to the resolved name and the role to
    // BOARD_MEMBER.
    if (Trim(expert.ShortSummary).empty()) expert.ShortSummary = expert.Name;
    if (Trim(expert.BoardRole).empty()) expert.BoardRole = "BOARD_MEMBER";
    const std::string now = workspace::GetTimestamp();
    if (Trim(expert.CreatedAt).empty()) expert.CreatedAt = now;
    // UpdatedAt is always the time of this call, so two resolutions of the same member differ in
    // it.
    expert.UpdatedAt = now;
    // Marked as a board snapshot whenever the result is not the plain library record (an override
    // exists or there is no library expert); otherwise the library's OriginType stays.
    if (MemberHasLocalName(index) || MemberHasLocalDefinition(index) || !library) expert.OriginType = "board_snapshot";
    return true;
}

void ApplyExpertSnapshot(int index, const Expert& snapshot) {
    BoardMember* m = GetBoardMember(index);
    if (!m) return;
    const std::string name = Trim(snapshot.Name);
    const std::string definition = Trim(snapshot.DefinitionText);
    const Expert* library = LibraryExpertOf(index);
    // With nothing to compare against, the snapshot's trimmed texts become the overrides as they
    // are, even when empty.
    if (!library) {
        m->LocalName = name;
        m->LocalDefinition = definition;
        return;
    }
    const bool nameDiffers =
        !name.empty() && workspace::UpperAscii(name) != workspace::UpperAscii(Trim(library->Name));
    // Definitions must match exactly after trimming; any other difference, including letter case,
    // keeps the local definition.
    const bool definitionDiffers = !definition.empty() && definition != Trim(library->DefinitionText);
    m->LocalName = nameDiffers ? name : std::string();
    m->LocalDefinition = definitionDiffers ? definition : std::string();
}

bool LoadExpertFromFile(std::string_view path, std::string_view expertId, Expert& expert) {
    std::string text = path.empty() ? std::string() : workspace::ReadTextFile(path);
    return ParseExpertProfile(text, expertId, expert);
}

std::string NextBoardMemberId() {
    long long largest = 0;
    // The largest number after 'B' over all members, 0 when the list is empty, is what
    // MakeSixDigitId receives.
    for (const BoardMember& m : detail::MemberList())
        largest = std::max(largest, detail::IdNumberAfterPrefix(Trim(m.BoardMemberID), 'B'));
    return detail::MakeSixDigitId('B', largest);
}

std::string FormatBoardMemberListLine(int index) {
    const BoardMember* m = GetBoardMember(index);
    if (!m) return {};
    std::string line = ResolveMemberName(index);
    // A local definition gives "[local]" even when a library expert exists; "[snapshot]" appears
    // only without both; a local name alone adds no tag.
    if (MemberHasLocalDefinition(index))
        line += " [local]";
    else if (!MemberHasLibrarySource(index))
        line += " [snapshot]";
    // Only 0 means disabled; any other value counts as enabled.
    if (m->Enabled == 0) line += " (disabled)";
    return line;
}

std::string DescribeMemberSource(int index) {
    if (!GetBoardMember(index)) return {};
    // For example, a library member with a local name only reads "Library source available, local
    // name".
    std::string text = MemberHasLibrarySource(index) ? "Library source available" : "Snapshot-only member";
    if (MemberHasLocalName(index)) text += ", local name";
    if (MemberHasLocalDefinition(index)) text += ", local definition";
    return text;
}

std::string FormatBoardMemberDetails(int index) {
    const BoardMember* m = GetBoardMember(index);
    // Unlike the other formatters, a missing member gives a message rather than the empty text.
    if (!m) return "No active board member selected.";
    std::string text = "Enabled: " + workspace::YesNoText(m->Enabled) + "\r\n";
    text += "Board Member ID: " + Trim(m->BoardMemberID) + "\r\n";
    text += "Source Expert ID: " + Trim(m->SourceExpertID) + "\r\n";
    text += "Resolved Name: " + ResolveMemberName(index) + "\r\n";
    text += "Snapshot State: " + DescribeMemberSource(index) + "\r\n";
    text += "Last Used: " + Trim(m->LastUsed) + "\r\n";
    if (MemberHasLocalName(index)) text += "Local Name: " + Trim(m->LocalName) + "\r\n";
    if (MemberHasLocalDefinition(index)) text += "Local Definition Override: Yes\r\n";
    // The library summary is appended directly after the CR LF lines, and only when the library
    // holds the source expert.
    if (int library = FindMemberLibraryExpert(index); library > 0) text += FormatExpertSummary(library);
    return text;
}

std::string GetDefaultBoardDisplayName() {
    const std::string name = Trim(workspace::ActiveProject().ProjectName);
    if (!name.empty()) return workspace::SanitizeFolderName(name) + " Expert Board";
    return "Working Expert Board";
}

}  // namespace mardotel::boards
