/*
 * Keeps the loaded project's sub-goals in one function-local static vector, reads and writes them
 * as a "|" table under a header line, and rebuilds them from markdown list items. LoadSubGoals
 * resets the list and the unread flag, reads the file through ReadTextFileChecked and parses every
 * line after the first; SaveSubGoals writes the header and one row per record, but refuses while
 * an unreadable load has set the flag. ImportSubGoalsFromMarkdown builds a new list, reusing old
 * records whose titles match, replaces the list and saves it. Lookups compare through
 * NormalizeMatchKey and return 1-based indexes, with 0 for none.
 */
#include "workspace/sub_goals.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>

#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// Set when the last load met a file that exists but could not be read: the
// list in memory is then not the file's, and saving it would wipe the file.
bool g_unreadOnLoad = false;

// Written as the first line of the file; LoadSubGoals skips that line without checking it. The
// column order must match FormatRow and the field numbers in ParseRow.
constexpr std::string_view kHeader =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|"
    "EvidenceHint|SuccessHint|LastUpdated";
// Also sizes the import's parent table: indexes 0 through 15, one per depth.
constexpr int kMaxDepth = 15;

// Constructed on first use, so the list exists before any other function touches it.
std::vector<SubGoalRecord>& List() {
    static std::vector<SubGoalRecord> list;
    return list;
}

// Drops every CR wherever it stands and splits at LF. The last piece is always pushed, so "a\nb\n"
// gives "a", "b", "" and empty text gives one empty line; callers skip blank lines.
std::vector<std::string> SplitLinesWithoutCR(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

// LeadingNumber rounds, then the value is clamped into int: "3.6" gives 4, "abc" gives 0,
// "9999999999" gives INT_MAX.
int ReadInt(std::string_view text) {
    long long v = LeadingNumber(text);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Only identifiers starting with "SG" in any case count; the number is read after those two
// letters, so "sg0012" gives 12 and "SGX" gives 0. The result never falls below the `highest`
// passed in.
long long HighestSubGoalNumber(std::span<const SubGoalRecord> list, long long highest) {
    for (const auto& r : list) {
        std::string id = Trim(r.SubGoalID);
        if (id.size() < 2 || UpperAscii(id.substr(0, 2)) != "SG") continue;
        highest = std::max(highest, LeadingNumber(std::string_view(id).substr(2)));
    }
    return highest;
}

// At least four digits. Past SG9999 the number grows a digit instead of
// wrapping to SG0000, which would hand out identifiers already in use.
std::string FormatSubGoalId(long long highest) {
    // The number is not incremented at LLONG_MAX, which avoids signed overflow. Example: highest
    // 41 gives "42", padded to "SG0042"; highest 9999 gives "SG10000".
    std::string digits = std::to_string(highest < LLONG_MAX ? highest + 1 : highest);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "SG" + digits;
}

// Text fields go through EscapeFieldText and numbers are written in decimal. A '|' follows every
// field but the last, so each row holds eleven separators.
std::string FormatRow(const SubGoalRecord& r) {
    std::string row;
    auto text = [&row](std::string_view v) {
        row += EscapeFieldText(v);
        row += '|';
    };
    auto number = [&row](int v) {
        row += std::to_string(v);
        row += '|';
    };
    text(r.SubGoalID);
    text(r.ParentSubGoalID);
    text(r.Title);
    text(r.Status);
    number(r.Priority);
    number(r.Depth);
    number(r.ApprovalRequired);
    text(r.SourceHeading);
    text(r.OwnerKey);
    text(r.EvidenceHint);
    text(r.SuccessHint);
    row += EscapeFieldText(r.LastUpdated);
    return row;
}

// Field numbers run from 1 in header order. The numeric fields go through ReadInt, so a malformed
// or missing value reads as 0.
SubGoalRecord ParseRow(std::string_view row) {
    auto text = [row](int field) { return UnescapeFieldText(GetPipeField(row, field)); };
    SubGoalRecord r;
    r.SubGoalID = text(1);
    r.ParentSubGoalID = text(2);
    r.Title = text(3);
    r.Status = text(4);
    r.Priority = ReadInt(GetPipeField(row, 5));
    r.Depth = ReadInt(GetPipeField(row, 6));
    r.ApprovalRequired = ReadInt(GetPipeField(row, 7));
    r.SourceHeading = text(8);
    r.OwnerKey = text(9);
    r.EvidenceHint = text(10);
    r.SuccessHint = text(11);
    r.LastUpdated = text(12);
    return r;
}

// Matching on normalized keys lets "sub-goals" and "SUB GOALS" match "Sub Goals".
bool IsImportHeading(std::string_view heading, std::string_view givenHeading) {
    const std::string key = NormalizeMatchKey(heading);
    return key == NormalizeMatchKey("Suggested Sub Goals") || key == NormalizeMatchKey("Sub Goals") ||
           key == NormalizeMatchKey(givenHeading);
}

}  // namespace

std::vector<SubGoalRecord>& SubGoalList() { return List(); }

int SubGoalCount() { return static_cast<int>(List().size()); }

// The assert is the only range check, and it vanishes when NDEBUG is defined.
SubGoalRecord& SubGoalAt(int index) {
    assert(index >= 1 && index <= SubGoalCount());
    return List()[static_cast<size_t>(index - 1)];
}

void ClearSubGoalRecord(SubGoalRecord& record) { record = SubGoalRecord{}; }

// Clearing the flag here makes SaveSubGoals willing to write again.
void ResetSubGoalList() {
    List().clear();
    g_unreadOnLoad = false;
}

// " done " gives "DONE"; "finished" gives "OPEN".
std::string NormalizeSubGoalStatus(std::string_view text) {
    std::string s = UpperAscii(Trim(text));
    if (s == "OPEN" || s == "IN_PROGRESS" || s == "DONE" || s == "BLOCKED" || s == "DROPPED") return s;
    return "OPEN";
}

// Counting starts from 0, so an empty list yields "SG0001".
std::string MakeNextSubGoalId() { return FormatSubGoalId(HighestSubGoalNumber(List(), 0)); }

// A blank id finds nothing. Otherwise the first loose match wins, so "sg-0001" finds "SG0001".
int FindSubGoalIndex(std::string_view id) {
    if (Trim(id).empty()) return 0;
    const std::string key = NormalizeMatchKey(id);
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i)
        if (NormalizeMatchKey(list[i].SubGoalID) == key) return static_cast<int>(i + 1);
    return 0;
}

