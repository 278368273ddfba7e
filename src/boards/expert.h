// The expert persona record and its "[Expert]" file text, shared by the
// library, the members' local copies and the preset snapshots.
// Stateless and thread-safe; parsing never fails beyond its boolean result.
#pragma once

#include <string>
#include <string_view>

#include "workspace/fixed_text.h"

namespace mardotel::boards {

struct Expert {
    workspace::FixedText<64> ExpertID;  // "E" and six digits
    workspace::FixedText<128> Name;
    workspace::FixedText<128> Domain;
    workspace::FixedText<128> BoardRole;  // ARCHITECT, QA_REVIEWER, CUSTOM_EXPERT ...
    workspace::FixedText<512> ShortSummary;
    workspace::FixedText<4096> PurposeText;
    workspace::FixedText<4096> StrengthsText;
    workspace::FixedText<4096> BlindSpotsText;
    workspace::FixedText<2048> EvaluationStyleText;
    workspace::FixedText<2048> OutputStyleText;
    workspace::FixedText<16384> DefinitionText;
    workspace::FixedText<64> CreatedAt;
    workspace::FixedText<64> UpdatedAt;
    workspace::FixedText<64> OriginType;  // "seed", "manual", "duplicate", "board_snapshot"
    int Archived = 0;
};

void ClearExpertRecord(Expert& expert);

// False for an empty text (the record is cleared either way); otherwise fills
// the record from the key lines and blocks, `defaultId` standing for a
// missing ExpertID.
bool ParseExpertProfile(std::string_view text, std::string_view defaultId, Expert& expert);
std::string SerializeExpert(const Expert& expert);

// Field n (1-based) of a "|"-separated row, untrimmed; empty for n <= 0 or a
// row with fewer fields.
std::string GetListRowField(std::string_view row, int n);

}  // namespace mardotel::boards
