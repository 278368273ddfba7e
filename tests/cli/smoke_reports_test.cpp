// The smoke reports over provider records read from a fixture settings
// file: their layouts line by line, the status they hand on, and the
// local-first checks leaving settings and board exactly as they found them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "boards/board_state.h"
#include "cli/cli_routes.h"
#include "cli/cli_status.h"
#include "cli/smoke_reports.h"
#include "providers/eligible_provider.h"
#include "support/lifecycle_fixture.h"
#include "support/openai_double.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;

// The text is split on CRLF. The result always has one element more than there are separators, so
// a trailing CRLF gives an empty last line and empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Every file below a folder, by path, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // The map is keyed by path and holds raw bytes, so one equality check finds any file that was
    // added, removed or changed anywhere below the folder.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = ReadRaw(e.path().string());
    return files;
}

// The active board fields are joined into one string, so a single comparison before and after
// catches a change to any of them.
std::string BoardText() {
    const boards::ActiveBoard& b = boards::GetActiveBoardSettings();
    return b.BoardName.str() + "|" + b.DiscussionMode.str() + "|" + b.DecisionPolicy.str() + "|" +
           std::to_string(b.MaxRounds) + "|" + b.PreferredBoardDesignProvider.str() + "|" +
           b.PreferredDiscussionProvider.str() + "|" + b.PreferredReviewProvider.str() + "|" +
           std::to_string(b.BoardReady) + "|" + std::to_string(b.ActiveMemberCount);
}

// A loaded project and a settings file with the gateway (Tavenrix) probed and
// reachable, LM Studio configured but never probed, Codex on the fake agent and
// the execution route set to Tavenrix. Both endpoints point at a loopback
// double that must see no request.
class SmokeReports : public mardotel::testing::LifecycleTest {
protected:
    // The records are edited in memory and saved, then the settings are reset and reloaded. Tests
    // therefore start from what the settings file holds, not from in-memory edits. LM Studio is
    // enabled and given a model but is not made eligible, unlike Tavenrix and Codex.
    void SetUp() override {
        LifecycleTest::SetUp();
        ws::InitAppSettings();
        ws::ProviderRecord& tavenrix = *ws::FindProviderRecord(ws::kProviderTavenrix);
        mardotel::testing::MakeProviderEligible(ws::kProviderTavenrix, "");
        tavenrix.PathOrUrl = server_.Url("/v1");
        tavenrix.LastStatus = "Test Passed";
        ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
        lm.Enabled = 1;
        lm.PathOrUrl = server_.Url("/v1");
        lm.ModelName = "local-model";
        mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
        ws::SetStageRoute(ws::GetStageKeyExecution(), "TAVENRIX");
        // The ASSERT stops SetUp here if saving fails, so no test runs on settings that were never
        // written.
        ASSERT_TRUE(ws::SaveAppConfig());
        ws::InitAppSettings();
        ws::LoadAppConfig();
        CreateLoaded("Smoke Reports");
    }
    void TearDown() override {
        // The loopback double must have seen no request, whatever the test did.
        EXPECT_TRUE(server_.Requests().empty()) << "a smoke report asked a provider";
        ws::InitAppSettings();
        LifecycleTest::TearDown();
    }

    // The status file holds the completion sentence, the report path and the
    // report; the report file holds the report alone.
    std::string CheckWritten(const std::string& completed, const std::string& written, const std::string& message) {
        // All smoke reports share this one report path under the logs folder. The returned report
        // text is then checked line by line by the caller.
        const std::string path = GetCliSmokeReportPath();
        EXPECT_EQ(path, ws::GetLogsFolder() + "/Mardotel-CLI-smoke.txt");
        EXPECT_EQ(message, written + path);
        const std::string report = ReadRaw(path);
        EXPECT_EQ(ReadRaw(GetCliLastPath()), completed + "\r\nReport: " + path + "\r\n\r\n" + report);
        // The app log entry is matched by its fixed middle part only; the text before it and after
        // the final separator is not checked.
        EXPECT_NE(ReadRaw(ws::GetAppLogPath()).find("CLI | " + completed + " | Report: " + path + " | "),
                  std::string::npos);
        return report;
    }

    mardotel::testing::OpenAiDouble server_;
};

// These are the expected readiness fields: Tavenrix is probed and reachable, while LM Studio is
// configured only.
constexpr const char kTavenrixReady[] = "configured=yes | reachable=yes | proven=yes | eligible=yes";
constexpr const char kLmStudioReady[] = "configured=yes | reachable=no | proven=no | eligible=no";

TEST_F(SmokeReports, ProviderReportShowsTheRecordsAsTheyAre) {
    std::string message;
    ASSERT_TRUE(WriteProviderSmokeReport(message));
    const std::vector<std::string> lines =
        Lines(CheckWritten("Provider smoke profile completed.", "Provider smoke report written to ", message));
    // Thirteen lines: title, Generated, blank, six provider lines (indexes 3 to 8), blank,
    // heading, and two capability lines.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Mardotel provider smoke report");
    EXPECT_TRUE(lines[1].starts_with("Generated=")) << lines[1];
    EXPECT_GT(lines[1].size(), std::string("Generated=").size());
    EXPECT_EQ(lines[2], "");
    const char* keys[] = {"CODEX", "KIMI", "OPENCODE", "LMSTUDIO", "TAVENRIX", "OPENAI"};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(lines[3 + i].starts_with(std::string(keys[i]) + " | enabled=")) << i;
    // Index 6 is the TAVENRIX line (3 + 3), and it shows the double's URL as its target.
    EXPECT_NE(lines[6].find(" | target=" + server_.Url("/v1") + " | "), std::string::npos) << lines[6];
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Capability States:");
    EXPECT_EQ(lines[11], std::string("Tavenrix | ") + kTavenrixReady);
    EXPECT_EQ(lines[12], std::string("LM Studio | ") + kLmStudioReady);
}

