// The smoke profiles end to end: the built program in a temporary program
// folder whose settings put LM Studio and the gateway on a loopback double
// and whose environment names the fake coding agent for every agent. No
// profile may send a request or start an agent.
#include <gtest/gtest.h>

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
#include "workspace/settings_file.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;

class SmokeRun : public ::testing::Test {
protected:
    void SetUp() override {
        mardotel::testing::ProgramFolderScope scope(dir_.path());
        ws::InitAppSettings();
        ws::ProviderRecord& tavenrix = *ws::FindProviderRecord(ws::kProviderTavenrix);
        mardotel::testing::MakeProviderEligible(ws::kProviderTavenrix, "");
        tavenrix.PathOrUrl = server_.Url("/v1");
        ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
        mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        lm.PathOrUrl = server_.Url("/v1");
        for (int agent : {ws::kProviderCodex, ws::kProviderKimi, ws::kProviderOpenCode})
            mardotel::testing::MakeProviderEligible(agent, MARDOTEL_FAKE_AGENT);
        ASSERT_TRUE(ws::SaveAppConfig(dir_ / "Config/Mardotel.cfg"));
        ws::InitAppSettings();
    }
    void TearDown() override {
        EXPECT_TRUE(server_.Requests().empty()) << "a smoke profile sent a request";
        EXPECT_FALSE(RawExists(agentRecord_)) << "a smoke profile started an agent:\n" << ReadRaw(agentRecord_);
    }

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
    std::string logs_ = dir_ / "Build/Logs";
    std::string agentRecord_ = dir_ / "agent-record.txt";
    mardotel::testing::OpenAiDouble server_;
};

TEST_F(SmokeRun, ReportProfilesWriteTheirReportAndEndWithZero) {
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
    const std::string path = logs_ + "/Mardotel-CLI-smoke.txt";
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.code, 0) << c.completed << run.err;
        const std::string report = ReadRaw(path);
        EXPECT_TRUE(report.starts_with(c.title)) << report;
        const std::string status = std::string(c.completed) + "\r\nReport: " + path + "\r\n\r\n" + report;
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), status);
        EXPECT_EQ(run.out, status + "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_NE(ReadRaw(logs_ + "/Mardotel-App.log").find(std::string(" | CLI | ") + c.completed + " | Report: "),
                  std::string::npos);
    }
    EXPECT_TRUE(Projects().empty()) << Projects().front();
    EXPECT_EQ(ReadRaw(dir_ / "Config/Mardotel.cfg"), settings) << "the forced states stay in memory";
    // The readiness lines come from the saved records: both endpoints probed.
    const ProgramRun run = Run({"--smoke", "providers"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(ReadRaw(path).find("\r\nTavenrix | configured=yes | reachable=no | proven=yes | eligible=yes\r\n"),
              std::string::npos)
        << ReadRaw(path);
}

TEST_F(SmokeRun, InstanceModeKeepsTheReportInTheInstanceLogs) {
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
    const std::string status =
        "CLI failed to start.\r\n--require-live cannot be combined with smoke-only synthetic execution.";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--smoke", "minimal", "--require-live"},
          {"--require-live", "--smoke", "FULL", "--project", "Mine"},
          {"--smoke", "all", "--require-live", "--stage", "settings"}}) {
        const ProgramRun run = Run(args);
        EXPECT_EQ(run.code, 1) << args[1];
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), status);
        EXPECT_EQ(run.err, status + "\n");
    }
    EXPECT_TRUE(Projects().empty()) << Projects().front();
    // The report profiles run no cycle: --require-live does not stop them.
    EXPECT_EQ(Run({"--smoke", "providers", "--require-live"}).code, 0);
}

}  // namespace
}  // namespace mardotel::cli
