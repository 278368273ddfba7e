// The report options through the built program in a temporary program
// folder: each writes its file and the status file only, ends with its own
// code, and only the first asked for runs; instance mode moves both into the
// instance's logs; the provider acceptance runs on the fake agent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program_child.h"
#include "providers/eligible_provider.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ProgramRun;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::RunProgramCopy;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Saved into the program copy's settings for records 1 to 6. LogsText lets tests check that it
// never appears in any log file.
constexpr const char kSecret[] = "sk-report-run-secret-2718";

// Each test's program folder gets a settings file before any run. Every Run is a separate child
// process that loads it.
class ReportOptionsRun : public ::testing::Test {
protected:
    void SetUp() override {
        // SaveProgramSettings resets this process's settings to the defaults afterwards, so only
        // the child sees Codex as eligible. The ASSERT stops the test when the file could not be
        // written.
        ASSERT_TRUE(mardotel::testing::SaveProgramSettings(dir_, [] {
            mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
            for (int i = 1; i <= 6; ++i) ws::FindProviderRecord(i)->ApiKey = kSecret;
        }));
    }
    ProgramRun Run(const std::vector<std::string>& args,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
        // Added last, and the child sets the variables in order with overwrite, so this CODEX_CLI
        // wins over any the caller passes.
        env.push_back({"CODEX_CLI", MARDOTEL_FAKE_AGENT});
        return RunProgramCopy(dir_, args, env);
    }
    // Everything the run left in a logs folder, for the secret check.
    std::string LogsText(const std::string& logs) const {
        std::string all;
        // A logs folder that does not exist makes the iterator throw, so callers pass only folders
        // a run has created.
        for (const auto& e : std::filesystem::recursive_directory_iterator(logs))
            if (e.is_regular_file()) all += ReadRaw(e.path().string());
        return all;
    }

    TempDir dir_;
    // The logs folder of a run without --instance-id.
    std::string logs_ = dir_ / "Build/Logs";
};

TEST_F(ReportOptionsRun, EachReportWritesItsFileAndTheStatusFileOnly) {
    const struct {
        std::vector<std::string> args;
        const char* sentence;
        const char* file;
        const char* title;
        const char* written;
    } cases[] = {
        {{"--option-report"}, "Option report completed.", "Mardotel-Option-Report-last.json", "{\r\n",
         "Option report written."},
        {{"--ui-smoke", "Task-Selector"}, "UI smoke report completed.", "Mardotel-UI-Smoke-last.txt",
         "Mardotel headless UI smoke report\r\n", "Report written."},
        {{"/SettingsReport"}, "Settings report completed.", "Mardotel-Settings-Report-last.txt",
         "Mardotel settings report\r\n", "Report written."},
        {{"--prompt-settings-report"}, "Prompt settings report completed.",
         "Mardotel-Prompt-Settings-Report-last.txt", "Mardotel prompt settings report\r\n", "Report written."},
        {{"--experts-report"}, "Experts report completed.", "Mardotel-Experts-Report-last.txt",
         "Mardotel experts report\r\n", "Report written."},
        // A project named on the line is not loaded for a report.
        {{"--logs-report", "--project", "Never"}, "Logs report completed.", "Mardotel-Logs-Report-last.txt",
         "Mardotel logs report\r\n", "Report written."},
        // The first in table order wins, whatever the order on the line.
        {{"--logs-report", "--experts-report", "--option-report", "--route-report"}, "Option report completed.",
         "Mardotel-Option-Report-last.json", "{\r\n", "Option report written."},
    };
    // The cases run in turn in one program folder, so files from earlier cases are still there in
    // later ones.
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.code, 0) << c.sentence << run.err;
        const std::string path = logs_ + "/" + c.file;
        EXPECT_TRUE(ReadRaw(path).starts_with(c.title)) << c.file;
        // The status file holds exactly three lines: the option's sentence, the written line and
        // the report path. The App log gets no "CLI | " line.
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"),
                  std::string(c.sentence) + "\r\n" + c.written + "\r\nReportPath=" + path);
        EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-App.log").find("CLI | "), std::string::npos) << c.sentence;
    }
    // The logs report from the sixth case lists the files earlier cases left, the UI smoke report
    // last.
    EXPECT_TRUE(ReadRaw(logs_ + "/Mardotel-Logs-Report-last.txt").ends_with("Mardotel-UI-Smoke-last.txt\r\n"));
    // The last case asked for the route report too, but only the option report ran.
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-Route-Report-last.txt"));
    // "--project Never" created no workspace folder.
    EXPECT_FALSE(RawExists(dir_ / "TargetWorkspaces/Never"));
    EXPECT_EQ(LogsText(logs_).find(kSecret), std::string::npos);
}

