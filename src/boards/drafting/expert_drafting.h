// Experts drafted through a model: the expert editor's description (spoken
// or typed) becomes a drafting prompt, run as stage EXPERTBOARD on the
// board-design provider; the structured reply fills an Expert record and
// deterministic fallbacks derived from the description fill whatever the
// model left blank, so a failed run or an unusable reply still gives a
// complete draft. ApplyExpertFields merges a draft into the record being
// edited.
//
// Each call runs at most one provider request on the calling thread (the
// expert editor's window thread) and blocks until it answers or its stage
// time-out ends. Failures are false with a message and an empty record;
// nothing raises.
#pragma once

#include <string>
#include <string_view>

#include "boards/expert.h"

namespace mardotel::boards {

bool DraftExpertFromDescription(std::string_view description, Expert& expert, std::string& message);
// The existing record is read only; the description may be blank.
bool SharpenExpertDraft(const Expert& existing, std::string_view description, Expert& expert, std::string& message);

// Copies each text field of the source that is not blank into the target;
// with `onlyIntoBlanks`, only into target fields that are blank. The id, the
// stamps, the origin and Archived are never copied.
void ApplyExpertFields(Expert& target, const Expert& source, bool onlyIntoBlanks);

// The steps of drafting.
std::string BuildExpertDraftPrompt(std::string_view description, std::string_view context);
std::string FormatExpertSharpenContext(const Expert& expert);
void ParseExpertDraft(std::string_view reply, Expert& expert);
void FillExpertDraftDefaults(std::string_view description, Expert& expert);
// Line breaks removed (lines joined without a blank), tabs as blanks, runs
// of blanks collapsed, cut to `maximum` when it is above 0, trimmed.
std::string NormalizeSingleLine(std::string_view text, int maximum);
// Up to the first ". ", or else "? ", or else "! " (the first kind found at
// all wins, not the earliest), cut to `maximum` when it is above 0.
std::string ExtractFirstSentence(std::string_view text, int maximum);
// Upper-case letters and digits, other runs as one "_", at most 32
// characters; "CUSTOM_EXPERT" when nothing is left.
std::string DeriveBoardRoleKey(std::string_view text);
bool IsBlankText(std::string_view text);

}  // namespace mardotel::boards
