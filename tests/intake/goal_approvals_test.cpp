/*
 * Drives the goal and elaboration operations of a loaded project through a fixture whose provider
 * answers with canned replies set in replies_. Prompts records what was sent, StageWords sums up
 * the goal and elaboration stage status, and SubGoalTitles lists the imported sub-goals. An
 * operation either refuses with a message before it sends anything, or calls the provider, writes
 * its file and then updates the stage words and sub-goals. The tests check that refusals, provider
 * failures and failed writes leave files, stamps and stage words as they were, and that the
 * Mark…Changed calls leave a state a reload reproduces.
 */
#include "intake/goal_approvals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "intake/goal_fixture.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "project/goal_state.h"
#include "project/project_lifecycle.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/sub_goals.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;
using namespace mardotel::intake::testing;

class GoalApprovals : public GoalApprovalsTest {};

// The elaboration operations with the goal operations' result, for the
// tables that hold both.
int Draft(std::string& message) { return DraftElaborationDossier(message) ? 1 : 0; }
int ApproveDossier(std::string& message) { return ApproveElaborationDossier(message) ? 1 : 0; }

TEST_F(GoalApprovals, EachOperationRefusesUntilItsInputIsThere) {
    struct Row {
        const char* name;
        bool loaded;
        std::function<int(std::string&)> op;
        int result;
        const char* message;
    };
    std::vector<std::string> files;
    // Row order matters: each unloaded row resets the project and then reloads it, so the loaded
    // rows that follow run against a project again. Approving the goal with no project loaded
    // reports the missing refinement, not the missing project, so that check comes first.
    const std::vector<Row> rows = {
        {"refine without project", false, RefineGoalPackage, 0, "Load or create a project first."},
        {"approve goal without project", false, ApproveGoalPackage, 0, "Run AI refinement first."},
        {"draft without project", false, Draft, 0, "Load or create a project first."},
        {"approve dossier without project", false, ApproveDossier, 0, "Load or create a project first."},
        {"refine without raw order", true, RefineGoalPackage, 0, "Write the raw order first."},
        {"approve goal without refined order", true, ApproveGoalPackage, 0, "Run AI refinement first."},
        {"draft before goal approval", true, Draft, 0, "Approve the goal package first."},
        {"approve dossier without working dossier", true, ApproveDossier, 0,
         "Create or edit the elaboration dossier first."},
    };
    // A blank raw order and a blank refined order count as missing.
    WriteRaw(ws::GetRawOrderPath(), "   ");
    WriteRaw(ws::GetRefinedOrderPath(), "  ");
    // Replies are set for every prompt kind, so an operation that reached the provider despite
    // refusing would show up in Prompts rather than failing for want of a reply.
    replies_.Set(kRefineLine, kPackage);
    replies_.Set(kElaborateLine, kDossier);
    replies_.Set(kGoalGateLine, kApprove);
    replies_.Set(kDossierGateLine, kApprove);
    // Each definition file is read before any row runs, so the test can show afterwards that no
    // refusal wrote one of them.
    for (const std::string& path : Definitions()) files.push_back(ReadRaw(path));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.loaded) project::ResetProjectState();
        // A "stale" starting value shows that each operation sets the message outright rather than
        // appending to it or leaving it alone.
        std::string message = "stale";
        EXPECT_EQ(row.op(message), row.result);
        EXPECT_EQ(message, row.message);
        if (!row.loaded) {
            ASSERT_TRUE(project::LoadProject(folder_, message)) << message;
        }
    }
    // No row sent a prompt: every refusal happened before the provider was called.
    EXPECT_TRUE(Prompts().empty());
    std::vector<std::string> after;
    for (const std::string& path : Definitions()) after.push_back(ReadRaw(path));
    EXPECT_EQ(after, files);
}

