/*
 * Keeps board presets on disk and in the process-wide preset list in step. Loading merges
 * identifiers from the index with those from the preset folders, reads each Board.cfg, keeps the
 * ones not archived and rewrites the index from that list. Saving turns the active board's
 * settings and members into a new preset folder holding Board.cfg, Members.csv and one serialised
 * effective expert per member, then reloads. Deleting writes the loaded preset back with Archived
 * set and reloads, so the preset drops out of the list and the index. Members.csv rows hold member
 * id, sort order, enabled flag, source expert id, local name and time, separated by "|".
 */
#include "boards/board_presets.h"

#include <algorithm>
#include <vector>

#include "boards/board_members.h"
#include "boards/board_paths.h"
#include "boards/board_state.h"
#include "boards/detail/board_store.h"
#include "boards/detail/field_rules.h"
#include "platform/fs.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

using workspace::Trim;

bool LoadBoardPresetFile(std::string_view boardId, BoardPreset& preset) {
    // Reset first, so a false return leaves a default record.
    ResetBoardPreset(preset);
    const std::string path = GetBoardPresetCfgPath(boardId);
    const std::string text = path.empty() ? std::string() : workspace::ReadTextFile(path);
    // A rejected identifier (empty path), a missing file and a file of nothing but line breaks all
    // count as no preset.
    if (workspace::RemoveLineBreaks(text).empty()) return false;
    const workspace::CfgLines cfg(text);
    const std::string id = Trim(boardId);
    // Missing keys fall back: BoardID and BoardName to the trimmed requested identifier, modes and
    // providers to the program defaults, MaxRounds to 3, and the counts and Archived to 0.
    preset.BoardID = cfg.Get("BoardID", id);
    preset.BoardName = cfg.Get("BoardName", id);
    preset.DiscussionMode = cfg.Get("DiscussionMode", GetDefaultDiscussionMode());
    preset.DecisionPolicy = cfg.Get("DecisionPolicy", GetDefaultDecisionPolicy());
    preset.MaxRounds = detail::ReadInt32(cfg.Get("MaxRounds", "3"));
    preset.PreferredBoardDesignProvider =
        cfg.Get("PreferredBoardDesignProvider", GetDefaultBoardDesignProvider());
    preset.PreferredDiscussionProvider = cfg.Get("PreferredDiscussionProvider", GetDefaultDiscussionProvider());
    preset.PreferredReviewProvider = cfg.Get("PreferredReviewProvider", GetDefaultReviewProvider());
    preset.MemberCount = detail::ReadInt32(cfg.Get("MemberCount", "0"));
    preset.CreatedAt = cfg.Get("CreatedAt", "");
    preset.UpdatedAt = cfg.Get("UpdatedAt", "");
    // Archived presets still load here and return true; dropping them is left to the caller.
    preset.Archived = detail::ReadInt32(cfg.Get("Archived", "0"));
    NormalizeBoardPreset(preset);
    return true;
}

std::string SerializeBoardPreset(const BoardPreset& p) {
    workspace::CfgTextBuilder b;
    // Every value is trimmed and written in a fixed key order; the three integers go through Int.
    b.Section("BoardPreset")
        .Raw("BoardID", Trim(p.BoardID))
        .Raw("BoardName", Trim(p.BoardName))
        .Raw("DiscussionMode", Trim(p.DiscussionMode))
        .Raw("DecisionPolicy", Trim(p.DecisionPolicy))
        .Int("MaxRounds", p.MaxRounds)
        .Raw("PreferredBoardDesignProvider", Trim(p.PreferredBoardDesignProvider))
        .Raw("PreferredDiscussionProvider", Trim(p.PreferredDiscussionProvider))
        .Raw("PreferredReviewProvider", Trim(p.PreferredReviewProvider))
        .Int("MemberCount", p.MemberCount)
        .Raw("CreatedAt", Trim(p.CreatedAt))
        .Raw("UpdatedAt", Trim(p.UpdatedAt))
        .Int("Archived", p.Archived);
    return b.Text(true);
}

std::string FormatPresetMemberRow(const BoardPresetMember& row) {
    // Identifiers are flattened like the name (a no-op for real identifiers)
    // so that no stored value can split or add a row.
    using workspace::FlattenToSingleLine;
    // Enabled is written as 1 or 0 for any value, and the last field is the time of formatting,
    // not when the member was last used.
    return FlattenToSingleLine(row.MemberID) + "|" + std::to_string(row.SortOrder) + "|" +
           (row.Enabled != 0 ? "1" : "0") + "|" + FlattenToSingleLine(row.SourceExpertID) + "|" +
           FlattenToSingleLine(row.LocalName) + "|" + workspace::GetTimestamp();
}