int FindSubGoalByTitle(std::span<const SubGoalRecord> list, std::string_view title) {
    const std::string key = NormalizeMatchKey(title);
    for (size_t i = 0; i < list.size(); ++i)
        if (NormalizeMatchKey(list[i].Title) == key) return static_cast<int>(i + 1);
    return 0;
}

std::string GetActiveSubGoalTitle() {
    int index = FindSubGoalIndex(ActiveProject().ActiveSubGoalID);
    return index > 0 ? SubGoalAt(index).Title.str() : std::string();
}

// Statuses are normalized first, so a record with an unknown status counts as OPEN and can be
// returned.
int FindFirstOpenSubGoal() {
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i) {
        std::string status = NormalizeSubGoalStatus(list[i].Status);
        if (status == "OPEN" || status == "IN_PROGRESS") return static_cast<int>(i + 1);
    }
    return 0;
}

int FindActiveOrFirstOpenSubGoal() {
    const int named = FindSubGoalIndex(ActiveProject().ActiveSubGoalID);
    return named > 0 ? named : FindFirstOpenSubGoal();
}

void SelectActiveSubGoal(int index) {
    ProjectRecord& project = ActiveProject();
    if (index >= 1 && index <= SubGoalCount()) {
        project.ActiveSubGoalID = SubGoalAt(index).SubGoalID;
        project.CurrentSubGoal = SubGoalAt(index).Title;
    } else {
        project.ActiveSubGoalID.clear();
        project.CurrentSubGoal.clear();
    }
}

// Rows are joined by CR LF with no break after the last one; an empty list writes the header
// alone.
bool SaveSubGoals() {
    if (!IsProjectLoaded()) return false;
    if (g_unreadOnLoad) {
        AppLog("Sub-goal list not saved: " + GetSubGoalsCsvPath() + " could not be read when it was loaded.");
        return false;
    }
    std::string text(kHeader);
    for (const auto& r : List()) {
        text += "\r\n";
        text += FormatRow(r);
    }
    return WriteTextFile(GetSubGoalsCsvPath(), text);
}

