/*
 * Supplies the board-dependent parts of the discussion prompts for a board reference that names
 * either the active board or a saved preset. ReadRef trims, upper-cases and classifies a reference
 * once. The active board is read from the live member and settings records; a preset's members
 * come from its Members.csv rows and per-member expert snapshots, and its settings from the loaded
 * preset list. Member text is a series of blocks with Expert, Role and Definition lines and CR LF
 * breaks. An unknown reference gives the empty text, zero or the defaults.
 */
#include "boards/board_prompt_inputs.h"

#include "base/text.h"
#include "boards/board_members.h"
#include "boards/board_presets.h"
#include "boards/board_records.h"
#include "boards/board_state.h"
#include "boards/detail/field_rules.h"
#include "boards/expert.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace {

using workspace::Trim;
using workspace::UpperAscii;

std::string MemberBlock(std::string_view name, std::string_view role, std::string_view definition) {
    std::string block = "Expert: " + std::string(name) + "\r\nRole: " + std::string(role) + "\r\nDefinition:\r\n";
    // The definition's own line breaks become CR LF like every other line.
    block += workspace::ReplaceText(base::RemoveCr(definition), "\n", "\r\n");
    // A blank line follows each block, so the text ends with one as well.
    return block + "\r\n\r\n";
}

// The upper-cased reference and, for a preset reference, its identifier.
struct Ref {
    std::string upper;
    std::string presetId;
    bool isPreset = false;
};

Ref ReadRef(std::string_view ref) {
    Ref r;
    r.upper = UpperAscii(Trim(ref));
    r.isPreset = IsPresetBoardRef(r.upper);
    // The preset identifier is taken from the upper-cased text; GetBoardPresetFolderPath finds its
    // folder whatever the case.
    if (r.isPreset) r.presetId = GetPresetIdFromBoardRef(r.upper);
    return r;
}

// Calls fn(snapshot) for every enabled row of a preset whose snapshot loads,
// in file order, until fn returns false.
template <typename Fn>
void ForEachEnabledPresetSnapshot(std::string_view boardId, Fn fn) {
    const std::string rows = ReadBoardPresetMembers(boardId);
    const int lines = workspace::CountLines(rows);
    for (int i = 1; i <= lines; ++i) {
        const std::string line = workspace::RemoveLineBreaks(workspace::GetLineAt(rows, i));
        // Field 3 is the enabled flag and field 4 the source expert identifier that names the
        // snapshot file; empty and disabled rows are skipped.
        if (line.empty() || detail::ReadInt32(GetListRowField(line, 3)) == 0) continue;
        Expert snapshot;
        // A row whose snapshot is missing or does not parse is silently skipped, so fewer blocks
        // can appear than CountEnabledPresetMembers reports.
        if (!LoadPresetExpertSnapshot(boardId, GetListRowField(line, 4), snapshot)) continue;
        if (!fn(snapshot)) return;
    }
}

std::string ProviderForStage(const std::string& stage, const std::string& design, const std::string& discussion,
                             const std::string& review) {
    if (stage == workspace::GetStageKeyExpertBoard()) return Trim(design);
    if (stage == workspace::GetStageKeyDiscussion()) return Trim(discussion);
    if (stage == workspace::GetStageKeyReview()) return Trim(review);
    // Any stage other than the three board stages gets no board provider.
    return {};
}

}  // namespace

std::string FormatActiveBoardMembersForPrompt() {
    std::string text;
    for (int i = 1; i <= GetBoardMemberCount(); ++i) {
        // Disabled members are left out; the index is in range, so the resolve result is not
        // checked.
        if (GetBoardMember(i)->Enabled == 0) continue;
        Expert e;
        ResolveMemberExpert(i, e);
        // The role is BOARD_MEMBER unless the library expert names another.
        text += MemberBlock(e.Name.str(), e.BoardRole.str(), e.DefinitionText.str());
    }
    return text;
}

std::string FormatPresetMembersForPrompt(std::string_view boardId) {
    std::string text;
    ForEachEnabledPresetSnapshot(boardId, [&](const Expert& e) {
        text += MemberBlock(e.Name.str(), e.BoardRole.str(), e.DefinitionText.str());
        return true;
    });
    return text;
}