bool BoardPresetExists(std::string_view boardId) {
    const std::string path = GetBoardPresetCfgPath(boardId);
    // A rejected identifier gives false without touching the disk.
    return !path.empty() && workspace::FileExists(path);
}

std::string ReadBoardPresetMembers(std::string_view boardId) {
    const std::string path = GetBoardPresetMembersPath(boardId);
    return path.empty() ? std::string() : workspace::ReadTextFile(path);
}

bool LoadPresetExpertSnapshot(std::string_view boardId, std::string_view expertId, Expert& expert) {
    return LoadExpertFromFile(GetBoardPresetExpertPath(boardId, expertId), expertId, expert);
}

bool WriteBoardPresetsIndex() {
    // Created first so that the index can be written on a first run.
    workspace::EnsureFolder(GetBoardPresetsFolderPath());
    std::string text;
    for (BoardPreset& p : detail::PresetList()) {
        const std::string id = workspace::FlattenToSingleLine(p.BoardID);
        // Presets with an empty identifier and archived ones are left out; the rest are normalised
        // in place, which also changes the list entries.
        if (id.empty() || p.Archived != 0) continue;
        NormalizeBoardPreset(p);
        // Rows are joined by CR LF with no trailing break; an empty list gives an empty index.
        if (!text.empty()) text += "\r\n";
        text += id + "|" + workspace::FlattenToSingleLine(p.BoardName) + "|" + Trim(p.DiscussionMode) + "|" +
                Trim(p.DecisionPolicy) + "|" + std::to_string(p.MaxRounds) + "|" + std::to_string(p.MemberCount) +
                "|" + Trim(p.UpdatedAt);
    }
    // Every start loads the presets and writes their index: an unchanged one
    // is left as it is.
    return workspace::WriteTextFileIfChanged(GetBoardPresetsIndexPath(), text);
}

bool LoadBoardPresets() {
    // Cleared first, so a reload fully replaces the list and presets whose Board.cfg is gone or
    // archived drop out.
    detail::PresetList().clear();
    workspace::EnsureFolder(GetBoardPresetsFolderPath());
    std::string ids;
    // The index supplies identifiers in its field 1 and the folder scan adds those not yet
    // indexed, so a newly written preset folder is found even before the index lists it.
    detail::ForEachRow(workspace::ReadTextFile(GetBoardPresetsIndexPath()),
               [&](const std::string& line) { ids = AddUniqueTextLine(ids, GetListRowField(line, 1)); });
    detail::ForEachRow(ScanBoardPresetFolders(), [&](const std::string& name) { ids = AddUniqueTextLine(ids, name); });
    detail::ForEachRow(ids, [&](const std::string& id) {
        BoardPreset preset;
        // An index entry whose Board.cfg no longer loads is skipped; the list order is index
        // order, then newly found folders.
        if (LoadBoardPresetFile(id, preset) && preset.Archived == 0) detail::PresetList().push_back(preset);
    });
    // The write result is not used, which is why this function always returns true.
    WriteBoardPresetsIndex();
    return true;
}

std::string ScanBoardPresetFolders() {
    const std::string folder = GetBoardPresetsFolderPath();
    workspace::EnsureFolder(folder);
    std::string list;
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(folder, entries)) return list;
    for (const platform::DirEntry& entry : entries) {
        // Only names starting with P or p are considered, the same prefix NextBoardPresetId uses.
        if (entry.name.empty() || (entry.name[0] != 'P' && entry.name[0] != 'p')) continue;
        // Requires a Board.cfg inside; a name that fails the path check gives an empty path and is
        // left out.
        if (BoardPresetExists(entry.name)) list = AddUniqueTextLine(list, entry.name);
    }
    return list;
}

std::string NextBoardPresetId() {
    long long largest = 0;
    // Archived presets are no longer in the list, but their folders remain and the scan below
    // still counts their numbers toward the largest.
    for (const BoardPreset& p : detail::PresetList())
        largest = std::max(largest, detail::IdNumberAfterPrefix(Trim(p.BoardID), 'P'));
    detail::ForEachRow(ScanBoardPresetFolders(), [&](const std::string& name) {
        largest = std::max(largest, detail::IdNumberAfterPrefix(name, 'P'));
    });
    return detail::MakeSixDigitId('P', largest);
}

