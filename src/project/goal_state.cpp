/*
 * Keeps the goal and elaboration approvals of the active project record in step with the
 * definition files on disk. RefreshGoalState reads six definition texts and compares each with its
 * stored signature. A changed text calls InvalidateGoalApproval or InvalidateElaborationApproval;
 * goal invalidation always falls through to elaboration invalidation, and each deletes its stage's
 * latest gate decision. The refresh then stores the new signatures, takes board-gate approvals,
 * fills sub-goals, summary, counters and default status words, and ends in SyncGoalFiles. The
 * active ProjectRecord and the loaded sub-goal list are the shared state.
 */
#include "project/goal_state.h"

#include <initializer_list>
#include <string>

#include "boards/board_paths.h"
#include "boards/board_records.h"
#include "cycle/records/board_gate_files.h"
#include "workspace/cfg_format.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/project_state_file.h"
#include "workspace/sub_goals.h"
#include "workspace/text_file.h"
#include "workspace/text_parts.h"
#include "workspace/text_util.h"

namespace mardotel::project {

using namespace workspace;

namespace {

// A definition file as the refresh sees it: its text and whether the text is
// really the file's (missing files read as empty and count as readable).
struct DefinitionText {
    std::string text;
    bool readable = true;
};

DefinitionText ReadDefinition(const std::string& path) {
    DefinitionText d;
    // Only Unreadable clears `readable`. A missing file gives empty text and so an empty
    // signature, which differs from any stored one, so deleting a tracked file counts as a change.
    d.readable = ReadTextFileChecked(path, d.text) != TextReadStatus::Unreadable;
    return d;
}

// Whether a tracked file changed since its signature was stored. An empty
// stored signature (first refresh) and an unreadable file tell nothing.
template <typename Field>
bool Changed(const Field& stored, const DefinitionText& file, const std::string& signature) {
    // Example: stored "2:293", file now reads "3:…", so true. A stored "" (never refreshed) gives
    // false, so the first refresh never invalidates.
    return file.readable && !stored.empty() && stored.str() != signature;
}

template <typename Field>
void StoreSignature(Field& stored, const DefinitionText& file, const std::string& signature) {
    // An unreadable file keeps the last known signature, so the next readable refresh still
    // compares against the text that was approved.
    if (file.readable) stored = signature;
}

// Returns a copy of the first non-blank text in the given order, or an empty string when all are
// blank.
std::string FirstNonBlank(std::initializer_list<const std::string*> texts) {
    for (const std::string* t : texts) {
        if (!IsBlank(*t)) return *t;
    }
    return {};
}

void RefreshSubGoals(const std::string& working, const std::string& snapshot, const std::string& refined) {
    LoadSubGoals();
    // An existing list is never replaced by an import; only an empty list is filled.
    if (SubGoalCount() > 0) return;
    // An empty list may only be an unreadable file; importing would save over it.
    std::string csv;
    if (ReadTextFileChecked(GetSubGoalsCsvPath(), csv) == TextReadStatus::Unreadable) return;
    // Import source is working, then snapshot, then refined; when all three are blank the blank
    // refined text is passed. The list is reloaded so SubGoalCount sees the imported rows.
    const std::string& source = !IsBlank(working) ? working : !IsBlank(snapshot) ? snapshot : refined;
    ImportSubGoalsFromMarkdown(source, "Suggested Sub Goals");
    LoadSubGoals();
}

// Counts rows whose trimmed, upper-cased status is DONE. The first row not done becomes the
// current sub-goal and, if none is active, the active one. A row whose normalised ID matches
// ActiveSubGoalID then overrides the title, even a done row. Example: rows A(done), B, C with
// active "c" gives CurrentSubGoal B, then C.
void CountSubGoals(ProjectRecord& r) {
    r.SubGoalCount = SubGoalCount();
    r.CompletedSubGoalCount = 0;
    r.CurrentSubGoal.clear();
    for (const SubGoalRecord& sg : SubGoalList()) {
        if (UpperAscii(Trim(sg.Status)) == "DONE") {
            ++r.CompletedSubGoalCount;
        } else if (r.CurrentSubGoal.empty()) {
            r.CurrentSubGoal = sg.Title;
            if (r.ActiveSubGoalID.empty()) r.ActiveSubGoalID = sg.SubGoalID;
        }
        const std::string key = NormalizeMatchKey(r.ActiveSubGoalID);
        if (!key.empty() && NormalizeMatchKey(sg.SubGoalID) == key) r.CurrentSubGoal = sg.Title;
    }
}

}  // namespace

std::string ComputeTextSignature(std::string_view text) {
    // An empty text signs as "", the same value as "nothing stored", so Changed treats it as no
    // information.
    if (text.empty()) return {};
    unsigned long long sum = 0;
    unsigned long long position = 0;
    // Each byte, read unsigned, is weighted by its 1-based position. Example: "ab" gives 1*97 +
    // 2*98 = 293, so the signature is "2:293". The sum wraps modulo 2^64 on very long text.
    for (char c : text) sum += ++position * static_cast<unsigned char>(c);
    return std::to_string(text.size()) + ":" + std::to_string(sum);
}

void DeleteStageDecisionRecord(std::string_view stageKey) {
    if (!IsProjectLoaded()) return;
    const std::string path = boards::GetCurrentBoardGateLatestPath(stageKey);
    // An empty gate path is skipped.
    if (!path.empty()) DeleteFileIfExists(path);
}

// Also clears execution and validation readiness. The reason is stored even when blank, but the
// revision and LastRejectedStage change only for a non-blank reason, so a blank reason resets the
// approval without counting a rejection.
void InvalidateElaborationApproval(std::string_view reason) {
    ProjectRecord& r = ActiveProject();
    r.ElaborationApprovedValid = 0;
    r.ElaborationReady = 0;
    r.ElaborationStageStatus = "Needs approval";
    r.ElaborationApprovalInvalidReason = reason;
    if (!IsBlank(reason)) ++r.ElaborationRevision;
    r.ExecutionReady = 0;
    r.ValidationReady = 0;
    if (!IsBlank(reason)) r.LastRejectedStage = boards::GetStageKeyGoalElaboration();
    DeleteStageDecisionRecord(boards::GetStageKeyGoalElaboration());
}

void InvalidateGoalApproval(std::string_view reason) {
    ProjectRecord& r = ActiveProject();
    r.GoalApprovedValid = 0;
    r.GoalReady = 0;
    r.GoalStageStatus = "Needs approval";
    r.GoalApprovalInvalidReason = reason;
    if (!IsBlank(reason)) {
        ++r.GoalRevision;
        r.LastRejectedStage = boards::GetStageKeyGoalDefinition();
    }
    DeleteStageDecisionRecord(boards::GetStageKeyGoalDefinition());
    InvalidateElaborationApproval("Goal definition changed.");
}

void MarkGoalApproved(std::string_view stamp) {
    ProjectRecord& r = ActiveProject();
    const std::string at = IsBlank(stamp) ? GetTimestamp() : std::string(stamp);
    r.GoalApprovedValid = 1;
    // The snapshot is signed at approval time, so a later edit of the snapshot fails Changed in
    // RefreshGoalState and withdraws the approval.
    r.GoalSnapshotSignature = ComputeTextSignature(ReadTextFile(GetGoalApprovalSnapshotPath()));
    r.GoalReady = 1;
    r.GoalStageStatus = "Approved";
    r.GoalApprovalStamp = at;
    r.GoalApprovalInvalidReason.clear();
    // LastRejectedStage is cleared only when it names this stage (normalised compare).
    if (NormalizeMatchKey(r.LastRejectedStage) == NormalizeMatchKey(boards::GetStageKeyGoalDefinition()))
        r.LastRejectedStage.clear();
}

void MarkElaborationApproved(std::string_view stamp) {
    ProjectRecord& r = ActiveProject();
    const std::string at = IsBlank(stamp) ? GetTimestamp() : std::string(stamp);
    r.ElaborationApprovedValid = 1;
    // The dossier is signed at approval time, so a later edit of the dossier withdraws this
    // approval on the next refresh.
    r.ElaborationApprovedSignature = ComputeTextSignature(ReadTextFile(GetApprovedDossierPath()));
    r.ElaborationReady = 1;
    r.ElaborationStageStatus = "Approved";
    r.ElaborationApprovalStamp = at;
    r.ElaborationApprovalInvalidReason.clear();
    if (NormalizeMatchKey(r.LastRejectedStage) == NormalizeMatchKey(boards::GetStageKeyGoalElaboration()))
        r.LastRejectedStage.clear();
}

void RefreshGoalState() {
    ProjectRecord& r = ActiveProject();
    // Without a project, only the display fields are reset and no file is touched.
    if (!IsProjectLoaded()) {
        r.GoalSummary = "No active project loaded.";
        r.CurrentSubGoal.clear();
        r.GoalReady = 0;
        r.ElaborationReady = 0;
        r.SubGoalCount = 0;
        r.CompletedSubGoalCount = 0;
        return;
    }

    DefinitionText raw = ReadDefinition(GetRawOrderPath());
    DefinitionText refined = ReadDefinition(GetRefinedOrderPath());
    DefinitionText package = ReadDefinition(GetApprovedGoalPackagePath());
    DefinitionText snapshot = ReadDefinition(GetGoalApprovalSnapshotPath());
    DefinitionText working = ReadDefinition(GetElaborationWorkingPath());
    DefinitionText dossier = ReadDefinition(GetApprovedDossierPath());
    const std::string sRaw = ComputeTextSignature(raw.text);
    const std::string sRefined = ComputeTextSignature(refined.text);
    const std::string sPackage = ComputeTextSignature(package.text);
    const std::string sSnapshot = ComputeTextSignature(snapshot.text);
    std::string sWorking = ComputeTextSignature(working.text);
    std::string sDossier = ComputeTextSignature(dossier.text);

    // Each changed file calls the invalidation separately. When both the raw and refined texts
    // changed, GoalRevision therefore rises by 2 in one refresh.
    if (Changed(r.RawSignature, raw, sRaw)) InvalidateGoalApproval("Raw goal order changed.");
    if (Changed(r.RefinedSignature, refined, sRefined)) InvalidateGoalApproval("Refined goal package changed.");
    if (Changed(r.GoalSnapshotSignature, snapshot, sSnapshot)) InvalidateGoalApproval("Goal approval snapshot changed.");
    if (Changed(r.GoalWorkingSignature, package, sPackage)) {
        // A new goal package restarts the elaboration from it.
        WriteTextFile(GetElaborationWorkingPath(), package.text);
        working = package;
        sWorking = sPackage;
        // Unlike the goal checks, these invalidate the elaboration only while it is approved.
        if (r.ElaborationApprovedValid == 1) InvalidateElaborationApproval("Elaboration working package changed.");
    }
    if (Changed(r.ElaborationApprovedSignature, dossier, sDossier) && r.ElaborationApprovedValid == 1)
        InvalidateElaborationApproval("Approved elaboration dossier changed.");

    StoreSignature(r.RawSignature, raw, sRaw);
    StoreSignature(r.RefinedSignature, refined, sRefined);
    StoreSignature(r.GoalWorkingSignature, package, sPackage);
    StoreSignature(r.GoalSnapshotSignature, snapshot, sSnapshot);
    StoreSignature(r.ElaborationWorkingSignature, working, sWorking);
    StoreSignature(r.ElaborationApprovedSignature, dossier, sDossier);

    // A board gate that approved the goal definition marks it approved here, but only when a
    // snapshot exists and no approval is valid yet.
    if (!IsBlank(snapshot.text) && cycle::IsStageGateApproved(boards::GetStageKeyGoalDefinition()) &&
        r.GoalApprovedValid == 0)
        MarkGoalApproved(GetTimestamp());

    // Both files must be readable, so an unreadable working file is never written over and an
    // unreadable package is never copied.
    if (working.readable && package.readable && IsBlank(working.text) && !IsBlank(package.text)) {
        WriteTextFile(GetElaborationWorkingPath(), package.text);
        working.text = package.text;
        r.ElaborationWorkingSignature = ComputeTextSignature(working.text);
    }

    // While the elaboration gate stays approved, each refresh copies working text into the
    // dossier. Its signature is set directly, so the next refresh sees no change.
    if (!IsBlank(working.text) && cycle::IsStageGateApproved(boards::GetStageKeyGoalElaboration())) {
        WriteTextFile(GetApprovedDossierPath(), working.text);
        dossier.text = working.text;
        r.ElaborationApprovedSignature = ComputeTextSignature(dossier.text);
        if (r.ElaborationApprovedValid == 0) MarkElaborationApproved(GetTimestamp());
    }

    // Runs after the working text is final for this refresh, so an import reads the copy written
    // above.
    RefreshSubGoals(working.text, snapshot.text, refined.text);

    std::string summary;
    // Summary priority: example, with a blank dossier and a working text starting "Ship v2", the
    // summary is "Ship v2".
    for (const std::string* t : {&dossier.text, &working.text, &snapshot.text, &refined.text, &raw.text}) {
        summary = GetFirstNonEmptyLine(*t);
        if (!summary.empty()) break;
    }
    if (summary.empty()) summary = Trim(r.AnalysisSummary);
    if (!summary.empty()) {
        r.GoalSummary = summary;
    } else {
        // Readiness is cleared, but the approval-valid flags stay as they are.
        r.GoalSummary = "No project goal written yet. Use Goal Definition.";
        r.GoalReady = 0;
        r.ElaborationReady = 0;
    }

    CountSubGoals(r);

    // Default words only fill a blank status; words set by approval or invalidation are kept.
    // Example: blank snapshot, non-blank refined gives "Refined draft".
    if (IsBlank(r.GoalStageStatus)) {
        r.GoalStageStatus = !IsBlank(snapshot.text) ? "Pending review"
                            : !IsBlank(refined.text) ? "Refined draft"
                            : !IsBlank(raw.text)     ? "Raw draft"
                                                     : "Not started";
    }
    if (IsBlank(r.ElaborationStageStatus)) {
        r.ElaborationStageStatus = !IsBlank(dossier.text)   ? "Pending review"
                                   : !IsBlank(working.text) ? "Working draft"
                                                            : "Not started";
    }

    // SyncGoalFiles rereads the files from disk, so it sees the working and dossier texts written
    // above.
    SyncGoalFiles();
}

void SyncGoalFiles() {
    if (!IsProjectLoaded()) return;
    const ProjectRecord& r = ActiveProject();
    const std::string dossier = ReadTextFile(GetApprovedDossierPath());
    const std::string working = ReadTextFile(GetElaborationWorkingPath());
    const std::string snapshot = ReadTextFile(GetGoalApprovalSnapshotPath());
    const std::string refined = ReadTextFile(GetRefinedOrderPath());
    const std::string raw = ReadTextFile(GetRawOrderPath());
    // Same priority as the goal summary: dossier, working, snapshot, refined, raw.
    const std::string source = FirstNonBlank({&dossier, &working, &snapshot, &refined, &raw});

    if (!source.empty()) {
        std::string mainGoal;
        // The user may have written their own main goal; an unreadable one is left alone too.
        if (ReadTextFileChecked(GetMainGoalPath(), mainGoal) != TextReadStatus::Unreadable) {
            const std::string first = GetFirstNonEmptyLine(mainGoal);
            // Rewritten only when empty or when its first line is exactly the heading, so a file
            // the user started with any other line keeps its text.
            if (first.empty() || first == "# Main Goal")
                WriteTextFile(GetMainGoalPath(), "# Main Goal\r\n\r\n" + GetFirstNonEmptyLine(source) + "\r\n");
        }
    }

    // Rewritten on every call, even with no source. Only CurrentSubGoal is escaped, since titles
    // are free text.
    CfgTextBuilder b;
    b.Section("WorkingGoal")
        .Raw("ActiveSubGoalID", r.ActiveSubGoalID)
        .Escaped("CurrentSubGoal", r.CurrentSubGoal)
        .Raw("GoalStageStatus", r.GoalStageStatus)
        .Raw("ElaborationStageStatus", r.ElaborationStageStatus)
        .Int("SubGoalCount", r.SubGoalCount)
        .Int("CompletedSubGoalCount", r.CompletedSubGoalCount);
    WriteTextFile(GetWorkingGoalCfgPath(), b.Text(false));

    const std::string criteria = ExtractMarkdownSection(source, "Success Criteria");
    // A source without a non-blank "Success Criteria" section leaves the existing criteria file
    // unchanged.
    if (!IsBlank(criteria)) WriteTextFile(GetSuccessCriteriaPath(), "# Success Criteria\r\n\r\n" + criteria);
}

void SetSubGoalStatus(int index, std::string_view status) {
    // `index` is 1-based.
    if (index < 1 || index > SubGoalCount()) return;
    SubGoalRecord& sg = SubGoalAt(index);
    sg.Status = NormalizeSubGoalStatus(status);
    sg.LastUpdated = GetTimestamp();
    // Must save before refreshing: RefreshSubGoals reloads the list from the file, which would
    // drop an unsaved change.
    SaveSubGoals();
    RefreshGoalState();
    // Saved after the refresh, so the state file carries the new counters.
    SaveProjectState();
}

}  // namespace mardotel::project
