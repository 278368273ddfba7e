/*
 * Keeps the loaded project's active board in step with its files: a load resets the process-wide
 * records, then reads the settings, the member rows and each member's local expert copy into them,
 * and a save writes them back. Any of those files that existed but could not be read raises one
 * flag that blocks every board write until the next load; stage routing has its own load, save and
 * flag. Member edits change the list in memory, renumber and recount it, then save through Finish
 * when a project is loaded. RefreshBoardReadiness runs after loads, saves and edits to recompute
 * readiness from the member count and the stage references.
 */
#include "boards/active_board.h"

#include <utility>

#include "boards/board_members.h"
#include "boards/board_paths.h"
#include "boards/board_presets.h"
#include "boards/board_state.h"
#include "boards/detail/board_store.h"
#include "boards/detail/field_rules.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;
using workspace::UpperAscii;

// Set while a board file of the loaded project (settings, member list or a
// member's local expert copy) exists but could not be read; writing the board
// then would replace what is stored with the defaults in memory.
bool g_boardFilesUnreadable = false;
// Same rule for the routing file alone: LoadStageBoardRouting clears it and SaveStageBoardRouting
// checks it, so an unreadable board file does not block routing saves, nor the reverse.
bool g_routingUnreadable = false;

std::string ProjectName() { return workspace::ActiveProject().ProjectName; }

// Without a project, members are tagged with the fixed "Working Board" name instead of a project
// name.
std::string MemberWorkspaceName() {
    return workspace::IsProjectLoaded() ? ProjectName() : std::string("Working Board");
}

// Reads a board file; an unreadable one raises `flag` and reads as empty.
std::string ReadBoardFile(const std::string& path, bool& flag) {
    std::string text;
    // Only the Unreadable status touches the flag, and nothing here clears it, so one flag gathers
    // failures from several reads in a row (settings, members, each copy) until the caller resets
    // it.
    if (workspace::ReadTextFileChecked(path, text) == workspace::TextReadStatus::Unreadable) {
        flag = true;
        workspace::AppLog("Board file could not be read: " + path);
    }
    return text;
}

// Called after every change to the list so the settings written on save carry the real count;
// BoardReady counts all members, enabled or not.
void FollowMemberCount() {
    ActiveBoard& board = GetActiveBoardSettings();
    board.ActiveMemberCount = GetBoardMemberCount();
    board.BoardReady = board.ActiveMemberCount > 0 ? 1 : 0;
}

// SortOrder becomes the 1-based list position; removing member 2 of 3 turns the old third member's
// 3 into 2, so the stored order matches the list order again.
void RenumberMembers() {
    auto& members = detail::MemberList();
    for (size_t i = 0; i < members.size(); ++i) members[i].SortOrder = static_cast<int>(i + 1);
}

std::string MemberListLine(const BoardMember& m) {
    // Identifiers go through the same flattening as the texts (a no-op for
    // real identifiers) so that no stored value can split or add a row.
    using workspace::FlattenToSingleLine;
    // Row layout is ID|order|enabled|source|local name|last used, the fields 1 to 6 that
    // LoadActiveBoard reads back; any nonzero Enabled is written as 1.
    return FlattenToSingleLine(m.BoardMemberID) + "|" + std::to_string(m.SortOrder) + "|" +
           (m.Enabled != 0 ? "1" : "0") + "|" + FlattenToSingleLine(m.SourceExpertID) + "|" +
           FlattenToSingleLine(m.LocalName) + "|" + FlattenToSingleLine(m.LastUsed);
}