TEST_F(ReportOptionsRun, AnUnknownUiSmokeModeFailsAndWritesNothing) {
    const ProgramRun run = Run({"--ui-smoke", "menus"});
    // An unknown mode ends with code 1. The status file carries the failure and its reason, and no
    // report is written.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"), "UI smoke report failed.\r\nUnknown UI smoke mode: menus");
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-UI-Smoke-last.txt"));
}

TEST_F(ReportOptionsRun, InstanceModeWritesIntoTheInstanceLogs) {
    const ProgramRun run = Run({"--instance-id", "beta", "--settings-report"});
    EXPECT_EQ(run.code, 0) << run.err;
    // With --instance-id beta, both the report and the status file go under the instance's Logs
    // folder, and the report names the instance's own settings file.
    const std::string logs = dir_ / "Build/Instances/beta/Logs";
    const std::string report = ReadRaw(logs + "/Mardotel-Settings-Report-last.txt");
    EXPECT_NE(report.find("\r\nConfigFile=" + dir_ / "Build/Instances/beta/Config/Mardotel.cfg\r\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(ReadRaw(logs + "/Mardotel-CLI-last.txt").starts_with("Settings report completed.\r\n"));
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-Settings-Report-last.txt"));
    EXPECT_FALSE(RawExists(logs_ + "/Mardotel-CLI-last.txt"));
    EXPECT_EQ(LogsText(logs).find(kSecret), std::string::npos);
}

TEST_F(ReportOptionsRun, ProviderAcceptanceEndsWithItsVerdict) {
    WriteRaw(dir_ / "replies.txt",
             "@@ You are a Mardotel-managed provider smoke worker.\nStatus=SUCCESS\nSummary=evidence written");
    const std::string work = dir_ / "work";
    std::filesystem::create_directories(work);
    const std::string report = logs_ + "/Mardotel-Provider-Acceptance-last.txt";
    // The fake agent's replies file is passed through the child's environment.
    ProgramRun run = Run({"--provider-acceptance", "--provider", "codex", "--work-dir", work},
                         {{"FAKE_AGENT_REPLIES", dir_ / "replies.txt"}});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"),
              "Provider acceptance completed.\r\nProvider acceptance passed.\r\nReportPath=" + report);
    EXPECT_TRUE(ReadRaw(report).ends_with("\r\nVerdict=PASSED"));
    // On a terminal the provider call shows as it starts and ends.
    run = mardotel::testing::RunProgramCopyOnTerminal(
        dir_, {"--provider-acceptance", "--provider", "codex", "--work-dir", work},
        {{"CODEX_CLI", MARDOTEL_FAKE_AGENT}, {"FAKE_AGENT_REPLIES", dir_ / "replies.txt"}});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.err.find("capability_probe: Codex"), std::string::npos) << run.err;

    run = Run({"--delivery-check", "--provider", "codex", "--work-dir", work},
              {{"FAKE_AGENT_ECHO", "1"}, {"FAKE_AGENT_EXIT", "7"}});
    // The echoing agent exits with 7, so the delivery check fails and the program ends with code
    // 1.
    EXPECT_EQ(run.code, 1);
    const std::string delivery = logs_ + "/Mardotel-Delivery-Internal-last.txt";
    // The CLI's failure sentence, then the delivery check's own message, which starts with the
    // same words.
    EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-CLI-last.txt"),
              "Delivery check failed.\r\nDelivery check failed.\r\nReportPath=" + delivery);
    // The delivery check reran the acceptance, overwriting its report, and it wrote the route
    // report.
    EXPECT_NE(ReadRaw(report).find("\r\nProviderWorkerExitCode=7\r\n"), std::string::npos);
    EXPECT_TRUE(ReadRaw(logs_ + "/Mardotel-Route-Report-last.txt").starts_with("Mardotel native route report"));
    EXPECT_EQ(ReadRaw(logs_ + "/Mardotel-App.log").find("CLI | "), std::string::npos);
    EXPECT_EQ(LogsText(logs_).find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace mardotel::cli