TEST_F(SmokeReports, CapabilityProbeReportProbesNothing) {
    // The probe status is captured first so the last check can show the report left the record
    // untouched and probed nothing.
    const std::string probeStatus = ws::FindProviderRecord(ws::kProviderLmStudio)->CapabilityProbeStatus.str();
    std::string message;
    ASSERT_TRUE(WriteCapabilityProbeSmokeReport(message));
    const std::vector<std::string> lines = Lines(
        CheckWritten("Capability probe smoke completed.", "Capability probe smoke report written to ", message));
    // Ten lines: three header lines, the mode line, two current-state lines, blank, heading and
    // two provider states.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Mardotel capability probe smoke");
    EXPECT_TRUE(lines[1].starts_with("Generated="));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Mode=DETERMINISTIC_STATE_REPORT");
    EXPECT_EQ(lines[4], std::string("TAVENRIX=CURRENT | ") + kTavenrixReady);
    EXPECT_EQ(lines[5], std::string("LMSTUDIO=CURRENT | ") + kLmStudioReady);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "Provider States:");
    EXPECT_EQ(lines[8], std::string("Tavenrix: ") + kTavenrixReady);
    EXPECT_EQ(lines[9], std::string("LM Studio: ") + kLmStudioReady);
    EXPECT_EQ(ws::FindProviderRecord(ws::kProviderLmStudio)->CapabilityProbeStatus.str(), probeStatus);
}

TEST_F(SmokeReports, LocalFirstChecksForceStatesAndPutEverythingBack) {
    const std::string settingsFile = ws::GetAppConfigPath();
    const std::string experts = ws::ActiveProject().ProjectFolder.str() + "/30_Experts";
    // Five views of state are captured before the run: the raw settings file, every file below the
    // project's experts folder, the in-memory settings saved to before.cfg, the active board
    // fields, and the resolved routes text.
    const auto settingsOnDisk = ReadRaw(settingsFile);
    const auto boardFiles = Snapshot(experts);
    ASSERT_FALSE(boardFiles.empty());
    ASSERT_TRUE(ws::SaveAppConfig(tmp / "before.cfg"));
    const std::string board = BoardText();
    const std::string routesBefore = BuildCliResolvedRoutesText();

    std::string message;
    ASSERT_TRUE(RunLocalFirstSmokeChecks(message));
    const std::string report = CheckWritten("Local-first resolution smoke completed.",
                                            "Local-first resolution smoke report written to ", message);
    const std::vector<std::string> lines = Lines(report);
    // The 29 lines are: 3 header, 4 check results, a blank line and heading, 9 routes in the
    // forced state, a blank line and heading, and 9 routes after restoring.
    ASSERT_EQ(lines.size(), 3u + 4u + 2u + 9u + 2u + 9u) << report;
    EXPECT_EQ(lines[0], "Mardotel local-first resolution smoke");
    EXPECT_TRUE(lines[1].starts_with("Generated="));
    EXPECT_EQ(lines[2], "");
    // The saved route is Tavenrix, but the first two checks run AUTO_LOCAL:
    // with the gateway blocked LM Studio answers, with both blocked nothing
    // local is left (the other agents are off, Codex is never automatic).
    EXPECT_TRUE(lines[3].starts_with("AUTO_LOCAL_WITH_TAVENRIX_BLOCKED=LMSTUDIO | ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("AUTO_LOCAL_WITH_BOTH_LOCAL_BLOCKED=FAILED | ")) << lines[4];
    EXPECT_GT(lines[4].size(), std::string("AUTO_LOCAL_WITH_BOTH_LOCAL_BLOCKED=FAILED | ").size());
    EXPECT_TRUE(lines[5].starts_with("EXPLICIT_TAVENRIX_WITHOUT_PROBE=FAILED_AS_EXPECTED | ")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with("BOARD_DEFAULT_DISCUSSION=")) << lines[6];
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "Resolved Routes During Smoke State:");
    EXPECT_TRUE(lines[9].starts_with("Definition: "));
    // Route lines start at index 9, so Execution at index 13 is the fifth route, the same as index
    // 4 of the routes captured before.
    EXPECT_TRUE(lines[13].starts_with("Execution: ")) << lines[13];
    EXPECT_NE(lines[13], Lines(routesBefore)[4]) << "the forced state shows in the routes";
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[19], "Resolved Routes After Restoring Saved Configuration:");
    // The last "\r\nDefinition: " begins the restored block. It must match the routes from before
    // the run and the routes resolved now.
    EXPECT_EQ(report.substr(report.rfind("\r\nDefinition: ") + 2), routesBefore);
    EXPECT_EQ(report.substr(report.rfind("\r\nDefinition: ") + 2), BuildCliResolvedRoutesText());

    // Neither the settings file nor any board file below the experts folder may have been written.
    EXPECT_EQ(ReadRaw(settingsFile), settingsOnDisk);
    EXPECT_EQ(Snapshot(experts), boardFiles);
    // The in-memory settings are saved again and compared byte for byte with before.cfg, which
    // shows the forced states were undone in memory too.
    ASSERT_TRUE(ws::SaveAppConfig(tmp / "after.cfg"));
    EXPECT_EQ(ReadRaw(tmp / "after.cfg"), ReadRaw(tmp / "before.cfg"));
    EXPECT_EQ(BoardText(), board);
}

}  // namespace
}  // namespace mardotel::cli