// The key names here must match those read in LoadActiveBoard and ReadBoardSettings; the default
// file made by EnsureActiveBoardFiles has no final line break, a saved one has.
std::string SettingsText(const ActiveBoard& b, bool finalLineBreak) {
    workspace::CfgTextBuilder t;
    t.Raw("WorkspaceName", Trim(b.WorkspaceName))
        .Raw("BoardName", Trim(b.BoardName))
        .Raw("DiscussionMode", Trim(b.DiscussionMode))
        .Raw("DecisionPolicy", Trim(b.DecisionPolicy))
        .Int("MaxRounds", b.MaxRounds)
        .Raw("PreferredBoardDesignProvider", Trim(b.PreferredBoardDesignProvider))
        .Raw("PreferredDiscussionProvider", Trim(b.PreferredDiscussionProvider))
        .Raw("PreferredReviewProvider", Trim(b.PreferredReviewProvider))
        .Int("BoardReady", b.BoardReady)
        .Int("ActiveMemberCount", b.ActiveMemberCount)
        .Raw("LastSuggestionStamp", Trim(b.LastSuggestionStamp))
        .Raw("LastBoardUpdateStamp", Trim(b.LastBoardUpdateStamp));
    return t.Text(finalLineBreak);
}

// Board settings as a settings file or Board.cfg gives them, defaults for
// missing keys (the name's default is the caller's).
void ReadBoardSettings(const workspace::CfgLines& cfg, std::string_view defaultName, ActiveBoard& b) {
    // Shared by project load and preset load; MaxRounds falls back to 3, and both callers run
    // NormalizeActiveBoardSettings afterwards rather than checking ranges here.
    b.BoardName = cfg.Get("BoardName", defaultName);
    b.DiscussionMode = cfg.Get("DiscussionMode", GetDefaultDiscussionMode());
    b.DecisionPolicy = cfg.Get("DecisionPolicy", GetDefaultDecisionPolicy());
    b.MaxRounds = detail::ReadInt32(cfg.Get("MaxRounds", "3"));
    b.PreferredBoardDesignProvider = cfg.Get("PreferredBoardDesignProvider", GetDefaultBoardDesignProvider());
    b.PreferredDiscussionProvider = cfg.Get("PreferredDiscussionProvider", GetDefaultDiscussionProvider());
    b.PreferredReviewProvider = cfg.Get("PreferredReviewProvider", GetDefaultReviewProvider());
}

// Saves with a loaded project and picks the message that says where the edit went.
std::string Finish(const char* projectMessage, const char* workingMessage) {
    // The save's result is ignored, so the project message comes back even when the write failed
    // or was refused because a board file was unreadable.
    if (!workspace::IsProjectLoaded()) return workingMessage;
    SaveActiveBoard();
    return projectMessage;
}

}  // namespace

// A section header followed by the four references, each trimmed; the keys match those read in
// LoadStageBoardRouting.
std::string SerializeStageBoardRouting(const StageBoards& r) {
    workspace::CfgTextBuilder t;
    t.Section("StageBoards")
        .Raw("DefaultBoardRef", Trim(r.DefaultBoardRef))
        .Raw("GoalDefinitionBoardRef", Trim(r.GoalDefinitionBoardRef))
        .Raw("GoalElaborationBoardRef", Trim(r.GoalElaborationBoardRef))
        .Raw("ActionCycleBoardRef", Trim(r.ActionCycleBoardRef));
    return t.Text(true);
}

std::string SerializeStageBoardRouting() { return SerializeStageBoardRouting(GetStageBoards()); }

// Creates only what is missing; an existing file, even one that cannot be read, is left as it is,
// and an empty path is skipped.
void EnsureActiveBoardFiles() {
    if (!workspace::IsProjectLoaded()) return;
    workspace::EnsureFolder(GetCurrentExpertsFolderPath());
    workspace::EnsureFolder(GetCurrentLocalExpertCopiesFolderPath());
    const std::string cfg = GetCurrentActiveBoardCfgPath();
    // A new settings file holds the reset defaults with the project's name and the default board
    // name.
    if (!cfg.empty() && !workspace::FileExists(cfg)) {
        ActiveBoard defaults;
        ResetActiveBoardSettings(defaults);
        defaults.WorkspaceName = ProjectName();
        defaults.BoardName = GetDefaultBoardDisplayName();
        workspace::WriteTextFile(cfg, SettingsText(defaults, false));
    }
    const std::string members = GetCurrentActiveBoardMembersPath();
    if (!members.empty() && !workspace::FileExists(members)) workspace::WriteTextFile(members, "");
    const std::string routing = GetCurrentStageBoardRoutingPath();
    if (!routing.empty() && !workspace::FileExists(routing)) {
        StageBoards reset;
        ResetStageBoardRouting(reset);
        workspace::WriteTextFile(routing, SerializeStageBoardRouting(reset));
    }
}