std::string FormatBoardMembersForPrompt(std::string_view ref) {
    const Ref r = ReadRef(ref);
    if (r.upper == GetBoardRefCurrent()) return FormatActiveBoardMembersForPrompt();
    if (r.isPreset) return FormatPresetMembersForPrompt(r.presetId);
    // Only the current board and preset references are understood; an empty or default reference
    // gives the empty text here, unlike in GetBoardPreferredProvider.
    return {};
}

int CountEnabledPresetMembers(std::string_view boardId) {
    int n = 0;
    detail::ForEachRow(ReadBoardPresetMembers(boardId), [&](const std::string& line) {
        // Counts enabled rows without loading snapshots, so a row whose snapshot is missing still
        // counts.
        if (detail::ReadInt32(GetListRowField(line, 3)) != 0) ++n;
    });
    return n;
}

int CountEnabledMembersForRef(std::string_view ref) {
    const Ref r = ReadRef(ref);
    if (r.upper == GetBoardRefCurrent()) return CountEnabledBoardMembers();
    if (r.isPreset) return CountEnabledPresetMembers(r.presetId);
    return 0;
}

std::string FirstEnabledMemberName() {
    for (int i = 1; i <= GetBoardMemberCount(); ++i)
        if (GetBoardMember(i)->Enabled != 0) return ResolveMemberName(i);
    return {};
}

std::string ResolveLeadReviewerName(std::string_view ref) {
    const Ref r = ReadRef(ref);
    if (r.upper == GetBoardRefCurrent()) return FirstEnabledMemberName();
    std::string name;
    if (r.isPreset) {
        ForEachEnabledPresetSnapshot(r.presetId, [&](const Expert& e) {
            name = Trim(e.Name);
            // Returning false stops at the first enabled row whose snapshot loads.
            return false;
        });
    }
    return name;
}

void GetBoardDiscussionSettings(std::string_view ref, std::string& discussionMode, std::string& decisionPolicy,
                                int& maxRounds) {
    // Defaults go in first, so an unknown reference or a preset not in the list leaves them.
    discussionMode = GetDefaultDiscussionMode();
    decisionPolicy = GetDefaultDecisionPolicy();
    maxRounds = GetDefaultMaxRounds();
    const Ref r = ReadRef(ref);
    if (r.upper == GetBoardRefCurrent()) {
        NormalizeActiveBoardSettings();
        const ActiveBoard& b = GetActiveBoardSettings();
        discussionMode = b.DiscussionMode;
        decisionPolicy = b.DecisionPolicy;
        maxRounds = b.MaxRounds;
    } else if (r.isPreset) {
        if (BoardPreset* p = GetBoardPreset(FindBoardPresetIndexById(r.presetId))) {
            // The list entry itself is normalised in place before it is read.
            NormalizeBoardPreset(*p);
            discussionMode = p->DiscussionMode;
            decisionPolicy = p->DecisionPolicy;
            maxRounds = p->MaxRounds;
        }
    }
}

std::string GetBoardPreferredProvider(std::string_view stageKey, std::string_view ref) {
    const std::string stage = workspace::CanonicalStageKey(stageKey);
    Ref r = ReadRef(ref);
    // An empty or default reference means the active board.
    if (r.upper.empty() || r.upper == GetBoardRefDefault()) r.upper = GetBoardRefCurrent();

    std::string result;
    if (r.upper == GetBoardRefCurrent()) {
        NormalizeActiveBoardSettings();
        const ActiveBoard& b = GetActiveBoardSettings();
        result = ProviderForStage(stage, b.PreferredBoardDesignProvider, b.PreferredDiscussionProvider,
                                  b.PreferredReviewProvider);
    }
    // The preset is consulted only when no provider was found so far, which for a preset reference
    // is always the case.
    if (result.empty() && r.isPreset) {
        if (BoardPreset* p = GetBoardPreset(FindBoardPresetIndexById(r.presetId))) {
            NormalizeBoardPreset(*p);
            result = ProviderForStage(stage, p->PreferredBoardDesignProvider, p->PreferredDiscussionProvider,
                                      p->PreferredReviewProvider);
        }
    }
    // When neither board names one, all three board stages fall back to
    // GetDefaultBoardDesignProvider; any other stage gives the empty text.
    if (result.empty() && (stage == workspace::GetStageKeyExpertBoard() || stage == workspace::GetStageKeyDiscussion() ||
                           stage == workspace::GetStageKeyReview()))
        result = GetDefaultBoardDesignProvider();
    return result;
}

}  // namespace mardotel::boards
