// The smoke profiles end to end: the built program in a temporary program
// folder whose settings put LM Studio and the gateway on a loopback double
// and whose environment names the fake coding agent for every agent. No
// profile may send a request or start an agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_child.h"
#include "providers/eligible_provider.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ProgramRun;
using mardotel::testing::TerminalCopy;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;

// SaveProgramSettings writes a settings file into dir_ built from the lambda's edits. Tavenrix and
// LM Studio are made eligible at the double's /v1, and the three coding agents are made eligible
// with the fake agent's path.
class SmokeRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [this] {
            ws::ProviderRecord& tavenrix = *ws::FindProviderRecord(ws::kProviderTavenrix);
            mardotel::testing::MakeProviderEligible(ws::kProviderTavenrix, "");
            tavenrix.PathOrUrl = server_.Url("/v1");
            ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
            mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            for (int agent : {ws::kProviderCodex, ws::kProviderKimi, ws::kProviderOpenCode})
                mardotel::testing::MakeProviderEligible(agent, MARDOTEL_FAKE_AGENT);
        }));
    }
    void TearDown() override {
        EXPECT_TRUE(server_.Requests().empty()) << "a smoke profile sent a request";
        // The file named by FAKE_AGENT_RECORD must not exist; its presence is taken to mean an
        // agent was started.
        EXPECT_FALSE(RawExists(agentRecord_)) << "a smoke profile started an agent:\n" << ReadRaw(agentRecord_);
    }

    // Each run is a copy of the built program in dir_, with every agent's command variable set to
    // the fake agent.
    ProgramRun Run(const std::vector<std::string>& args) {
        return RunProgramCopy(dir_, args,
                              {{"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                               {"KIMI_CLI", MARDOTEL_FAKE_AGENT},
                               {"OPENCODE_CLI", MARDOTEL_FAKE_AGENT},
                               {"FAKE_AGENT_RECORD", agentRecord_}});
    }
    // The project folders below the workspaces root.
    std::vector<std::string> Projects() const {
        std::vector<std::string> names;
        const std::string root = dir_ / "TargetWorkspaces";
        if (std::filesystem::is_directory(root))
            for (const auto& e : std::filesystem::directory_iterator(root)) names.push_back(e.path().filename());
        return names;
    }

    TempDir dir_;
    // logs_ and agentRecord_ are declared after dir_, so they are built from its path once it
    // exists.
    std::string logs_ = dir_ / "Build/Logs";
    std::string agentRecord_ = dir_ / "agent-record.txt";
    mardotel::testing::OpenAiDouble server_;
};

TEST_F(SmokeRun, ReportProfilesWriteTheirReportAndEndWithZero) {
    // The settings file is captured so the runs can be shown to save nothing.
    const std::string settings = ReadRaw(dir_ / "Config/Mardotel.cfg");
    const struct {
        std::vector<std::string> args;
        const char* completed;
        const char* title;
    } cases[] = {
        // Project, texts and stage given with a report profile are dropped.
        {{"--smoke", "Pro-Viders", "--project", "Mine", "--stage", "goal", "--raw-text", "x"},
         "Provider smoke profile completed.", "Mardotel provider smoke report\r\nGenerated="},
        {{"--smoke-profile", "probe"}, "Capability probe smoke completed.",
         "Mardotel capability probe smoke\r\nGenerated="},
        // LOCAL names a project, but the run ends before any project load.
        {{"--smoke", "local"}, "Local-first resolution smoke completed.",
         "Mardotel local-first resolution smoke\r\nGenerated="},
    };
    // The three report profiles write the same report path, and each run overwrites the previous
    // report before it is read.
    const std::string path = logs_ + "/Mardotel-CLI-smoke.txt";
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.code, 0) << c.completed << run.err;
        const std::string report = ReadRaw(path);
        EXPECT_TRUE(report.starts_with(c.title)) << report;
        // The status file is the completion sentence, the report path, a blank line and the
        // report. Standard output gets its terminal copy, and standard error stays empty.
        const std::string status = std::string(c.completed) + "\r\nReport: " + path + "\r\n\r\n" + report;
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), status);
        EXPECT_EQ(run.out, TerminalCopy(status));
        EXPECT_EQ(run.err, "");
        EXPECT_NE(ReadRaw(logs_ + "/Mardotel-App.log").find(std::string(" | CLI | ") + c.completed + " | Report: "),
                  std::string::npos);
    }
    // The streamed message, with front(), is only evaluated when the check fails, and then the
    // list is non-empty.
    EXPECT_TRUE(Projects().empty()) << Projects().front();
    EXPECT_EQ(ReadRaw(dir_ / "Config/Mardotel.cfg"), settings) << "the forced states stay in memory";
    // The readiness lines come from the saved records: both endpoints probed.
    const ProgramRun run = Run({"--smoke", "providers"});
    EXPECT_EQ(run.code, 0);
    // This Tavenrix line expects reachable=no but proven=yes and eligible=yes.
    EXPECT_NE(ReadRaw(path).find("\r\nTavenrix | configured=yes | reachable=no | proven=yes | eligible=yes\r\n"),
              std::string::npos)
        << ReadRaw(path);
}