bool LoadActiveBoard() {
    // Everything is reset before the project check, so without a project the records become an
    // empty working board and the call returns false; clearing the flag lets a new load lift an
    // earlier refusal.
    detail::MemberList().clear();
    ActiveBoard& board = GetActiveBoardSettings();
    ResetActiveBoardSettings(board);
    g_boardFilesUnreadable = false;
    if (!workspace::IsProjectLoaded()) return false;

    // Creating missing files first means a new project reads its defaults instead of finding
    // nothing.
    EnsureActiveBoardFiles();
    const std::string settings = ReadBoardFile(GetCurrentActiveBoardCfgPath(), g_boardFilesUnreadable);
    const std::string members = ReadBoardFile(GetCurrentActiveBoardMembersPath(), g_boardFilesUnreadable);

    const workspace::CfgLines cfg(settings);
    board.WorkspaceName = cfg.Get("WorkspaceName", ProjectName());
    ReadBoardSettings(cfg, GetDefaultBoardDisplayName(), board);
    // The stored BoardReady and ActiveMemberCount are read, but FollowMemberCount below replaces
    // both with values from the rows actually loaded.
    board.BoardReady = detail::ReadInt32(cfg.Get("BoardReady", "0"));
    board.ActiveMemberCount = detail::ReadInt32(cfg.Get("ActiveMemberCount", "0"));
    board.LastSuggestionStamp = cfg.Get("LastSuggestionStamp", "");
    board.LastBoardUpdateStamp = cfg.Get("LastBoardUpdateStamp", "");
    NormalizeActiveBoardSettings();

    // Each row becomes a member in file order; a blank last-used value takes the board's last
    // update stamp.
    detail::ForEachRow(members, [&](const std::string& line) {
        BoardMember m;
        m.BoardMemberID = GetListRowField(line, 1);
        m.SortOrder = detail::ReadInt32(GetListRowField(line, 2));
        m.Enabled = detail::ReadInt32(GetListRowField(line, 3));
        m.SourceExpertID = GetListRowField(line, 4);
        m.LocalName = GetListRowField(line, 5);
        m.LastUsed = GetListRowField(line, 6);
        m.WorkspaceName = ProjectName();
        if (Trim(m.LastUsed).empty()) m.LastUsed = board.LastBoardUpdateStamp;
        detail::MemberList().push_back(std::move(m));
        // The new member's 1-based index equals the current count; its local copy may raise the
        // unreadable flag, which then blocks the save.
        ApplyLocalExpertCopy(GetBoardMemberCount());
    });
    FollowMemberCount();

    // Routing is loaded after the members so its readiness refresh sees this board's member count
    // when a stage points at the current board.
    LoadStageBoardRouting();
    RefreshBoardReadiness();
    return true;
}

