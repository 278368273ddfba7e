// The provider acceptance and the delivery check, in-process: Codex is the
// fake coding agent, LM Studio a loopback OpenAI-compatible double marked
// probed. The job runs in this process, as on the command line.
#include "cli/provider_acceptance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/route_report.h"
#include "platform/environment.h"
#include "providers/eligible_provider.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"

namespace mardotel::cli {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// The API key SetUp gives provider records 1 to 6; a test that finds it in a report fails, so no
// record's key may reach any report text.
constexpr const char kSecret[] = "sk-acceptance-secret-0815";
// The first line of the acceptance prompt: Reply keys the fake agent's answer to it, and the LM
// Studio test looks for it in the bodies the double received.
constexpr const char kPromptHead[] = "You are a Mardotel-managed provider smoke worker.";

// Sorted full paths of the entries directly under `parent`, so that a single run is always at
// index 0; an empty vector when `parent` is not a folder, as when no run was made.
std::vector<std::string> Folders(const std::string& parent) {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(parent))
        for (const auto& e : std::filesystem::directory_iterator(parent)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets one temporary folder holding the program folder, the current folder and the work
// folder, with default settings in which Codex runs on the fake agent and LM Studio talks to the
// loopback double.
class ProviderAcceptance : public ::testing::Test {
protected:
    // The work folder must exist before any run, because a missing WorkDir is refused (see
    // RefusalsWriteNothing). The settings are reset to defaults before the providers are made
    // eligible; resetting them later would undo that.
    void SetUp() override {
        std::filesystem::create_directories(work_);
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        ws::InitAppSettings();
        mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
        // The LM Studio record is made eligible with an empty path and then given the double's /v1
        // URL, so the URL is the last value written to it.
        ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
        mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        lm.PathOrUrl = server_.Url("/v1");
        for (int i = 1; i <= 6; ++i) ws::FindProviderRecord(i)->ApiKey = kSecret;
        // The overrides start empty, so ProviderTimeoutSeconds is 0 until a run sets it;
        // AnAgentsReplyBecomesTheEvidence and RefusalsWriteNothing both check that value.
        ws::Overrides() = ws::CliRuntimeOverrides{};
    }
    // Settings and overrides are process-wide, so both are reset here; otherwise the next test
    // would inherit the providers, stage routes and timeout this test left.
    void TearDown() override {
        ws::InitAppSettings();
        ws::Overrides() = ws::CliRuntimeOverrides{};
    }

    // The agent answers the acceptance prompt with `reply`.
    void Reply(const std::string& reply) {
        // The replies file pairs the prompt head, after "@@ ", with the reply lines below it.
        // FAKE_AGENT_REPLIES points the fake agent at that file.
        WriteRaw(dir_ / "replies.txt", std::string("@@ ") + kPromptHead + "\n" + reply);
        platform::SetEnvVar("FAKE_AGENT_REPLIES", dir_ / "replies.txt");
    }
    // Each acceptance run for `key` gets its own subfolder here, for example
    // program/Build/ProviderRuns/CODEX_ACCEPTANCE/<run id>.
    std::string Runs(const std::string& key) const { return dir_ / ("program/Build/ProviderRuns/" + key + "_ACCEPTANCE"); }

    // Declared first, so it is built before the scopes and work_ that use its path and is
    // destroyed after them.
    TempDir dir_;
    mardotel::testing::ProgramFolderScope program_{dir_ / "program"};
    mardotel::testing::CurrentFolderScope current_{dir_ / "current"};
    std::string work_ = dir_ / "work";
    mardotel::testing::OpenAiDouble server_;
    // Lists every variable that SetUp or a test sets or unsets.
    mardotel::testing::EnvironmentScope environment_{"CODEX_CLI", "FAKE_AGENT_REPLIES", "FAKE_AGENT_EXIT",
                                                     "FAKE_AGENT_ECHO", "FAKE_AGENT_STDERR"};
};

TEST_F(ProviderAcceptance, AnAgentsReplyBecomesTheEvidence) {
    // The reply's status counts in any letter case; the evidence carries it upper-cased.
    Reply("Status=success\nSummary=wrote it");
    std::string message;
    // The key " codex " is accepted as CODEX, blanks and letter case aside. Timeout 0 and an empty
    // report path select the defaults: 1800 seconds and GetProviderAcceptanceReportPath().
    ASSERT_TRUE(RunProviderAcceptance(" codex ", work_, 0, "", message)) << message;
    const std::string report = GetProviderAcceptanceReportPath();
    EXPECT_EQ(message, "Provider acceptance passed.\r\nReportPath=" + report);

    // Exactly one run folder. Its name is the run id that QueueRunID ends with.
    const std::vector<std::string> runs = Folders(Runs("CODEX"));
    ASSERT_EQ(runs.size(), 1u);
    const std::string run = runs[0];
    const std::string evidence = run + "/codex_provider_smoke.txt";
    // The evidence holds the three key lines the prompt asks for, plus the reply's Summary; the
    // reply's "success" arrives as "SUCCESS".
    EXPECT_EQ(ReadRaw(evidence), "Provider=CODEX\r\nStatus=SUCCESS\r\nWorkDir=" + work_ + "\r\nSummary=wrote it");
    const std::string job = ReadRaw(run + "/00_Job.cfg");
    const std::string id = std::filesystem::path(run).filename();
    // The job file points each of the prompt, result, error and meta paths into the run folder.
    // The evidence file is its only declared write path, and the timeout of 0 has become 1800.
    EXPECT_EQ(job, "[ProviderQueueJob]\r\nQueueRunID=CODEX_Acceptance_" + id +
                       "\r\nJobID=Job_000001\r\nSequenceIndex=1\r\nItemID=CODEX_ACCEPTANCE\r\n"
                       "StageKey=CAPABILITY_PROBE\r\nProviderKey=CODEX\r\nWorkDir=" + work_ + "\r\nPromptPath=" + run +
                       "/10_Prompt.txt\r\nResultPath=" + run + "/20_Result.txt\r\nErrorPath=" + run +
                       "/30_Error.txt\r\nMetaPath=" + run + "/40_Meta.cfg\r\nDeclaredWritePaths=" + evidence +
                       "\r\nTimeoutSeconds=1800");
    EXPECT_EQ(ReadRaw(run + "/10_Prompt.txt"),
              std::string(kPromptHead) + "\r\n\r\nWork only in this folder:\r\n" + work_ +
                  "\r\n\r\nCreate exactly one evidence file:\r\n" + evidence +
                  "\r\n\r\nThe file must contain exactly these three key lines:\r\nProvider=CODEX\r\nStatus=SUCCESS\r\n"
                  "WorkDir=" + work_ + "\r\n\r\nThen return exactly:\r\nStatus=SUCCESS\r\n"
                  "Summary=Provider smoke worker wrote evidence for CODEX.\r\n<<Evidence\r\n" + evidence + "\r\n>>");
    // The run leaves the 1800 in the process-wide overrides as well as in the job file.
    EXPECT_EQ(ws::Overrides().ProviderTimeoutSeconds, 1800);

    const std::string text = ReadRaw(report);
    const std::string meta = ReadRaw(run + "/40_Meta.cfg"), result = ReadRaw(run + "/20_Result.txt");
    // The Generated line carries a time stamp, so only the part from the Provider line on is
    // compared exactly.
    const size_t stamp = text.find("\r\nProvider=");
    ASSERT_NE(stamp, std::string::npos);
    EXPECT_TRUE(text.starts_with("Mardotel native provider acceptance\r\nGenerated=")) << text;
    // MetaBytes and ResultBytes are the sizes of the files read back. ErrorBytes is 0 because the
    // agent wrote no error text.
    EXPECT_EQ(text.substr(stamp),
              "\r\nProvider=CODEX\r\nWorkDir=" + work_ + "\r\nRunDir=" + run + "\r\nProviderWorkerExitCode=0\r\n"
              "MetaPath=" + run + "/40_Meta.cfg\r\nResultPath=" + run + "/20_Result.txt\r\nErrorPath=" + run +
              "/30_Error.txt\r\nEvidencePath=" + evidence + "\r\nMetaBytes=" + std::to_string(meta.size()) +
              "\r\nResultBytes=" + std::to_string(result.size()) +
              "\r\nErrorBytes=0\r\nEvidenceExists=yes\r\nEvidenceValid=yes\r\nVerdict=PASSED");
    EXPECT_EQ(text.find(kSecret), std::string::npos);
}

TEST_F(ProviderAcceptance, AFailingAgentFailsWithItsErrorText) {
    // The fake agent echoes, exits with 7 and writes two lines to standard error. No Reply is set
    // in this test.
    platform::SetEnvVar("FAKE_AGENT_ECHO", "1");
    platform::SetEnvVar("FAKE_AGENT_EXIT", "7");
    platform::SetEnvVar("FAKE_AGENT_STDERR", "agent broke\non two lines");
    std::string message;
    EXPECT_FALSE(RunProviderAcceptance("CODEX", work_, 45, "", message));
    EXPECT_EQ(message, "Provider acceptance failed.\r\nReportPath=" + GetProviderAcceptanceReportPath());
    const std::string text = ReadRaw(GetProviderAcceptanceReportPath());
    const std::string run = Folders(Runs("CODEX")).at(0);
    EXPECT_NE(text.find("\r\nProviderWorkerExitCode=7\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nEvidenceExists=no\r\nEvidenceValid=no\r\nVerdict=FAILED\r\n"
                        "Reason=Provider worker, result, metadata, or evidence check failed.\r\nErrorText=" +
                        ws::EscapeFieldText(ReadRaw(run + "/30_Error.txt"))),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(ws::EscapeFieldText(ReadRaw(run + "/30_Error.txt"))));
    // A nonzero timeout such as 45 reaches the job file unchanged; only 0 was replaced by 1800.
    EXPECT_NE(ReadRaw(run + "/00_Job.cfg").find("\r\nTimeoutSeconds=45"), std::string::npos);
    EXPECT_FALSE(RawExists(run + "/codex_provider_smoke.txt")) << "no evidence from a failed run";
}

// An agent that answers but leaves no evidence (its sandbox refused the
// write): the report's error text says so and quotes the agent's reply.
TEST_F(ProviderAcceptance, NoEvidenceNamesTheAgentsOwnReason) {
    // The agent exits normally but reports FAILED and writes no evidence.
    Reply("Status=FAILED\nSummary=Could not write the evidence: Read-only file system");
    std::string message;
    EXPECT_FALSE(RunProviderAcceptance("CODEX", work_, 45, "", message));
    const std::string text = ReadRaw(GetProviderAcceptanceReportPath());
    const std::string run = Folders(Runs("CODEX")).at(0);
    // The error text joins the missing evidence path and the agent's whole reply. It is escaped
    // because the reply spans two lines.
    EXPECT_TRUE(text.ends_with(
        "\r\nErrorText=" +
        ws::EscapeFieldText("No evidence file was written at " + run + "/codex_provider_smoke.txt. The provider's reply: "
                            "Status=FAILED\nSummary=Could not write the evidence: Read-only file system")))
        << text;
}

// Keys match in any letter case and order, extra keys and LF line ends are allowed, but values
// must match exactly. Lower-case "success" or "codex", a trailing slash on the folder, another
// folder, a missing WorkDir line or empty text all fail.
TEST_F(ProviderAcceptance, EvidenceValuesAreComparedExactly) {
    const std::string work = "/w/x";
    const struct {
        const char* evidence;
        bool valid;
    } cases[] = {
        {"Provider=CODEX\r\nStatus=SUCCESS\r\nWorkDir=/w/x", true},
        {"workdir=/w/x\nstatus=SUCCESS\nprovider=CODEX\nExtra=1", true},  // keys in any case and order
        {"Provider=CODEX\r\nStatus=success\r\nWorkDir=/w/x", false},
        {"Provider=codex\r\nStatus=SUCCESS\r\nWorkDir=/w/x", false},
        {"Provider=CODEX\r\nStatus=SUCCESS\r\nWorkDir=/w/x/", false},
        {"Provider=CODEX\r\nStatus=SUCCESS\r\nWorkDir=/w/y", false},
        {"Provider=CODEX\r\nStatus=SUCCESS", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptanceEvidenceValid(c.evidence, "CODEX", work), c.valid) << c.evidence;
}

TEST_F(ProviderAcceptance, LmStudioPassesOnItsReplyAndIsTheDefault) {
    std::string message;
    // A key of blanks selects LM Studio, the default. An explicit report path is used even though
    // its "own" folder does not exist yet, and the default report is then not written.
    ASSERT_TRUE(RunProviderAcceptance("  ", work_, 0, dir_ / "own/report.txt", message)) << message;
    EXPECT_EQ(message, "Provider acceptance passed.\r\nReportPath=" + dir_ / "own/report.txt");
    const std::string run = Folders(Runs("LMSTUDIO")).at(0);
    EXPECT_TRUE(ReadRaw(run + "/lmstudio_provider_smoke.txt").starts_with("Provider=LMSTUDIO\r\nStatus=SUCCESS\r\n"));
    EXPECT_TRUE(ReadRaw(dir_ / "own/report.txt").ends_with("Verdict=PASSED"));
    EXPECT_FALSE(RawExists(GetProviderAcceptanceReportPath()));
    // The prompt head in a request body shows that the run went through the OpenAI-compatible
    // double rather than the agent.
    bool asked = false;
    for (const auto& r : server_.Requests())
        if (r.body.find(kPromptHead) != std::string::npos) asked = true;
    EXPECT_TRUE(asked);
}

// Unknown keys show upper-cased in the message. OPENAI is known but is not a workflow provider. A
// missing WorkDir is refused.
TEST_F(ProviderAcceptance, RefusalsWriteNothing) {
    const struct {
        const char* key;
        std::string work;
        std::string message;
    } cases[] = {
        {"openai", work_, "Provider is not a workflow provider: OPENAI"},
        {"nope", work_, "Unknown provider: NOPE"},
        {"CODEX", dir_ / "missing", "WorkDir does not exist: " + dir_ / "missing"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(RunProviderAcceptance(c.key, c.work, 0, "", message));
        EXPECT_EQ(message, c.message);
    }
    // No run folder, no report and no timeout override: each refusal happens before any of these.
    EXPECT_FALSE(RawExists(dir_ / "program/Build/ProviderRuns"));
    EXPECT_FALSE(RawExists(GetProviderAcceptanceReportPath()));
    EXPECT_EQ(ws::Overrides().ProviderTimeoutSeconds, 0);
}

TEST_F(ProviderAcceptance, TwoRunsInOneSecondKeepTheirOwnFolders) {
    Reply("Status=SUCCESS\nSummary=ok");
    std::string message;
    // Three runs within the same second, each asking for 10000 seconds.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(RunProviderAcceptance("CODEX", work_, 10000, "", message)) << message;
    const std::vector<std::string> runs = Folders(Runs("CODEX"));
    ASSERT_EQ(runs.size(), 3u);
    for (const std::string& run : runs) {
        // The job files hold 7200 where 10000 was asked for.
        EXPECT_NE(ReadRaw(run + "/00_Job.cfg").find("\r\nTimeoutSeconds=7200"), std::string::npos);
        EXPECT_TRUE(RawExists(run + "/40_Meta.cfg"));
        const std::string name = std::filesystem::path(run).filename();
        // MMDDYYYY_HHMMSS, or with "_2", "_3" when that second's name was taken.
        EXPECT_TRUE(name.size() == 15 || (name.size() == 17 && name[15] == '_')) << name;
    }
}

TEST_F(ProviderAcceptance, ReportWriteFailuresFailTheOperation) {
    Reply("Status=SUCCESS\nSummary=ok");
    // A folder at the report path makes the write fail after the run itself has finished.
    std::filesystem::create_directories(GetProviderAcceptanceReportPath());
    std::string message;
    EXPECT_FALSE(RunProviderAcceptance("CODEX", work_, 0, "", message));
    EXPECT_EQ(message, "Could not write report: " + GetProviderAcceptanceReportPath());
}

TEST_F(ProviderAcceptance, DeliveryCheckFollowsTheAcceptance) {
    Reply("Status=SUCCESS\nSummary=ok");
    // Routing EXECUTION to CODEX makes the delivery report's Route.Execution line read CODEX.
    ws::SetStageRoute("EXECUTION", "CODEX");
    // The route report cannot be written: a folder stands in its place.
    std::filesystem::create_directories(GetRouteReportPath());
    std::string message;
    // The check passes although the route report could not be written: that failure appears only
    // as RouteReportStatus, while the verdict follows the acceptance.
    ASSERT_TRUE(RunDeliveryCheck("codex", work_, 0, message)) << message;
    EXPECT_EQ(message, "Delivery check passed.\r\nReportPath=" + GetDeliveryCheckReportPath());
    const std::string text = ReadRaw(GetDeliveryCheckReportPath());
    const size_t at = text.find("\r\nProvider=");
    ASSERT_TRUE(text.starts_with("Mardotel native delivery check\r\nGenerated=") && at != std::string::npos) << text;
    EXPECT_EQ(text.substr(at),
              "\r\nProvider=CODEX\r\nWorkDir=" + work_ + "\r\nRouteReportPath=" + GetRouteReportPath() +
                  "\r\nProviderAcceptanceReportPath=" + GetProviderAcceptanceReportPath() +
                  "\r\nRouteReportStatus=" + ws::EscapeFieldText("Could not write route report: " + GetRouteReportPath()) +
                  "\r\nProviderAcceptanceStatus=" +
                  ws::EscapeFieldText("Provider acceptance passed.\r\nReportPath=" + GetProviderAcceptanceReportPath()) +
                  "\r\nRoute.Definition=" + ws::GetStageRoute("DEFINITION") + "\r\nRoute.Execution=CODEX" +
                  "\r\nRoute.Testing=" + ws::GetStageRoute("TESTING") + "\r\nRoute.Review=" +
                  ws::GetStageRoute("REVIEW") + "\r\nRoute.Completion=" + ws::GetStageRoute("COMPLETION") +
                  "\r\nVerdict=PASSED");

    // Unblocking the route report and making the agent exit with 7 without replies makes the
    // acceptance fail, and with it the check. The route report is now written.
    std::filesystem::remove(GetRouteReportPath());
    platform::UnsetEnvVar("FAKE_AGENT_REPLIES");
    platform::SetEnvVar("FAKE_AGENT_EXIT", "7");
    EXPECT_FALSE(RunDeliveryCheck("CODEX", work_, 0, message));
    EXPECT_EQ(message, "Delivery check failed.\r\nReportPath=" + GetDeliveryCheckReportPath());
    EXPECT_TRUE(ReadRaw(GetDeliveryCheckReportPath()).ends_with("\r\nVerdict=FAILED"));
    EXPECT_TRUE(ReadRaw(GetRouteReportPath()).starts_with("Mardotel native route report"));

    // A folder at the delivery report path turns the result into the report-write message instead
    // of a verdict.
    std::filesystem::remove(GetDeliveryCheckReportPath());
    std::filesystem::create_directories(GetDeliveryCheckReportPath());
    EXPECT_FALSE(RunDeliveryCheck("CODEX", work_, 0, message));
    EXPECT_EQ(message, "Could not write report: " + GetDeliveryCheckReportPath());
}

}  // namespace
}  // namespace mardotel::cli
