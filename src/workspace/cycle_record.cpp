#include "workspace/cycle_record.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

constexpr std::string_view kCyclePrefix = "CYCLE_";

bool HasCyclePrefix(std::string_view name) {
    return name.size() >= kCyclePrefix.size() && UpperAscii(name.substr(0, kCyclePrefix.size())) == kCyclePrefix;
}

// A cycle identifier comes from the state files, which a copied or edited
// project may carry; it must name one folder inside 40_Cycles.
bool IsPlainFolderName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

std::string InCycleFolder(std::string_view relative) {
    const std::string folder = GetCurrentCycleFolder();
    if (folder.empty()) return {};
    return folder + "/" + std::string(relative);
}

}  // namespace

CycleRecord& CurrentCycle() {
    static CycleRecord record;
    return record;
}

void BlankCycleRecord(CycleRecord& record) { record = CycleRecord{}; }

std::string FindLatestCycleFolder() {
    if (!IsProjectLoaded()) return {};
    const std::string cycles = GetCyclesFolder();
    std::vector<platform::DirEntry> entries;
    if (cycles.empty() || !platform::ListDirectory(cycles, entries)) return {};
    std::string latest;
    for (const platform::DirEntry& e : entries) {
        if (HasCyclePrefix(e.name) && e.name > latest) latest = e.name;
    }
    return latest;
}

namespace {

// The larger of CycleCount and the latest cycle folder's number.
long long HighestCycleNumber() {
    const std::string latest = FindLatestCycleFolder();
    long long a = 0;
    if (HasCyclePrefix(latest)) a = LeadingNumber(std::string_view(latest).substr(kCyclePrefix.size()));
    return std::max<long long>(ActiveProject().CycleCount, a);
}

}  // namespace

int GetNextCycleNumber() {
    const long long highest = HighestCycleNumber();
    if (highest < 0 || highest >= INT_MAX) return 1;
    return static_cast<int>(highest + 1);
}

std::string MakeNewCycleId() {
    // Past the last four-digit number (an overflowing count included) there is
    // no new identifier: starting over would reuse an old cycle's folder.
    const long long highest = HighestCycleNumber();
    if (highest >= kMaxCycleNumber) return {};
    const std::string digits = "0000" + std::to_string(std::max<long long>(highest, 0) + 1);
    return "Cycle_" + digits.substr(digits.size() - 4);
}

std::string GetCurrentCycleId() {
    const std::string current = Trim(ActiveProject().CurrentCycleID);
    return current.empty() ? MakeNewCycleId() : current;
}

void EnsureCurrentCycleId() {
    ProjectRecord& r = ActiveProject();
    if (r.CurrentCycleID.empty()) r.CurrentCycleID = GetCurrentCycleId();
}

bool StartNewCycle(std::string& message) {
    message.clear();
    const std::string id = MakeNewCycleId();
    if (id.empty()) {
        message = "The project has used all " + std::to_string(kMaxCycleNumber) +
                  " cycle numbers; no new cycle can be started.";
        return false;
    }
    ProjectRecord& r = ActiveProject();
    CycleRecord& c = CurrentCycle();
    BlankCycleRecord(c);
    r.CurrentCycleID = id;
    c.CycleID = r.CurrentCycleID;
    c.SubGoalID = r.ActiveSubGoalID;
    c.Status = kCycleStatusOpen;
    c.StartedAt = GetTimestamp();
    c.UpdatedAt = c.StartedAt;
    r.LastCycleDecision.clear();
    r.LastCycleSummary.clear();
    r.NextActionHint = "Cycle started for active subgoal.";
    r.CycleCount = static_cast<int>(LeadingNumber(std::string_view(id).substr(kCyclePrefix.size())));
    return true;
}

std::string GetCurrentCycleFolder() {
    if (!IsProjectLoaded()) return {};
    const std::string id = GetCurrentCycleId();
    const std::string cycles = GetCyclesFolder();
    if (cycles.empty() || !IsPlainFolderName(id)) return {};
    return cycles + "/" + id;
}

std::string GetBoardDiscussionFolder() { return InCycleFolder("10_Board_Discussion"); }
std::string GetDiscussionMdPath() { return InCycleFolder("10_Board_Discussion/00_Discussion.md"); }
std::string GetDiscussionCfgPath() { return InCycleFolder("10_Board_Discussion/00_Discussion.cfg"); }
std::string GetWorkOrderMdPath() { return InCycleFolder("20_Work_Order.md"); }
std::string GetWorkOrderCfgPath() { return InCycleFolder("20_Work_Order.cfg"); }
std::string GetExecutionResultMdPath() { return InCycleFolder("30_Execution_Result.md"); }
std::string GetExecutionResultCfgPath() { return InCycleFolder("30_Execution_Result.cfg"); }
std::string GetTestEvidenceMdPath() { return InCycleFolder("40_Test_Evidence.md"); }
std::string GetTestEvidenceCfgPath() { return InCycleFolder("40_Test_Evidence.cfg"); }
std::string GetReviewVerdictMdPath() { return InCycleFolder("50_Review_Verdict.md"); }
std::string GetReviewVerdictCfgPath() { return InCycleFolder("50_Review_Verdict.cfg"); }
std::string GetCycleStateCfgPath() { return InCycleFolder("60_State.cfg"); }

namespace {

std::string CycleFolderBelow(const std::string& parent) {
    if (GetCurrentCycleFolder().empty() || parent.empty()) return {};
    return parent + "/" + GetCurrentCycleId();
}

}  // namespace

std::string GetCycleExecutionEvidenceFolder() { return CycleFolderBelow(GetExecutionFolder()); }
std::string GetCycleValidationEvidenceFolder() { return CycleFolderBelow(GetEvidenceFolder()); }

}  // namespace mardotel::workspace
