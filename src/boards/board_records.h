// The board vocabulary: board references, board stage keys, discussion modes,
// decision policies and round counts with their normalisers and defaults, and
// the records of the active board, its members, board presets, preset member
// rows, the stage board references and a board gate decision.
// Stateless apart from the records the caller passes; never fails.
#pragma once

#include <string>
#include <string_view>

#include "workspace/fixed_text.h"

namespace mardotel::boards {

std::string GetBoardRefDefault();
std::string GetBoardRefNone();
std::string GetBoardRefCurrent();
std::string GetStageKeyGoalDefinition();
std::string GetStageKeyGoalElaboration();
std::string GetStageKeyActionCycle();
std::string GetDefaultDiscussionMode();
std::string GetDefaultDecisionPolicy();
int GetDefaultMaxRounds();
std::string GetDefaultBoardDesignProvider();
std::string GetDefaultDiscussionProvider();
std::string GetDefaultReviewProvider();

std::string NormalizeDiscussionMode(std::string_view mode);
std::string NormalizeDecisionPolicy(std::string_view policy);
int ClampMaxRounds(long long rounds);

// "PRESET:" + the trimmed identifier.
std::string MakePresetBoardRef(std::string_view boardId);
bool IsPresetBoardRef(std::string_view ref);
// Everything after "PRESET:" of the trimmed reference; empty for any other text.
std::string GetPresetIdFromBoardRef(std::string_view ref);

// Line lists separated by CR LF, compared line by line after trimming and
// upper-casing.
bool ContainsTextLine(std::string_view list, std::string_view text);
// Appends the trimmed text unless it is blank or already listed.
std::string AddUniqueTextLine(std::string_view list, std::string_view text);

struct BoardMember {
    workspace::FixedText<64> BoardMemberID;  // "B" and six digits; names the local copy file
    workspace::FixedText<128> WorkspaceName;  // never stored in a file
    int SortOrder = 0;                        // 1-based position
    int Enabled = 0;
    workspace::FixedText<64> SourceExpertID;
    workspace::FixedText<128> LocalName;         // overrides the library Name
    workspace::FixedText<4096> LocalDefinition;  // overrides the library DefinitionText
    workspace::FixedText<64> LastUsed;
};

struct ActiveBoard {
    workspace::FixedText<128> WorkspaceName;
    workspace::FixedText<128> BoardName;
    workspace::FixedText<32> DiscussionMode;
    workspace::FixedText<32> DecisionPolicy;
    int MaxRounds = 0;
    workspace::FixedText<32> PreferredBoardDesignProvider;
    workspace::FixedText<32> PreferredDiscussionProvider;
    workspace::FixedText<32> PreferredReviewProvider;
    int BoardReady = 0;
    int ActiveMemberCount = 0;  // members, enabled or not
    workspace::FixedText<64> LastSuggestionStamp;
    workspace::FixedText<64> LastBoardUpdateStamp;
};

struct BoardPreset {
    workspace::FixedText<64> BoardID;  // "P" and six digits
    workspace::FixedText<128> BoardName;
    workspace::FixedText<32> DiscussionMode;
    workspace::FixedText<32> DecisionPolicy;
    int MaxRounds = 0;
    workspace::FixedText<32> PreferredBoardDesignProvider;
    workspace::FixedText<32> PreferredDiscussionProvider;
    workspace::FixedText<32> PreferredReviewProvider;
    int MemberCount = 0;
    workspace::FixedText<64> CreatedAt;
    workspace::FixedText<64> UpdatedAt;
    int Archived = 0;  // non-zero: deleted
};

struct BoardPresetMember {
    workspace::FixedText<64> MemberID;
    int SortOrder = 0;
    int Enabled = 0;
    workspace::FixedText<64> SourceExpertID;
    workspace::FixedText<128> LocalName;
};

struct StageBoards {
    workspace::FixedText<128> DefaultBoardRef;
    workspace::FixedText<128> GoalDefinitionBoardRef;
    workspace::FixedText<128> GoalElaborationBoardRef;
    workspace::FixedText<128> ActionCycleBoardRef;
};

struct BoardGate {
    workspace::FixedText<64> StageKey;
    workspace::FixedText<128> BoardRef;
    workspace::FixedText<32> Decision;  // APPROVE or REJECT
    workspace::FixedText<1024> Summary;
    workspace::FixedText<8192> Feedback;
    workspace::FixedText<64> DecisionStamp;
};

void ResetBoardMember(BoardMember& member);
void ResetActiveBoardSettings(ActiveBoard& board);
void ResetBoardPreset(BoardPreset& preset);
void ResetPresetMemberRow(BoardPresetMember& row);
void ResetStageBoardRouting(StageBoards& routing);
void ResetBoardGateRecord(BoardGate& gate);

// Mode, policy and rounds through their normalisers; the three preferred
// providers through the stage-route canonicalisation of EXPERTBOARD,
// DISCUSSION and REVIEW.
void NormalizeBoardSettings(ActiveBoard& board);
void NormalizeBoardPreset(BoardPreset& preset);

}  // namespace mardotel::boards