TEST_F(SmokeRun, InstanceModeKeepsTheReportInTheInstanceLogs) {
    // An instance id moves the logs to Build/Instances/<id>/Logs. The shared logs folder must
    // receive neither file.
    const ProgramRun run = Run({"--instance-id", "beta", "--smoke", "probe"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string logs = dir_ / "Build/Instances/beta/Logs";
    const std::string path = logs + "/Mardotel-CLI-smoke.txt";
    EXPECT_TRUE(ReadRaw(path).starts_with("Mardotel capability probe smoke\r\n"));
    EXPECT_TRUE(ReadRaw(logs + "/Mardotel-CLI-last.txt").starts_with("Capability probe smoke completed.\r\nReport: " + path));
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-CLI-smoke.txt"));
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-CLI-last.txt"));
}

TEST_F(SmokeRun, RequireLiveRefusesTheSyntheticProfilesBeforeAnyProjectLoad) {
    // The refusal is the whole status file. It exits with code 1 and goes to standard error,
    // whatever position the flag has and whatever case the profile name uses.
    const std::string status =
        "CLI failed to start.\r\n--require-live cannot be combined with smoke-only synthetic execution.";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--smoke", "minimal", "--require-live"},
          {"--require-live", "--smoke", "FULL", "--project", "Mine"},
          {"--smoke", "all", "--require-live", "--stage", "settings"}}) {
        const ProgramRun run = Run(args);
        // args[1] names the case in the failure message: it is the profile name or "--smoke",
        // depending on the order of arguments.
        EXPECT_EQ(run.code, 1) << args[1];
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), status);
        EXPECT_EQ(run.err, TerminalCopy(status));
    }
    // No project folder exists, which shows the refusal came before any project was created or
    // loaded.
    EXPECT_TRUE(Projects().empty()) << Projects().front();
    // The report profiles run no cycle: --require-live does not stop them.
    EXPECT_EQ(Run({"--smoke", "providers", "--require-live"}).code, 0);
}

// The lines of the run summary that a synthetic profile's ALL stage writes.
void ExpectSmokeSummary(const std::string& status, const std::string& project, const std::string& folder,
                        const std::string& cycle, const std::string& defaultBoard) {
    // The summary must start with the stage, project, folder and RequireLive=no. It must then
    // contain the route header, the offline cycle lines, the verdict and the board names, in any
    // order after the start.
    EXPECT_TRUE(status.starts_with("CLI stage completed: ALL\r\nProject: " + project + "\r\nFolder: " + folder +
                                   "\r\nRequireLive=no\r\n"))
        << status;
    for (const std::string& part :
         {std::string("\r\nStatus: ExecutionHeader:\r\nRouteSelected=OFFLINE_SMOKE\r\n"),
          "\r\nOffline smoke cycle written for " + cycle + ".\r\nActive SubGoal: ",
          "\r\nCurrent Cycle: " + cycle + "\r\n",
          std::string("\r\nLast Verdict: SUBGOAL_DONE | Offline smoke review approved the active subgoal.\r\n"),
          "\r\nBoards:\r\nDefault=" + defaultBoard +
              "\r\nGoal=No Board\r\nElaboration=No Board\r\nCycle=Current Project Board\r\n\r\nResolved Routes:\r\n"
              "Definition: "})
        EXPECT_NE(status.find(part), std::string::npos) << part << "\n" << status;
    const std::string heading = "\r\nResolved Routes:\r\n";
    const std::string routes = status.substr(status.find(heading) + heading.size());
    // Eight newlines mean nine route lines, from Definition to Transcribe, with no CRLF after the
    // last one.
    EXPECT_EQ(std::count(routes.begin(), routes.end(), '\n'), 8) << routes;
    EXPECT_TRUE(routes.starts_with("Definition: ") && routes.find("\r\nTranscribe: ") != std::string::npos);
}