TEST_F(GoalApprovals, RefinementWritesTheReplyAsItCameAndLeavesTheGoalToApprove) {
    WriteRaw(ws::GetRawOrderPath(), kRaw);
    replies_.Set(kRefineLine, kPackage);
    std::string message;
    ASSERT_EQ(RefineGoalPackage(message), 1) << message;
    EXPECT_EQ(message, "Refined goal package written. Structured subgoals refreshed.");
    // The refined order file holds the reply byte for byte, with no trimming or line-ending
    // changes.
    EXPECT_EQ(ReadRaw(ws::GetRefinedOrderPath()), kPackage);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0], BuildGoalRefinementPrompt());
    // After the first refinement the goal is a refined draft that is not yet ready, and the
    // elaboration needs approval because the goal definition changed.
    EXPECT_EQ(StageWords(),
              "goal=Refined draft ready=0 reason=Refined goal package changed. | "
              "elab=Needs approval ready=0 reason=Goal definition changed.");
    // Sub-goals come from the Suggested Sub Goals heading of the reply, and the first one becomes
    // the current sub-goal.
    EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Parse input", "Write output"}));
    EXPECT_EQ(ws::ActiveProject().CurrentSubGoal, "Parse input");

    // A second refinement changes a package the refresh already knew: it
    // sends the goal back to "Needs approval".
    replies_.Set(kRefineLine, "# Goal\r\nShip it\r\n## Suggested Sub Goals\r\n- Parse input\r\n");
    ASSERT_EQ(RefineGoalPackage(message), 1) << message;
    EXPECT_EQ(StageWords(),
              "goal=Needs approval ready=0 reason=Refined goal package changed. | "
              "elab=Needs approval ready=0 reason=Goal definition changed.");
    // The new list replaces the old one rather than adding to it, so "Write output" is gone.
    EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Parse input"}));

    // A package without the sub-goal heading imports nothing.
    replies_.Set(kRefineLine, "# Goal\r\nShip it\r\n\r\n## Steps\r\n- Parse input\r\n");
    ASSERT_EQ(RefineGoalPackage(message), 1) << message;
    EXPECT_TRUE(SubGoalTitles().empty());
}