// Resetting first means every failed load leaves an empty list. A missing file reads as empty text
// and returns false without setting the flag.
bool LoadSubGoals() {
    ResetSubGoalList();
    if (!IsProjectLoaded()) return false;
    std::string text;
    if (ReadTextFileChecked(GetSubGoalsCsvPath(), text) == TextReadStatus::Unreadable) {
        g_unreadOnLoad = true;
        AppLog("Sub-goal list could not be read: " + GetSubGoalsCsvPath());
        return false;
    }
    if (Trim(text).empty()) return false;
    const std::vector<std::string> lines = SplitLinesWithoutCR(text);
    for (size_t i = 1; i < lines.size(); ++i) {  // line 1 is the header, whatever it holds
        std::string row = Trim(lines[i]);
        if (row.empty()) continue;
        List().push_back(ParseRow(row));
    }
    return true;
}

// `oldUsed` lets each old record serve one item at most, and `highestOld` is taken before anything
// changes.
bool ImportSubGoalsFromMarkdown(std::string_view markdown, std::string_view heading) {
    const std::vector<SubGoalRecord> old = List();
    std::vector<bool> oldUsed(old.size(), false);
    const long long highestOld = HighestSubGoalNumber(old, 0);
    std::vector<SubGoalRecord> imported;
    // Items before any heading line count as under the given heading.
    std::string currentHeading(heading);
    std::array<std::string, kMaxDepth + 1> parents;

    for (const std::string& line : SplitLinesWithoutCR(markdown)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) continue;
        // Any line starting with '#' is a heading; "###" alone gives an empty heading.
        if (trimmed[0] == '#') {
            size_t start = trimmed.find_first_not_of('#');
            currentHeading = start == std::string::npos ? std::string() : Trim(trimmed.substr(start));
            continue;
        }
        const std::string item = GetListItemText(line);
        if (item.empty() || !IsImportHeading(currentHeading, heading)) continue;
        // Two leading spaces make one level, so four spaces give depth 2; the cap keeps the index
        // inside `parents`.
        const int depth = std::min(CountLeadingSpaces(line) / 2, kMaxDepth);

        // The first unused old record with this title is kept; a second item of
        // the same title is a new sub-goal rather than a copy of the same one.
        SubGoalRecord record;
        const std::string itemKey = NormalizeMatchKey(item);
        int reuse = 0;
        for (size_t i = 0; i < old.size(); ++i) {
            if (!oldUsed[i] && NormalizeMatchKey(old[i].Title) == itemKey) {
                reuse = static_cast<int>(i + 1);
                break;
            }
        }
        if (reuse > 0) {
            oldUsed[static_cast<size_t>(reuse - 1)] = true;
            record = old[static_cast<size_t>(reuse - 1)];
        } else {
            // Above every old identifier as well, so a new item never takes the
            // identifier of an old record reused further down.
            record.SubGoalID = FormatSubGoalId(HighestSubGoalNumber(imported, highestOld));
            record.Status = "OPEN";
            record.Priority = 2;
            record.ApprovalRequired = 1;
        }
        // A reused record takes the item's own spelling as title, plus the new depth, heading and
        // time.
        record.Title = item;
        record.Depth = depth;
        record.SourceHeading = currentHeading;
        record.LastUpdated = GetTimestamp();
        if (depth == 0) {
            record.ParentSubGoalID.clear();
        } else {
            // The entry holds the most recent item recorded one level up, empty when none has
            // been.
            record.ParentSubGoalID = parents[static_cast<size_t>(depth - 1)];
        }
        // Makes this item the parent for deeper items that follow.
        parents[static_cast<size_t>(depth)] = record.SubGoalID;
        imported.push_back(std::move(record));
    }

    // Old records matched by no item are dropped here.
    List() = std::move(imported);
    if (List().empty()) {
        // An empty import returns true whatever the save gives.
        SaveSubGoals();
        return true;
    }
    ProjectRecord& project = ActiveProject();
    // An existing active ID is kept even when no record in the new list carries it.
    if (Trim(project.ActiveSubGoalID).empty()) project.ActiveSubGoalID = List().front().SubGoalID;
    return SaveSubGoals();
}

}  // namespace mardotel::workspace