TEST_F(SmokeRun, MinimalRunsTheWholeFlowWithoutAProviderAndAgainOnTheSameProject) {
    // Each minimal run writes two cycles: the first from the supplied work order, which stops at
    // DISCUSSION_DONE, and the second for the offline cycle, which reaches REVIEW_DONE.
    const std::string folder = dir_ / "TargetWorkspaces/CLI_Smoke_Minimal";
    ProgramRun run = Run({"--smoke", "minimal"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string status = ReadRaw(logs_ + "/Mardotel-CLI-last.txt");
    ExpectSmokeSummary(status, "CLI_Smoke_Minimal", folder, "Cycle_0002", "No Board");
    EXPECT_EQ(run.out, TerminalCopy(status));
    EXPECT_EQ(Projects(), std::vector<std::string>{"CLI_Smoke_Minimal"});

    // The experts on the board, the profile's goal refined into the approved
    // package and dossier, the board specs saved with the project.
    const std::string members = ReadRaw(folder + "/30_Experts/30_01_Active_Board_Members.csv");
    for (const char* expert : {"|E000001|", "|E000002|", "|E000003|"})
        EXPECT_NE(members.find(expert), std::string::npos) << members;
    EXPECT_EQ(ReadRaw(folder + "/20_Definition/20_Raw_Order.txt"),
              "Run the minimal Mardotel smoke flow and verify artifacts are produced.");
    EXPECT_TRUE(RawExists(folder + "/20_Definition/22_Goal_Approval_Snapshot.md"));
    EXPECT_TRUE(RawExists(folder + "/20_Definition/24_Approved_Elaboration_Dossier.md"));
    // The saved board specs are the ones the minimal profile filled: NONE for the default, goal
    // and elaboration, and CURRENT for the cycle.
    EXPECT_EQ(ReadRaw(folder + "/30_Experts/30_02_Stage_Board_Routing.cfg"),
              "[StageBoards]\r\nDefaultBoardRef=NONE\r\nGoalDefinitionBoardRef=NONE\r\nGoalElaborationBoardRef=NONE\r\n"
              "ActionCycleBoardRef=CURRENT\r\n");

    // The profile's cycle text as the supplied work order, then the offline cycle.
    const auto cycleStatus = [&folder](const std::string& cycle) {
        const std::string state = ReadRaw(folder + "/40_Cycles/" + cycle + "/60_State.cfg");
        const size_t at = state.find("\r\nStatus=");
        return at == std::string::npos ? std::string() : state.substr(at + 9, state.find("\r\n", at + 2) - at - 9);
    };
    EXPECT_EQ(cycleStatus("Cycle_0001"), "DISCUSSION_DONE");
    EXPECT_NE(ReadRaw(folder + "/40_Cycles/Cycle_0001/20_Work_Order.md").find("CLI supplied work order"),
              std::string::npos);
    EXPECT_EQ(cycleStatus("Cycle_0002"), "REVIEW_DONE");
    EXPECT_TRUE(RawExists(folder + "/50_Evidence/Cycle_0002/test_request.md"));
    EXPECT_TRUE(RawExists(folder + "/60_Execution/Cycle_0002/request.md"));

    // Again: the project is loaded, not created, and gets two more cycles.
    run = Run({"--smoke", "minimal"});
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectSmokeSummary(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), "CLI_Smoke_Minimal", folder, "Cycle_0004",
                       "No Board");
    EXPECT_EQ(cycleStatus("Cycle_0003"), "DISCUSSION_DONE");
    EXPECT_EQ(cycleStatus("Cycle_0004"), "REVIEW_DONE");
    EXPECT_FALSE(RawExists(folder + "/40_Cycles/Cycle_0005"));
}

// all and FULL both use CLI_Smoke_All. The profile's CURRENT default shows as Current Project
// Board, while "--default-board none" is kept and shows as No Board.
TEST_F(SmokeRun, AllAndFullShareTheirProjectAndKeepGivenBoards) {
    const std::string folder = dir_ / "TargetWorkspaces/CLI_Smoke_All";
    ProgramRun run = Run({"--smoke", "all"});
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectSmokeSummary(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), "CLI_Smoke_All", folder, "Cycle_0002",
                       "Current Project Board");
    EXPECT_EQ(ReadRaw(folder + "/20_Definition/20_Raw_Order.txt"),
              "Run the broader Mardotel CLI smoke profile across experts, goal, elaboration, and cycle.");

    // A board given on the command line stays.
    run = Run({"--smoke", "FULL", "--default-board", "none"});
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectSmokeSummary(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), "CLI_Smoke_All", folder, "Cycle_0004", "No Board");
    EXPECT_EQ(Projects(), std::vector<std::string>{"CLI_Smoke_All"});
}

}  // namespace
}  // namespace mardotel::cli