TEST_F(GoalApprovals, AProviderFailureWritesNothing) {
    // The project starts fully approved, and its stage words are kept so that every row can be
    // checked against them.
    ApprovedProject();
    const std::string before = StageWords();
    // These two calls make the CODEX route run the fake agent, so the agent rows fail because the
    // agent gives no text rather than because no agent is found.
    mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
    platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
    struct Row {
        const char* name;
        std::string stage;
        const char* route;
        const char* reply;  // for the endpoint; nullptr: it answers 500
        std::function<int(std::string&)> op;
        std::string path;
        const char* message;  // nullptr: the provider's own error text
    };
    const std::vector<Row> rows = {
        {"refinement, server error", ws::GetStageKeyDefinition(), "TAVENRIX", nullptr, RefineGoalPackage,
         ws::GetRefinedOrderPath(), nullptr},
        {"refinement, blank endpoint reply", ws::GetStageKeyDefinition(), "TAVENRIX", "   ", RefineGoalPackage,
         ws::GetRefinedOrderPath(), "Endpoint provider returned no text."},
        {"refinement, silent agent", ws::GetStageKeyDefinition(), "CODEX", nullptr, RefineGoalPackage,
         ws::GetRefinedOrderPath(), "Provider returned no refined goal text."},
        {"elaboration, server error", ws::GetStageKeyElaboration(), "TAVENRIX", nullptr, Draft,
         ws::GetElaborationWorkingPath(), nullptr},
        {"elaboration, blank endpoint reply", ws::GetStageKeyElaboration(), "TAVENRIX", "   ", Draft,
         ws::GetElaborationWorkingPath(), "Endpoint provider returned no text."},
        {"elaboration, silent agent", ws::GetStageKeyElaboration(), "CODEX", nullptr, Draft,
         ws::GetElaborationWorkingPath(), "Provider returned no elaboration dossier."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row routes its own stage and then sets it back to TAVENRIX at the end, so one row's
        // route never carries into the next.
        ws::SetStageRoute(row.stage, row.route);
        // With replies cleared and, for the nullptr rows, none set again, the endpoint answers
        // with a server error.
        replies_.Clear();
        if (row.reply != nullptr) {
            replies_.Set(kRefineLine, row.reply);
            replies_.Set(kElaborateLine, row.reply);
        }
        const std::string file = ReadRaw(row.path);
        std::string message;
        EXPECT_EQ(row.op(message), 0);
        if (row.message != nullptr) {
            EXPECT_EQ(message, row.message);
        } else {
            // For server errors the message is the provider's own text, so only the status number
            // in it is checked.
            EXPECT_NE(message.find("500"), std::string::npos) << message;
        }
        // The target file and the stage words are unchanged, so a failed call leaves neither a
        // partial file nor a status change.
        EXPECT_EQ(ReadRaw(row.path), file);
        EXPECT_EQ(StageWords(), before);
        ws::SetStageRoute(row.stage, "TAVENRIX");
    }
    // Four prompts match the four TAVENRIX rows; the agent rows add none to this record.
    EXPECT_EQ(Prompts().size(), 4u);
}

TEST_F(GoalApprovals, PromptsCarryTheFixedHeadingsAndTheProjectContext) {
    ws::ProjectRecord& r = ws::ActiveProject();
    // Mode, language and data root are all set so that the project context block appears, with its
    // lines in this order, between the instructions and the order text.
    r.ProjectMode = "ADOPTED";
    r.TargetLanguage = "CPP";
    r.MardotelDataRoot = folder_ + "/.mardotel";
    WriteRaw(ws::GetRawOrderPath(), kRaw);
    WriteRaw(ws::GetApprovedGoalPackagePath(), kPackage);
    const std::string context = "Detected existing project context:\r\nProject mode: ADOPTED\r\n"
                                "Detected target language: CPP\r\nMardotel data root: " +
                                folder_ + "/.mardotel\r\n\r\n";
    EXPECT_EQ(BuildGoalRefinementPrompt(),
              "You are refining a Mardotel project order into a clearer implementation-ready goal package.\r\n"
              "\r\n"
              "Rules:\r\n"
              "- Preserve the original intent, but remove fluff, repetition, and vague wording.\r\n"
              "- Be conservative with assumptions. If something is unclear, place it under Open Questions instead of "
              "inventing detail.\r\n"
              "- For adopted existing projects, prefer preserving working behavior and continuing the current system "
              "over rewriting it from scratch.\r\n"
              "- Suggested Sub Goals must be short, ordered, and actionable.\r\n"
              "- Evidence / Tests must be concrete and verifiable.\r\n"
              "\r\n"
              "Rewrite the following user order into concise Markdown with these headings:\r\n"
              "- Goal\r\n- In Scope\r\n- Out of Scope\r\n- Success Criteria\r\n- Constraints\r\n"
              "- Suggested Sub Goals\r\n- Evidence / Tests\r\n- Open Questions\r\n"
              "\r\n"
              "Return only the refined Markdown.\r\n"
              "\r\n" +
                  context + "User order:\r\n" + kRaw);
    // The elaboration prompt quotes the approved goal package file under its own heading.
    EXPECT_EQ(BuildElaborationPrompt(),
              "You are expanding an approved Mardotel goal package into an execution-ready elaboration dossier.\r\n"
              "\r\n"
              "Rules:\r\n"
              "- Stay grounded in the approved goal package and existing project context.\r\n"
              "- Do not speculate about hidden architecture or missing capabilities; call those out under Open "
              "Questions or Risks.\r\n"
              "- Active Sub Goals should be ordered and directly executable.\r\n"
              "- Constraints, Evidence Required, and Tests Required should be specific enough for a later "
              "execution/review loop.\r\n"
              "- For adopted projects, preserve the real project layout and avoid suggesting destructive "
              "restructuring as a default.\r\n"
              "\r\n"
              "Return concise Markdown with these headings:\r\n"
              "- Objective\r\n- Active Sub Goals\r\n- Constraints\r\n- Risks\r\n- Evidence Required\r\n"
              "- Tests Required\r\n- Execution Notes\r\n- Open Questions\r\n"
              "\r\n" +
                  context + "Approved goal package:\r\n" +
                  kPackage);
}

TEST_F(GoalApprovals, PromptsLeaveOutAnEmptyContextAndElaborationFallsBackToTheRefinedOrder) {
    ws::ProjectRecord& r = ws::ActiveProject();
    r.ProjectMode.clear();
    r.MardotelDataRoot.clear();
    WriteRaw(ws::GetRawOrderPath(), kRaw);
    WriteRaw(ws::GetRefinedOrderPath(), "refined order text");
    // An approved package holding only blanks and a line break counts as empty, so the elaboration
    // prompt falls back to the refined order.
    WriteRaw(ws::GetApprovedGoalPackagePath(), " \r\n");

    const std::string refine = BuildGoalRefinementPrompt();
    EXPECT_EQ(refine.find("Detected existing project context:"), std::string::npos);
    const std::string refineTail = "Return only the refined Markdown.\r\n\r\nUser order:\r\n" + kRaw;
    // With no mode or data root the context block is left out entirely, and the user order follows
    // the instructions directly after one blank line.
    EXPECT_EQ(refine.substr(refine.size() - refineTail.size()), refineTail);

    const std::string elaborate = BuildElaborationPrompt();
    EXPECT_EQ(elaborate.find("Detected existing project context:"), std::string::npos);
    const std::string elaborateTail = "- Open Questions\r\n\r\nApproved goal package:\r\nrefined order text";
    EXPECT_EQ(elaborate.substr(elaborate.size() - elaborateTail.size()), elaborateTail);
}

TEST_F(GoalApprovals, ChangedOperationsSetTheirStageWords) {
    struct Row {
        const char* name;
        std::string editedPath;  // empty: the file was saved unchanged
        std::string editedText;
        void (*op)();
        const char* words;
        std::vector<std::string> subGoals;
    };
    // The sub-goals that ApprovedProject leaves; rows that import nothing keep exactly these.
    const std::vector<std::string> dossierGoals = {"Parse input", "Write output", "Document it"};
    const std::vector<Row> rows = {
        {"raw order saved unchanged", "", "", MarkRawOrderChanged,
         "goal=Raw draft ready=0 reason=Raw goal order changed. | elab=Not started ready=0 "
         "reason=Goal definition changed.",
         dossierGoals},
        // The refresh sees the edited file once more and asks for approval.
        {"raw order edited", ws::GetRawOrderPath(), "a new order", MarkRawOrderChanged,
         "goal=Needs approval ready=0 reason=Raw goal order changed. | elab=Needs approval ready=0 "
         "reason=Goal definition changed.",
         dossierGoals},
        {"refined order saved unchanged", "", "", MarkRefinedOrderChanged,
         "goal=Refined draft ready=0 reason=Refined goal package changed. | elab=Needs approval ready=0 "
         "reason=Goal definition changed.",
         {"Parse input", "Write output"}},
        {"refined order edited", ws::GetRefinedOrderPath(), "## Suggested Sub Goals\r\n- Only this",
         MarkRefinedOrderChanged,
         "goal=Needs approval ready=0 reason=Refined goal package changed. | elab=Needs approval ready=0 "
         "reason=Goal definition changed.",
         {"Only this"}},
        {"approved package edited", ws::GetApprovedGoalPackagePath(), "## Suggested Sub Goals\r\n- Edited goal",
         MarkApprovedGoalPackageChanged,
         "goal=Snapshot needs review ready=0 reason=Approved goal package changed after approval. | "
         "elab=Working draft ready=0 reason=Goal definition changed.",
         {"Edited goal"}},
        {"working dossier edited", ws::GetElaborationWorkingPath(), "## Active Sub Goals\r\n- Edited step",
         MarkElaborationWorkingChanged,
         "goal=Approved snapshot ready=1 reason= | elab=Working draft ready=0 "
         "reason=Elaboration working dossier changed.",
         {"Edited step"}},
        {"approved dossier edited", ws::GetApprovedDossierPath(), "## Active Sub Goals\r\n- Not imported",
         MarkApprovedDossierChanged,
         "goal=Approved snapshot ready=1 reason= | elab=Approved dossier needs review ready=0 "
         "reason=Approved elaboration dossier changed after approval.",
         dossierGoals},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a freshly approved project, so rows do not see one another's
        // edits.
        ApprovedProject();
        if (!row.editedPath.empty()) WriteRaw(row.editedPath, row.editedText);
        row.op();
        EXPECT_EQ(StageWords(), row.words);
        EXPECT_EQ(SubGoalTitles(), row.subGoals);
        // What a later load sees is what the operation left.
        std::string message;
        ASSERT_TRUE(project::LoadProject(folder_, message)) << message;
        EXPECT_EQ(StageWords(), row.words);
    }
    // The Mark…Changed calls only re-derive state from files and never send a prompt.
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(GoalApprovals, AnApprovedPackageEditIsCopiedIntoTheWorkingDossier) {
    ApprovedProject();
    WriteRaw(ws::GetApprovedGoalPackagePath(), "## Suggested Sub Goals\r\n- Edited goal");
    MarkApprovedGoalPackageChanged();
    // The edited package is copied into the working dossier unchanged, under the goal heading it
    // had.
    EXPECT_EQ(ReadRaw(ws::GetElaborationWorkingPath()), "## Suggested Sub Goals\r\n- Edited goal");

    // A copy that cannot be written does not keep the edited goal approved.
    ApprovedProject();
    WriteRaw(ws::GetApprovedGoalPackagePath(), "## Suggested Sub Goals\r\n- Edited again");
    // With the working dossier path made unwritable, the copy fails.
    BlockWith(ws::GetElaborationWorkingPath());
    MarkApprovedGoalPackageChanged();
    // The goal still drops to needing review and the edited sub-goal is still imported; only the
    // copy is lost.
    EXPECT_EQ(StageWords(), "goal=Snapshot needs review ready=0 reason=Approved goal package changed after approval. | "
                            "elab=Working draft ready=0 reason=Goal definition changed.");
    EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Edited again"}));
}

TEST_F(GoalApprovals, AnUnreadableDefinitionFileLeavesTheSubGoalsAlone) {
    ApprovedProject();
    // Marking sub-goal 1 as DONE makes a re-import visible, because a fresh import would lose that
    // status.
    project::SetSubGoalStatus(1, "DONE");
    const std::string csv = ReadRaw(ws::GetSubGoalsCsvPath());
    // The next file read fails once, so the refined order cannot be read and the sub-goal CSV and
    // its statuses must stay untouched.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    MarkRefinedOrderChanged();
    platform::ClearFileFaults();
    EXPECT_EQ(ReadRaw(ws::GetSubGoalsCsvPath()), csv);
    EXPECT_EQ(ws::SubGoalAt(1).Status, "DONE");
}

TEST_F(GoalApprovals, DraftElaborationWritesTheDossierAndImportsItsActiveSubGoals) {
    ApprovedProject();
    const std::string reply = "# Objective\r\nShip\r\n\r\n## Active Sub Goals\r\n- Read keys\r\n- Report errors";
    replies_.Set(kElaborateLine, reply);
    std::string message;
    ASSERT_TRUE(DraftElaborationDossier(message)) << message;
    EXPECT_EQ(message, "Elaboration working dossier refreshed.");
    EXPECT_EQ(ReadRaw(ws::GetElaborationWorkingPath()), reply);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0], BuildElaborationPrompt());
    // The draft request quotes the approved package, not the refined order.
    EXPECT_NE(Prompts()[0].find("Approved goal package:\r\n" + kPackage),
              std::string::npos);
    // Drafting leaves the goal approved and ready, and puts the elaboration at a working draft
    // that is not ready.
    EXPECT_EQ(StageWords(), "goal=Approved snapshot ready=1 reason= | elab=Working draft ready=0 "
                            "reason=Elaboration working dossier refreshed.");
    // Sub-goals come from the Active Sub Goals heading of the reply, replacing those that
    // ApprovedProject left.
    EXPECT_EQ(SubGoalTitles(), (std::vector<std::string>{"Read keys", "Report errors"}));
}

