/*
 * Names, numbers and locates the project's action cycles. Identifiers are "Cycle_" and four
 * digits, numbered one past the larger of the stored CycleCount and the highest cycle folder on
 * disk. Every path getter derives the current folder from the trimmed CurrentCycleID, or from the
 * identifier that would be made next, and first checks that a project is loaded and that the
 * identifier is one plain folder name. StartNewCycle resets the process-wide CycleRecord and the
 * project's cycle fields together but touches no file.
 */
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
    // Only the prefix is compared after upper-casing, so "cycle_0003" counts as well.
    return name.size() >= kCyclePrefix.size() && UpperAscii(name.substr(0, kCyclePrefix.size())) == kCyclePrefix;
}

// A cycle identifier comes from the state files, which a copied or edited
// project may carry; it must name one folder inside 40_Cycles.
bool IsPlainFolderName(std::string_view name) {
    // Rejecting ".", "..", slashes, backslashes and control bytes keeps the joined path one level
    // below the cycles folder.
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

CycleFolderPaths CurrentCyclePaths() { return PathsOfCycleFolder(GetCurrentCycleFolder()); }

}  // namespace

CycleRecord& CurrentCycle() {
    // One record for the process, created on first use.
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
        // Four zero-padded digits make byte order follow number order within one prefix spelling:
        // "Cycle_0010" sorts above "Cycle_0009".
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
    // Taking the larger value lets a cycle whose folder is not written yet still advance the
    // count.
    return std::max<long long>(ActiveProject().CycleCount, a);
}

}  // namespace

int GetNextCycleNumber() {
    const long long highest = HighestCycleNumber();
    // A negative value, or one where adding 1 would pass INT_MAX, restarts the number at 1.
    if (highest < 0 || highest >= INT_MAX) return 1;
    return static_cast<int>(highest + 1);
}

std::string MakeNewCycleId() {
    // Past the last four-digit number (an overflowing count included) there is
    // no new identifier: starting over would reuse an old cycle's folder.
    const long long highest = HighestCycleNumber();
    if (highest >= kMaxCycleNumber) return {};
    // Example: highest 41 gives "000042", whose last four characters make "Cycle_0042". A negative
    // highest counts as 0, which gives "Cycle_0001".
    const std::string digits = "0000" + std::to_string(std::max<long long>(highest, 0) + 1);
    return "Cycle_" + digits.substr(digits.size() - 4);
}

std::string GetCurrentCycleId() {
    const std::string current = Trim(ActiveProject().CurrentCycleID);
    // The identifier made here is not stored, so repeated calls may give different answers as
    // folders appear.
    return current.empty() ? MakeNewCycleId() : current;
}

void EnsureCurrentCycleId() {
    ProjectRecord& r = ActiveProject();
    // May store the empty text once the cycle limit is reached.
    if (r.CurrentCycleID.empty()) r.CurrentCycleID = GetCurrentCycleId();
}

bool StartNewCycle(std::string& message) {
    message.clear();
    // The identifier is made before anything is reset, so a failure leaves both records untouched.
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
    // CycleCount takes the new identifier's number, so the next MakeNewCycleId moves on even
    // before this cycle's folder exists.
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

CycleFolderPaths PathsOfCycleFolder(std::string_view cycleFolder) {
    CycleFolderPaths p;
    // An empty folder leaves every path empty, which passes the getters' empty result on to their
    // callers.
    if (cycleFolder.empty()) return p;
    p.Folder = std::string(cycleFolder);
    const std::string in = p.Folder + "/";
    p.DiscussionFolder = in + "10_Board_Discussion";
    p.DiscussionPrompt = p.DiscussionFolder + "/prompt.md";
    p.DiscussionResponse = p.DiscussionFolder + "/response.md";
    p.DiscussionMd = p.DiscussionFolder + "/00_Discussion.md";
    p.DiscussionCfg = p.DiscussionFolder + "/00_Discussion.cfg";
    p.WorkOrderMd = in + "20_Work_Order.md";
    p.WorkOrderCfg = in + "20_Work_Order.cfg";
    p.ExecutionResultMd = in + "30_Execution_Result.md";
    p.ExecutionResultCfg = in + "30_Execution_Result.cfg";
    p.TestEvidenceMd = in + "40_Test_Evidence.md";
    p.TestEvidenceCfg = in + "40_Test_Evidence.cfg";
    p.ReviewVerdictMd = in + "50_Review_Verdict.md";
    p.ReviewVerdictCfg = in + "50_Review_Verdict.cfg";
    p.StateCfg = in + "60_State.cfg";
    return p;
}

std::string GetBoardDiscussionFolder() { return CurrentCyclePaths().DiscussionFolder; }
std::string GetDiscussionMdPath() { return CurrentCyclePaths().DiscussionMd; }
std::string GetDiscussionCfgPath() { return CurrentCyclePaths().DiscussionCfg; }
std::string GetWorkOrderMdPath() { return CurrentCyclePaths().WorkOrderMd; }
std::string GetWorkOrderCfgPath() { return CurrentCyclePaths().WorkOrderCfg; }
std::string GetExecutionResultMdPath() { return CurrentCyclePaths().ExecutionResultMd; }
std::string GetExecutionResultCfgPath() { return CurrentCyclePaths().ExecutionResultCfg; }
std::string GetTestEvidenceMdPath() { return CurrentCyclePaths().TestEvidenceMd; }
std::string GetTestEvidenceCfgPath() { return CurrentCyclePaths().TestEvidenceCfg; }
std::string GetReviewVerdictMdPath() { return CurrentCyclePaths().ReviewVerdictMd; }
std::string GetReviewVerdictCfgPath() { return CurrentCyclePaths().ReviewVerdictCfg; }
std::string GetCycleStateCfgPath() { return CurrentCyclePaths().StateCfg; }

namespace {

std::string CycleFolderBelow(const std::string& parent) {
    // Going through GetCurrentCycleFolder applies the same project and folder-name checks to these
    // evidence folders.
    if (GetCurrentCycleFolder().empty() || parent.empty()) return {};
    return parent + "/" + GetCurrentCycleId();
}

}  // namespace

std::string GetCycleExecutionEvidenceFolder() { return CycleFolderBelow(GetExecutionFolder()); }
std::string GetCycleValidationEvidenceFolder() { return CycleFolderBelow(GetEvidenceFolder()); }

}  // namespace mardotel::workspace
