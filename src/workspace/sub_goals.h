// The sub-goal list of the loaded project: one process-wide list of
// SubGoalRecords, stored as the "|" table 10_Goals/11_Sub_Goals.csv under its
// header line.
//
// Indexes are 1-based (1..SubGoalCount()); 0 means "none". The list belongs to
// the loaded project and is unlocked, like the project record (main thread and
// the single GUI worker, never at the same time). Statuses are kept as read;
// NormalizeSubGoalStatus gives the word to act on. Failures are results only:
// a missing or unreadable file loads as an empty list, a failed write returns
// false and leaves the list in memory as it was. After a load that met an
// unreadable file, SaveSubGoals refuses (with a log line) until a load
// succeeds or the list is reset, so the file is never replaced by a list that
// does not hold it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/fixed_text.h"

namespace mardotel::workspace {

struct SubGoalRecord {
    FixedText<64> SubGoalID;
    FixedText<64> ParentSubGoalID;
    FixedText<256> Title;
    FixedText<32> Status;
    FixedText<128> SourceHeading;
    FixedText<64> OwnerKey;
    int Priority = 0;
    int Depth = 0;  // 0 at the top level, at most 15
    int ApprovalRequired = 0;
    FixedText<512> EvidenceHint;
    FixedText<512> SuccessHint;
    FixedText<64> LastUpdated;
};

// The list itself; element i-1 is sub-goal i.
std::vector<SubGoalRecord>& SubGoalList();
int SubGoalCount();
// Sub-goal `index`, 1..SubGoalCount().
SubGoalRecord& SubGoalAt(int index);

void ClearSubGoalRecord(SubGoalRecord& record);
void ResetSubGoalList();

// OPEN, IN_PROGRESS, DONE, BLOCKED or DROPPED; anything else reads as OPEN.
std::string NormalizeSubGoalStatus(std::string_view text);

// "SG" and four digits, one above the highest SG number in the list.
std::string MakeNextSubGoalId();

int FindSubGoalIndex(std::string_view id);
int FindSubGoalByTitle(std::span<const SubGoalRecord> list, std::string_view title);
std::string GetActiveSubGoalTitle();
int FindFirstOpenSubGoal();
// The sub-goal named by the project's ActiveSubGoalID (loose match, whatever
// its status), else the first OPEN or IN_PROGRESS one; 0 when neither.
int FindActiveOrFirstOpenSubGoal();
// Makes sub-goal `index` the active one in the project record (ID and title);
// an index outside the list clears both. Saves nothing.
void SelectActiveSubGoal(int index);

bool SaveSubGoals();
// True when the file holds any non-blank text (a header alone included).
bool LoadSubGoals();
// Rebuilds the list from the list items under the given heading, "Suggested
// Sub Goals" or "Sub Goals" (items before any heading count as under the given
// one). An item whose title matches an old sub-goal keeps that record (each old
// record serves one item at most); new items get identifiers above every old
// and imported one. Saves the list.
bool ImportSubGoalsFromMarkdown(std::string_view markdown, std::string_view heading);

}  // namespace mardotel::workspace