TEST_F(GoalApprovals, AFailedDefinitionWriteEndsTheOperationBeforeGateOrApproval) {
    struct Row {
        const char* name;
        std::function<void()> fault;
        std::function<int(std::string&)> op;
        std::function<std::string()> message;
    };
    // The path getter is called only when the message is compared, so the expected text uses the
    // path as it stands after the fixture has set up the project.
    const auto couldNotWrite = [](std::string (*path)()) {
        return [path] { return "Could not write " + path() + "."; };
    };
    // Each row fails one write or delete step, by blocking a path or by injecting a single fault,
    // in the operation that contains that step.
    const std::vector<Row> rows = {
        {"refined order", [] { BlockWith(ws::GetRefinedOrderPath()); }, RefineGoalPackage,
         couldNotWrite(ws::GetRefinedOrderPath)},
        {"approved goal package",
         [] { platform::InjectFileFault(platform::FileOp::Write, 1); }, ApproveGoalPackage,
         couldNotWrite(ws::GetApprovedGoalPackagePath)},
        {"approval snapshot", [] { BlockWith(ws::GetGoalApprovalSnapshotPath()); }, ApproveGoalPackage,
         couldNotWrite(ws::GetGoalApprovalSnapshotPath)},
        {"elaboration working copy", [] { BlockWith(ws::GetElaborationWorkingPath()); }, ApproveGoalPackage,
         couldNotWrite(ws::GetElaborationWorkingPath)},
        {"approved dossier not deleted", [] { platform::InjectFileFault(platform::FileOp::Remove, 1); },
         ApproveGoalPackage, [] { return "Could not delete " + ws::GetApprovedDossierPath() + "."; }},
        {"drafted working dossier", [] { BlockWith(ws::GetElaborationWorkingPath()); }, Draft,
         couldNotWrite(ws::GetElaborationWorkingPath)},
        {"approved dossier", [] { platform::InjectFileFault(platform::FileOp::Write, 1); }, ApproveDossier,
         couldNotWrite(ws::GetApprovedDossierPath)},
    };
    // Both gates are set to approve, so only the failed write can be what stops each operation
    // before its gate prompt is sent.
    replies_.Set(kRefineLine, "# Goal\r\nA new package");
    replies_.Set(kElaborateLine, "# Objective\r\nA new dossier");
    replies_.Set(kGoalGateLine, kApprove);
    replies_.Set(kDossierGateLine, kApprove);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApprovedProject();
        // A new refined order waits for approval; the record does not know it yet.
        WriteRaw(ws::GetRefinedOrderPath(), "# Goal\r\nA new package");
        const ws::ProjectRecord before = ws::ActiveProject();
        // At most one new prompt, the refinement or draft request, may come before the failing
        // write.
        const std::size_t requests = Prompts().size();
        row.fault();
        std::string message;
        EXPECT_EQ(row.op(message), 0);
        // Faults are cleared right after the call, so the message check and the next row's setup
        // run with normal file access.
        platform::ClearFileFaults();
        EXPECT_EQ(message, row.message());
        // No gate prompt was sent, so each write failure ended the operation before its gate.
        EXPECT_EQ(CountPrompts(kGoalGateLine) + CountPrompts(kDossierGateLine), 0);
        EXPECT_LE(Prompts().size(), requests + 1);
        const ws::ProjectRecord& after = ws::ActiveProject();
        // None of the approval stamps, signatures or revisions moved, so a failed write never
        // counts as an approval.
        EXPECT_EQ(after.GoalApprovalStamp, before.GoalApprovalStamp);
        EXPECT_EQ(after.ElaborationApprovalStamp, before.ElaborationApprovalStamp);
        EXPECT_EQ(after.GoalSnapshotSignature, before.GoalSnapshotSignature);
        EXPECT_EQ(after.ElaborationApprovedSignature, before.ElaborationApprovedSignature);
        EXPECT_EQ(after.GoalRevision, before.GoalRevision);
        EXPECT_EQ(after.ElaborationRevision, before.ElaborationRevision);
        // Blocking leaves directories at these paths; removing them lets the next row's
        // ApprovedProject write its files there.
        for (const std::string& path : {ws::GetRefinedOrderPath(), ws::GetGoalApprovalSnapshotPath(),
                                        ws::GetElaborationWorkingPath()})
            if (std::filesystem::is_directory(path)) std::filesystem::remove_all(path);
    }
}

