// The board project of the gate tests (a created, loaded project whose
// working board has one member, so both goal gates ask the board), with the
// DEFINITION and ELABORATION stages routed, as REVIEW is, to the Tavenrix
// endpoint on a loopback model double that answers by the first line of the
// prompt (a missing reply is a 500). Codex is the fake agent, for a provider
// that answers with nothing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boards/board_records.h"
#include "boards/board_state.h"
#include "cycle/steps/board_project_fixture.h"
#include "intake/goal_approvals.h"
#include "project/goal_state.h"
#include "providers/eligible_provider.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/sub_goals.h"

namespace mardotel::intake::testing {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

inline const std::string kRefineLine =
    "You are refining a Mardotel project order into a clearer implementation-ready goal package.";
inline const std::string kElaborateLine =
    "You are expanding an approved Mardotel goal package into an execution-ready elaboration dossier.";
inline const std::string kGoalGateLine = "You are the selected Mardotel review board for stage GOAL_DEFINITION.";
inline const std::string kDossierGateLine = "You are the selected Mardotel review board for stage GOAL_ELABORATION.";

inline const std::string kRaw = "make a settings parser\r\nwith tests";
inline const std::string kPackage =
    "# Goal\r\nShip the settings parser\r\n\r\n## Suggested Sub Goals\r\n- Parse input\r\n- Write output";
inline const std::string kDossier =
    "# Objective\r\nShip the parser\r\n\r\n## Active Sub Goals\r\n- Parse input\r\n- Write output\r\n- Document it";
inline const std::string kApprove = "Decision=APPROVE\r\nSummary=Clear and testable\r\n<<Feedback\r\nGood to go.\r\n>>";
inline const std::string kReject = "Decision=REJECT\r\nSummary=Too vague\r\n<<Feedback\r\nName the input format.\r\n>>";
inline const std::string kUnusable = "Looks fine to me.";

class GoalApprovalsTest : public cycle::testing::BoardProjectTest {
protected:
    void SetUp() override {
        BoardProjectTest::SetUp();
        for (const std::string& stage : {ws::GetStageKeyDefinition(), ws::GetStageKeyElaboration()})
            ws::SetStageRoute(stage, "TAVENRIX");
    }

    // The prompts the double received, in order.
    std::vector<std::string> Prompts() { return replies_.Prompts(); }
    int CountPrompts(const std::string& firstLine) {
        int n = 0;
        for (const std::string& p : Prompts()) {
            std::string line = p.substr(0, p.find('\n'));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            n += line == firstLine ? 1 : 0;
        }
        return n;
    }

    // Both approvals recorded over all six definition files, sub-goals
    // imported, as a project stands before the user edits a file by hand.
    void ApprovedProject() {
        WriteRaw(ws::GetRawOrderPath(), kRaw);
        for (const std::string& path :
             {ws::GetRefinedOrderPath(), ws::GetApprovedGoalPackagePath(), ws::GetGoalApprovalSnapshotPath()})
            WriteRaw(path, kPackage);
        WriteRaw(ws::GetElaborationWorkingPath(), kDossier);
        WriteRaw(ws::GetApprovedDossierPath(), kDossier);
        project::RefreshGoalState();
        project::MarkGoalApproved("");
        project::MarkElaborationApproved("");
        ws::ActiveProject().GoalStageStatus = "Approved snapshot";
        ws::ActiveProject().ElaborationStageStatus = "Approved dossier";
        ASSERT_TRUE(ws::ImportSubGoalsFromMarkdown(kDossier, "Active Sub Goals"));
        project::RefreshGoalState();
        ASSERT_EQ(StageWords(), "goal=Approved snapshot ready=1 reason= | elab=Approved dossier ready=1 reason=");
    }

    // A raw order refined through the DEFINITION provider.
    void Refined() {
        WriteRaw(ws::GetRawOrderPath(), kRaw);
        replies_.Set(kRefineLine, kPackage);
        std::string message;
        ASSERT_EQ(RefineGoalPackage(message), 1) << message;
    }

    static void NoGateBoards() {
        boards::GetStageBoards().GoalDefinitionBoardRef = boards::GetBoardRefNone();
        boards::GetStageBoards().GoalElaborationBoardRef = boards::GetBoardRefNone();
    }

    // Both stages' words, ready flags and invalidation reasons on one line.
    static std::string StageWords() {
        const ws::ProjectRecord& r = ws::ActiveProject();
        return "goal=" + r.GoalStageStatus + " ready=" + std::to_string(r.GoalReady) +
               " reason=" + r.GoalApprovalInvalidReason + " | elab=" + r.ElaborationStageStatus +
               " ready=" + std::to_string(r.ElaborationReady) + " reason=" + r.ElaborationApprovalInvalidReason;
    }

    static std::vector<std::string> Definitions() {
        return {ws::GetRawOrderPath(),           ws::GetRefinedOrderPath(),       ws::GetApprovedGoalPackagePath(),
                ws::GetGoalApprovalSnapshotPath(), ws::GetElaborationWorkingPath(), ws::GetApprovedDossierPath()};
    }

    static std::vector<std::string> SubGoalTitles() {
        std::vector<std::string> titles;
        for (const ws::SubGoalRecord& sg : ws::SubGoalList()) titles.push_back(sg.Title);
        return titles;
    }

    // Puts a folder (not empty) where a file is to be written, so that the write fails.
    static void BlockWith(const std::string& path) {
        std::filesystem::remove(path);
        WriteRaw(path + "/keep", "x");
    }

    // Coding-agent run folders go below the current folder.
    mardotel::testing::CurrentFolderScope current_{tmp / "current"};
    mardotel::testing::EnvironmentScope environment_{"CODEX_CLI", "CODEX_PATH", "FAKE_AGENT_ECHO",
                                                     "FAKE_AGENT_STDOUT", "FAKE_AGENT_STDERR", "FAKE_AGENT_EXIT",
                                                     "FAKE_AGENT_LAST_MESSAGE"};
};

}  // namespace mardotel::intake::testing