bool SaveActiveBoard() {
    if (!workspace::IsProjectLoaded()) return false;
    EnsureActiveBoardFiles();

    ActiveBoard& board = GetActiveBoardSettings();
    board.WorkspaceName = ProjectName();
    NormalizeActiveBoardSettings();
    FollowMemberCount();
    // The settings text is built after the stamp is set, so the file carries this save's time; the
    // in-memory stamp changes even when the write is then refused.
    const std::string now = workspace::GetTimestamp();
    board.LastBoardUpdateStamp = now;
    const std::string settings = SettingsText(board, true);

    std::string lines;
    // Rows are joined with CR LF and no final break; members with a blank last-used value take
    // this save's time. Local copies are written per member, but their results do not count toward
    // the return value.
    for (int i = 1; i <= GetBoardMemberCount(); ++i) {
        BoardMember& m = *GetBoardMember(i);
        if (Trim(m.LastUsed).empty()) m.LastUsed = now;
        if (i > 1) lines += "\r\n";
        lines += MemberListLine(m);
        if (!g_boardFilesUnreadable) WriteLocalExpertCopy(i);
    }

    bool written = false;
    // With an unreadable board file nothing is written and false is returned, yet readiness and
    // project state are still refreshed and saved below.
    if (g_boardFilesUnreadable) {
        workspace::AppLog("Board not saved: its files could not be read when the project was loaded.");
    } else {
        const bool settingsOk = workspace::WriteTextFile(GetCurrentActiveBoardCfgPath(), settings);
        const bool membersOk = workspace::WriteTextFile(GetCurrentActiveBoardMembersPath(), lines);
        written = settingsOk && membersOk;
    }

    RefreshBoardReadiness();
    // The project state is saved whatever the board write gave, so the recomputed ExpertsReady
    // reaches it.
    workspace::SaveProjectState();
    return written;
}

// Writes the member's resolved expert to the copy path named by its BoardMemberID; false without a
// project, for a bad index, an empty path or an expert that cannot be resolved.
bool WriteLocalExpertCopy(int index) {
    if (!workspace::IsProjectLoaded()) return false;
    const BoardMember* m = GetBoardMember(index);
    if (!m) return false;
    const std::string path = GetCurrentLocalExpertCopyPath(m->BoardMemberID);
    Expert effective;
    if (path.empty() || !ResolveMemberExpert(index, effective)) return false;
    return workspace::WriteTextFile(path, SerializeExpert(effective));
}

void ApplyLocalExpertCopy(int index) {
    if (!workspace::IsProjectLoaded()) return;
    const BoardMember* m = GetBoardMember(index);
    if (!m) return;
    const std::string path = GetCurrentLocalExpertCopyPath(m->BoardMemberID);
    if (path.empty()) return;
    // The copy alone holds the member's local definition: one that exists but
    // cannot be read must not be rewritten without it. A missing copy reads
    // as empty and changes nothing.
    const std::string text = ReadBoardFile(path, g_boardFilesUnreadable);
    Expert copy;
    // The copy is parsed against the member's source expert and applied only when parsing
    // succeeds; an empty text from a missing file changes nothing.
    if (ParseExpertProfile(text, m->SourceExpertID, copy)) ApplyExpertSnapshot(index, copy);
}

bool LoadStageBoardRouting() {
    StageBoards& refs = GetStageBoards();
    ResetStageBoardRouting(refs);
    g_routingUnreadable = false;
    if (!workspace::IsProjectLoaded()) return false;

    workspace::EnsureFolder(GetCurrentExpertsFolderPath());
    const std::string path = GetCurrentStageBoardRoutingPath();
    // A missing file is written from the just-reset routing; this comes after the flag is cleared,
    // so that save is not refused.
    if (!path.empty() && !workspace::FileExists(path)) SaveStageBoardRouting();
    const std::string text = ReadBoardFile(path, g_routingUnreadable);
    const workspace::CfgLines cfg(text);
    // DefaultBoardRef falls back to the current board and each stage to DEFAULT, which
    // ResolveStageBoardRef sends back to DefaultBoardRef.
    refs.DefaultBoardRef = cfg.Get("DefaultBoardRef", GetBoardRefCurrent());
    refs.GoalDefinitionBoardRef = cfg.Get("GoalDefinitionBoardRef", GetBoardRefDefault());
    refs.GoalElaborationBoardRef = cfg.Get("GoalElaborationBoardRef", GetBoardRefDefault());
    refs.ActionCycleBoardRef = cfg.Get("ActionCycleBoardRef", GetBoardRefDefault());
    RefreshBoardReadiness();
    return true;
}

