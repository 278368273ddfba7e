/*
 * Holds the process-wide board records as function-local statics built on first use. The member
 * and preset vectors are reachable by the subsystem's files through detail. The active settings
 * and stage references sit in small structs whose constructors run the resets, so the first access
 * already sees defaults. Accessors map 1-based indexes onto the vectors, and identifier lookups
 * compare through NormalizeMatchKey; a pointer into a vector may become invalid once that vector
 * changes size.
 */
#include "boards/board_state.h"

#include "boards/detail/board_store.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace detail {

std::vector<BoardMember>& MemberList() {
    static std::vector<BoardMember> members;
    return members;
}

std::vector<BoardPreset>& PresetList() {
    static std::vector<BoardPreset> presets;
    return presets;
}

}  // namespace detail

namespace {

struct Settings {
    Settings() { ResetActiveBoardSettings(board); }
    ActiveBoard board;
};

struct Routing {
    Routing() { ResetStageBoardRouting(refs); }
    StageBoards refs;
};

}  // namespace

ActiveBoard& GetActiveBoardSettings() {
    static Settings settings;
    return settings.board;
}

void NormalizeActiveBoardSettings() { NormalizeBoardSettings(GetActiveBoardSettings()); }

int GetBoardMemberCount() { return static_cast<int>(detail::MemberList().size()); }

BoardMember* GetBoardMember(int index) {
    // Rejects 0, negatives and anything past the count with nullptr; index 1 is element 0.
    if (index < 1 || index > GetBoardMemberCount()) return nullptr;
    return &detail::MemberList()[static_cast<size_t>(index - 1)];
}

int CountEnabledBoardMembers() {
    int n = 0;
    for (const BoardMember& m : detail::MemberList())
        if (m.Enabled != 0) ++n;
    return n;
}

StageBoards& GetStageBoards() {
    static Routing routing;
    return routing.refs;
}

std::string DefaultBoardRef() { return GetStageBoards().DefaultBoardRef; }

int BoardPresetCount() { return static_cast<int>(detail::PresetList().size()); }

BoardPreset* GetBoardPreset(int index) {
    if (index < 1 || index > BoardPresetCount()) return nullptr;
    return &detail::PresetList()[static_cast<size_t>(index - 1)];
}

int FindBoardPresetIndexById(std::string_view boardId) {
    const std::string key = workspace::NormalizeMatchKey(boardId);
    for (size_t i = 0; i < detail::PresetList().size(); ++i)
        if (workspace::NormalizeMatchKey(detail::PresetList()[i].BoardID) == key) return static_cast<int>(i + 1);
    return 0;
}

std::string GetBoardRefDisplayName(std::string_view ref) {
    const std::string u = workspace::UpperAscii(workspace::Trim(ref));
    // The three keys compare after trimming and upper-casing, so " current " shows as the project
    // board; other non-preset text is returned exactly as given.
    if (u == GetBoardRefDefault()) return "Use Project Default";
    if (u == GetBoardRefNone()) return "No Board";
    if (u == GetBoardRefCurrent()) return "Current Project Board";
    if (IsPresetBoardRef(ref)) {
        const std::string id = GetPresetIdFromBoardRef(ref);
        if (const BoardPreset* p = GetBoardPreset(FindBoardPresetIndexById(id))) return p->BoardName;
        return id;
    }
    return std::string(ref);
}

int FindBoardMemberByExpertId(std::string_view expertId) {
    const std::string key = workspace::NormalizeMatchKey(expertId);
    const auto& members = detail::MemberList();
    for (size_t i = 0; i < members.size(); ++i)
        if (workspace::NormalizeMatchKey(members[i].SourceExpertID) == key) return static_cast<int>(i + 1);
    return 0;
}

}  // namespace mardotel::boards