TEST_F(GoalApprovals, TheStatusBlockHasALineForEachReasonAndTheActiveSubGoal) {
    ws::ProjectRecord& r = ws::ActiveProject();
    // A blank record gives no invalidation lines and "0/0" with no Active part.
    EXPECT_EQ(BuildGoalStageStatusText(),
              "Goal stage: Not started | Approved: no\r\nElaboration stage: Not started | Approved: no\r\nSubgoals: 0/0");

    r.GoalStageStatus = "Approved snapshot";
    r.GoalReady = 1;
    r.GoalApprovalInvalidReason = "Raw goal order changed.";
    r.ElaborationStageStatus = "Working draft";
    r.ElaborationApprovalInvalidReason = "Goal approval refreshed.";
    r.SubGoalCount = 3;
    r.CompletedSubGoalCount = 1;
    r.CurrentSubGoal = "Write output";
    // Invalidation lines appear only for reasons that are not empty, "Approved" follows the ready
    // flags, and the Active part is added after the completed/total count when a current sub-goal
    // is set.
    EXPECT_EQ(BuildGoalStageStatusText(),
              "Goal stage: Approved snapshot | Approved: yes\r\nGoal invalidation: Raw goal order changed.\r\n"
              "Elaboration stage: Working draft | Approved: no\r\nElaboration invalidation: Goal approval refreshed.\r\n"
              "Subgoals: 1/3 | Active: Write output");
}

}  // namespace
}  // namespace mardotel::intake