std::string FormatBoardPresetListLine(int index) {
    const BoardPreset* p = GetBoardPreset(index);
    if (!p) return {};
    // For example "<name> | <mode> / <policy> / 3 rounds | 4 experts | <id>".
    return Trim(p->BoardName) + " | " + Trim(p->DiscussionMode) + " / " + Trim(p->DecisionPolicy) + " / " +
           std::to_string(p->MaxRounds) + " rounds | " + std::to_string(p->MemberCount) + " experts | " +
           Trim(p->BoardID);
}

bool SaveBoardAsPreset(std::string_view boardName, std::string& message) {
    // The member check comes before the name check, so an empty board reports that first.
    if (GetBoardMemberCount() == 0) {
        message = "Add experts to the current project board before saving a preset.";
        return false;
    }
    if (Trim(boardName).empty()) {
        message = "Enter a board name first.";
        return false;
    }
    // The identifier is chosen before anything is written, from the loaded list and the folders on
    // disk.
    const std::string id = NextBoardPresetId();
    workspace::EnsureFolder(GetBoardPresetFolderPath(id));
    workspace::EnsureFolder(GetBoardPresetExpertsFolderPath(id));

    const ActiveBoard& board = GetActiveBoardSettings();
    BoardPreset preset;
    ResetBoardPreset(preset);
    preset.BoardID = id;
    // Stored as typed; serialisation trims it.
    preset.BoardName = boardName;
    preset.DiscussionMode = board.DiscussionMode;
    preset.DecisionPolicy = board.DecisionPolicy;
    preset.MaxRounds = board.MaxRounds;
    preset.PreferredBoardDesignProvider = board.PreferredBoardDesignProvider;
    preset.PreferredDiscussionProvider = board.PreferredDiscussionProvider;
    preset.PreferredReviewProvider = board.PreferredReviewProvider;
    // Counts every member, disabled ones included.
    preset.MemberCount = GetBoardMemberCount();
    preset.CreatedAt = workspace::GetTimestamp();
    preset.UpdatedAt = preset.CreatedAt;
    NormalizeBoardPreset(preset);

    std::string rows;
    // Indices run from 1 to the member count, which is the range the dereference below depends on.
    for (int i = 1; i <= GetBoardMemberCount(); ++i) {
        const BoardMember& m = *GetBoardMember(i);
        BoardPresetMember row;
        row.MemberID = Trim(m.BoardMemberID);
        row.SortOrder = m.SortOrder;
        row.Enabled = m.Enabled;
        row.SourceExpertID = Trim(m.SourceExpertID);
        row.LocalName = Trim(m.LocalName);
        if (!rows.empty()) rows += "\r\n";
        rows += FormatPresetMemberRow(row);
        Expert effective;
        const std::string snapshotPath = GetBoardPresetExpertPath(id, row.SourceExpertID);
        // A member whose source identifier cannot name a file gets no snapshot, but its row is
        // still written.
        if (ResolveMemberExpert(i, effective) && !snapshotPath.empty())
            workspace::WriteTextFile(snapshotPath, SerializeExpert(effective));
    }
    // Board.cfg and Members.csv are written after the snapshots; their write results are not
    // checked.
    workspace::WriteTextFile(GetBoardPresetCfgPath(id), SerializeBoardPreset(preset));
    workspace::WriteTextFile(GetBoardPresetMembersPath(id), rows);

    // The reload picks up the new folder through the folder scan, since the index does not list it
    // yet.
    LoadBoardPresets();
    WriteBoardPresetsIndex();
    message = "Board preset saved: " + std::string(boardName);
    return true;
}

bool DeleteBoardPreset(std::string_view boardId, std::string& message) {
    // Only presets in the loaded list can be deleted; an unknown identifier gives a null record.
    const BoardPreset* loaded = GetBoardPreset(FindBoardPresetIndexById(boardId));
    if (!loaded) {
        message = "Select a predefined board first.";
        return false;
    }
    // A copy is changed, so the list entry itself stays unarchived until the reload replaces the
    // list.
    BoardPreset archived = *loaded;
    archived.Archived = 1;
    archived.UpdatedAt = workspace::GetTimestamp();
    // The loaded record's own identifier names the folder: a loosely matched
    // identifier in another letter case would name a different folder here.
    const std::string path = GetBoardPresetCfgPath(archived.BoardID);
    // Only Board.cfg is rewritten; the folder, Members.csv and the snapshots stay on disk.
    if (!path.empty()) workspace::WriteTextFile(path, SerializeBoardPreset(archived));
    LoadBoardPresets();
    WriteBoardPresetsIndex();
    message = "Predefined board deleted.";
    return true;
}

}  // namespace mardotel::boards