bool SaveStageBoardRouting() {
    if (!workspace::IsProjectLoaded()) return false;
    if (g_routingUnreadable) {
        workspace::AppLog("Stage board routing not saved: its file could not be read when the project was loaded.");
        return false;
    }
    workspace::EnsureFolder(GetCurrentExpertsFolderPath());
    const bool ok = workspace::WriteTextFile(GetCurrentStageBoardRoutingPath(), SerializeStageBoardRouting());
    RefreshBoardReadiness();
    return ok;
}

// Example: GoalElaborationBoardRef " default " trims and upper-cases to DEFAULT, so
// DefaultBoardRef is used; if that is blank the result is NONE. An unknown stage key keeps DEFAULT
// and also ends at DefaultBoardRef.
std::string ResolveStageBoardRef(std::string_view stageKey) {
    const std::string stage = workspace::CanonicalStageKey(stageKey);
    const StageBoards& refs = GetStageBoards();
    std::string ref = GetBoardRefDefault();
    if (stage == GetStageKeyGoalDefinition())
        ref = refs.GoalDefinitionBoardRef;
    else if (stage == GetStageKeyGoalElaboration())
        ref = refs.GoalElaborationBoardRef;
    else if (stage == GetStageKeyActionCycle())
        ref = refs.ActionCycleBoardRef;
    ref = Trim(ref);
    if (ref.empty() || UpperAscii(ref) == GetBoardRefDefault()) ref = Trim(refs.DefaultBoardRef);
    return ref.empty() ? GetBoardRefNone() : ref;
}

// DEFAULT is judged by what the goal definition stage resolves to; NONE counts as usable, CURRENT
// only with members, a preset only while it exists, and anything else is unusable.
bool IsBoardRefUsable(std::string_view ref) {
    std::string r = Trim(ref);
    if (UpperAscii(r) == GetBoardRefDefault()) r = ResolveStageBoardRef(GetStageKeyGoalDefinition());
    const std::string u = UpperAscii(Trim(r));
    if (u == GetBoardRefNone()) return true;
    if (u == GetBoardRefCurrent()) return GetBoardMemberCount() > 0;
    if (IsPresetBoardRef(r)) return BoardPresetExists(GetPresetIdFromBoardRef(r));
    return false;
}

// ExpertsReady is 1 when at least one of the three stages resolves to a usable reference other
// than NONE; with every stage at DEFAULT and DefaultBoardRef CURRENT, two members give 1 and none
// gives 0.
void RefreshBoardReadiness() {
    GetActiveBoardSettings().BoardReady = GetBoardMemberCount() > 0 ? 1 : 0;
    int ready = 0;
    for (const std::string& stage :
         {GetStageKeyGoalDefinition(), GetStageKeyGoalElaboration(), GetStageKeyActionCycle()}) {
        const std::string ref = ResolveStageBoardRef(stage);
        if (IsBoardRefUsable(ref) && UpperAscii(ref) != GetBoardRefNone()) ready = 1;
    }
    workspace::ActiveProject().ExpertsReady = ready;
}

bool UpdateActiveBoardSettings(std::string_view boardName, std::string_view discussionMode,
                               std::string_view decisionPolicy, int maxRounds, std::string_view boardDesignProvider,
                               std::string_view discussionProvider, std::string_view reviewProvider,
                               std::string& message) {
    // Memory is changed before the save, so when the save fails the edits remain in the records
    // although false is returned.
    ActiveBoard& b = GetActiveBoardSettings();
    const std::string name = Trim(boardName);
    b.BoardName = name.empty() ? GetDefaultBoardDisplayName() : name;
    b.DiscussionMode = NormalizeDiscussionMode(discussionMode);
    b.DecisionPolicy = NormalizeDecisionPolicy(decisionPolicy);
    b.MaxRounds = ClampMaxRounds(maxRounds);
    b.PreferredBoardDesignProvider =
        workspace::CanonicalizeStageRoute(workspace::GetStageKeyExpertBoard(), boardDesignProvider);
    b.PreferredDiscussionProvider =
        workspace::CanonicalizeStageRoute(workspace::GetStageKeyDiscussion(), discussionProvider);
    b.PreferredReviewProvider = workspace::CanonicalizeStageRoute(workspace::GetStageKeyReview(), reviewProvider);
    b.LastBoardUpdateStamp = workspace::GetTimestamp();
    NormalizeActiveBoardSettings();
    RefreshBoardReadiness();
    if (!workspace::IsProjectLoaded()) {
        message = "Working board metadata updated.";
        return true;
    }
    if (SaveActiveBoard()) {
        message = "Current project board metadata saved.";
        return true;
    }
    message = "Could not save the current project board metadata.";
    return false;
}

bool AddBoardMember(std::string_view expertId, std::string& message) {
    if (Trim(expertId).empty()) {
        message = "Select an expert first.";
        return false;
    }
    // A found member has a 1-based index, so any positive result means this expert is already on
    // the board.
    if (FindBoardMemberByExpertId(expertId) > 0) {
        message = "This expert is already on the current project board.";
        return false;
    }
    BoardMember m;
    m.BoardMemberID = NextBoardMemberId();
    m.WorkspaceName = MemberWorkspaceName();
    // The new member goes to the end, so its order is the count before the push plus one.
    m.SortOrder = GetBoardMemberCount() + 1;
    m.Enabled = 1;
    m.SourceExpertID = expertId;
    m.LastUsed = workspace::GetTimestamp();
    detail::MemberList().push_back(std::move(m));
    FollowMemberCount();
    message = Finish("Expert added to the current project board.", "Expert added to the working board.");
    return true;
}

bool RemoveBoardMember(int index, std::string& message) {
    if (!GetBoardMember(index)) {
        message = "Select a current board member first.";
        return false;
    }
    auto& members = detail::MemberList();
    // Indexes are 1-based and were checked by GetBoardMember above, so index - 1 is a valid
    // position.
    members.erase(members.begin() + (index - 1));
    RenumberMembers();
    FollowMemberCount();
    message = Finish("Board member removed from the current project board.",
                     "Board member removed from the working board.");
    return true;
}

bool ClearBoardMembers(std::string& message) {
    detail::MemberList().clear();
    FollowMemberCount();
    message = Finish("Board members removed from the current project board.",
                     "Board members removed from the working board.");
    return true;
}

bool MoveBoardMember(int index, int offset, std::string& message) {
    if (!GetBoardMember(index)) {
        message = "Select a current board member first.";
        return false;
    }
    // Computed in long long so a large offset cannot overflow int; index 1 with offset -1 gives 0
    // and is refused.
    const long long target = static_cast<long long>(index) + offset;
    if (target < 1 || target > GetBoardMemberCount()) {
        message = "The selected member cannot be moved further.";
        return false;
    }
    auto& members = detail::MemberList();
    std::swap(members[static_cast<size_t>(index - 1)], members[static_cast<size_t>(target - 1)]);
    RenumberMembers();
    FollowMemberCount();
    message = Finish("Current project board order updated.", "Working board order updated.");
    return true;
}

bool SetBoardMemberEnabled(int index, int enabled, std::string& message) {
    BoardMember* m = GetBoardMember(index);
    if (!m) {
        message = "Select a current board member first.";
        return false;
    }
    // Any nonzero value is stored as 1 and the member's last-used time is refreshed.
    m->Enabled = enabled != 0 ? 1 : 0;
    m->LastUsed = workspace::GetTimestamp();
    RefreshBoardReadiness();
    message = Finish("Current project board member state updated.", "Working board member state updated.");
    return true;
}

bool LoadPresetIntoActiveBoard(std::string_view boardId, std::string& message) {
    if (!BoardPresetExists(boardId)) {
        message = "Select a predefined board first.";
        return false;
    }
    // The current members are dropped before the preset is read, so a preset with no usable rows
    // leaves an empty board.
    detail::MemberList().clear();
    const std::string cfg = workspace::ReadTextFile(GetBoardPresetCfgPath(boardId));
    const std::string rows = ReadBoardPresetMembers(boardId);

    detail::ForEachRow(rows, [&](const std::string& line) {
        const std::string source = GetListRowField(line, 4);
        // Rows without a source expert are skipped; members that are kept get fresh IDs and
        // positions, and Enabled is taken as the stored integer.
        if (Trim(source).empty()) return;
        BoardMember m;
        m.BoardMemberID = NextBoardMemberId();
        m.WorkspaceName = MemberWorkspaceName();
        m.SortOrder = GetBoardMemberCount() + 1;
        m.Enabled = detail::ReadInt32(GetListRowField(line, 3));
        m.SourceExpertID = source;
        m.LocalName = GetListRowField(line, 5);
        const std::string savedAt = GetListRowField(line, 6);
        m.LastUsed = Trim(savedAt).empty() ? workspace::GetTimestamp() : savedAt;
        detail::MemberList().push_back(std::move(m));
        Expert snapshot;
        // The preset's saved expert snapshot is applied to the member just added, when one can be
        // loaded.
        if (LoadPresetExpertSnapshot(boardId, source, snapshot)) ApplyExpertSnapshot(GetBoardMemberCount(), snapshot);
    });

    // Settings come from the preset file, while the workspace name and the stamps stay as they
    // were.
    ReadBoardSettings(workspace::CfgLines(cfg), GetDefaultBoardDisplayName(), GetActiveBoardSettings());
    NormalizeActiveBoardSettings();
    FollowMemberCount();
    message = Finish("Predefined board loaded into the current project board.",
                     "Predefined board loaded into the working board.");
    return true;
}

BoardRefChoices ListBoardRefChoices(std::string_view currentRef, bool includeDefault) {
    BoardRefChoices choices;
    auto add = [&](const std::string& ref) {
        choices.texts.push_back(GetBoardRefDisplayName(ref));
        choices.refs.push_back(ref);
    };
    // Order is DEFAULT (when asked for), NONE, CURRENT, then the presets in preset order.
    if (includeDefault) add(GetBoardRefDefault());
    add(GetBoardRefNone());
    add(GetBoardRefCurrent());
    for (int i = 1; i <= BoardPresetCount(); ++i) add(MakePresetBoardRef(GetBoardPreset(i)->BoardID));
    // Matching is case-insensitive and keeps the last match; with no match selected stays 0, the
    // first entry.
    const std::string current = UpperAscii(currentRef);
    for (size_t i = 0; i < choices.refs.size(); ++i)
        if (UpperAscii(choices.refs[i]) == current) choices.selected = static_cast<int>(i);
    return choices;
}

std::string GetBoardRefFromComboText(std::string_view text, bool includeDefault) {
    // The reverse of ListBoardRefChoices, by case-insensitive display text; NONE and CURRENT are
    // tried before DEFAULT, then the presets in order.
    const std::string shown = UpperAscii(Trim(text));
    if (shown == UpperAscii(GetBoardRefDisplayName(GetBoardRefNone()))) return GetBoardRefNone();
    if (shown == UpperAscii(GetBoardRefDisplayName(GetBoardRefCurrent()))) return GetBoardRefCurrent();
    if (includeDefault && shown == UpperAscii(GetBoardRefDisplayName(GetBoardRefDefault()))) return GetBoardRefDefault();
    for (int i = 1; i <= BoardPresetCount(); ++i) {
        const std::string ref = MakePresetBoardRef(GetBoardPreset(i)->BoardID);
        if (UpperAscii(GetBoardRefDisplayName(ref)) == shown) return ref;
    }
    // Text that matches no choice maps to DEFAULT when it is offered, otherwise to CURRENT.
    return includeDefault ? GetBoardRefDefault() : GetBoardRefCurrent();
}

}  // namespace mardotel::boards
