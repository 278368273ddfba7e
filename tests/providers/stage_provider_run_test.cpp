/*
 * Exercises the calls that run one provider request: RunProviderRequest and RunProviderDirect for
 * a single provider, RunStageProvider for a stage route, and DetectProviderInstall and
 * RefreshLmStudioModels, which write and save provider records. The fixture points CODEX_CLI at
 * the fake agent with FAKE_AGENT_ECHO set, so a successful agent reply equals the prompt. It also
 * aims the three endpoint records at the loopback OpenAiDouble. Results are judged by return code,
 * error text, reply and the app log, read raw so the CRLF line ends can be matched. Settings
 * return to defaults in SetUp and TearDown, so record edits never reach another test.
 */
#include "providers/stage_provider_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "providers/endpoint_models.h"
#include "providers/eligible_provider.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::OpenAiDouble;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

constexpr int kCodex = ws::kProviderCodex;
constexpr int kLmStudio = ws::kProviderLmStudio;
constexpr int kTavenrix = ws::kProviderTavenrix;
constexpr int kOpenAi = ws::kProviderOpenAi;

// Default settings in a temporary program and current folder; Codex is the
// fake agent, the endpoints point at a loopback double.
class StageProviderRun : public ::testing::Test {
protected:
    // The environment is fixed before settings are touched. URLs are assigned only after
    // InitAppSettings has reset the records to their defaults; the request test repeats the
    // assignment after each of its own resets.
    void SetUp() override {
        // PATH names only dir_/bin, which nothing here creates, so once CODEX_CLI is unset, as the
        // detection test does, no Codex install is found.
        platform::SetEnvVar("PATH", dir_ / "bin");
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        platform::SetEnvVar("FAKE_AGENT_ECHO", "1");
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(dir_ / "program");
        ws::InitAppSettings();
        // LM Studio, Tavenrix and OpenAI share the double's /v1 base, so every endpoint prompt or
        // model listing here reaches the loopback server.
        for (int index : {kLmStudio, kTavenrix, kOpenAi}) Record(index).PathOrUrl = server_.Url("/v1");
    }
    void TearDown() override { ws::InitAppSettings(); }

    static ws::ProviderRecord& Record(int index) { return *ws::FindProviderRecord(index); }

    static void MakeEligible(int index) { mardotel::testing::MakeProviderEligible(index, MARDOTEL_FAKE_AGENT); }

    std::string Log() const { return ReadRaw(ws::GetAppLogPath()); }

    // dir_ is declared first, so it is built before the scopes and paths taken from it and
    // destroyed after them.
    TempDir dir_;
    mardotel::testing::ProgramFolderScope program_{dir_ / "program"};
    mardotel::testing::CurrentFolderScope current_{dir_ / "current"};
    std::string work_ = dir_ / "work";
    OpenAiDouble server_;
    mardotel::testing::EnvironmentScope environment_{"CODEX_CLI",       "CODEX_PATH",        "APPDATA",
                                                     "PATH",            "OPENAI_API_KEY",    "FAKE_AGENT_ECHO",
                                                     "FAKE_AGENT_STDERR", "FAKE_AGENT_EXIT"};
};

// The cases follow the order the checks run in. Index 9 and a disabled record both give 994.
// OpenAI gives 993 even with an API key set. An endpoint that was never probed gives 992. Once
// eligible, both an agent and an endpoint return 0 with the echoed prompt as the reply.
TEST_F(StageProviderRun, RequestChecksComeInOrder) {
    struct Case {
        const char* what;
        int index;
        std::function<void()> setUp;
        int code;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"out of range", 9, [] {}, 994, "Provider index is out of range."},
        {"disabled agent", kCodex, [] { Record(kCodex).Enabled = 0; }, 994, "Provider is disabled."},
        {"OpenAI with a key", kOpenAi, [] { Record(kOpenAi).ApiKey = "sk-test"; }, 993,
         ws::GetProviderDisplayName(kOpenAi) + " is not a workflow provider."},
        {"endpoint never probed", kTavenrix, [] {}, 992,
         ws::GetProviderDisplayName(kTavenrix) + " is not workflow-eligible."},
        {"agent", kCodex, [] { MakeEligible(kCodex); }, 0, ""},
        {"endpoint", kTavenrix, [] { MakeEligible(kTavenrix); }, 0, ""},
    };
    // Each case starts from defaults with the endpoints re-aimed, so a record disabled, keyed or
    // made eligible by one case never affects the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws::InitAppSettings();
        for (int index : {kLmStudio, kTavenrix, kOpenAi}) Record(index).PathOrUrl = server_.Url("/v1");
        c.setUp();
        // reply starts as "stale" so each failing case shows that the call empties it.
        std::string reply = "stale", error;
        EXPECT_EQ(RunProviderRequest(c.index, " discussion ", work_, "hello agent", reply, error), c.code);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reply, c.code == 0 ? "hello agent" : "");
    }
    // The endpoint got the stage trimmed and upper-cased, and no working folder.
    EXPECT_NE(Log().find(" | Provider prompt | key=TAVENRIX | stage=DISCUSSION | "), std::string::npos) << Log();
}

// Three signals all yield exit code 124 and one PROVIDER_TIMEOUT text: the agent exiting with 124,
// an exit of 0 whose stderr says "Timed-Out", and a 124 from a direct run with no stage.
// TimeoutSeconds follows the stage: 1800 for EXECUTION, 900 for the board stage REVIEW, 300 with
// no stage. TimeoutReason is the stderr text when there is one, else "Provider call timed out.".
TEST_F(StageProviderRun, EveryTimeOutBecomesOneText) {
    MakeEligible(kCodex);
    struct Case {
        const char* what;
        const char* exitCode;
        const char* stderrText;
        const char* stage;
        std::string error;
    };
    const Case cases[] = {
        {"agent stopped at its time-out", "124", "", "EXECUTION",
         "PROVIDER_TIMEOUT | ProviderUsed=CODEX | Stage=EXECUTION | TimeoutSeconds=1800 | "
         "TimeoutReason=Provider call timed out."},
        // A board stage: the board time-out applies.
        {"success that speaks of a time-out", "0", "upstream Timed-Out", "review",
         "PROVIDER_TIMEOUT | ProviderUsed=CODEX | Stage=REVIEW | TimeoutSeconds=900 | "
         "TimeoutReason=upstream Timed-Out"},
        {"no stage", "124", "", "",
         "PROVIDER_TIMEOUT | ProviderUsed=CODEX | Stage= | TimeoutSeconds=300 | "
         "TimeoutReason=Provider call timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both controls are set in every case because they stay in the environment; otherwise the
        // second case's stderr would reach the third.
        platform::SetEnvVar("FAKE_AGENT_EXIT", c.exitCode);
        platform::SetEnvVar("FAKE_AGENT_STDERR", c.stderrText);
        std::string reply, error;
        // An empty stage goes through RunProviderDirect, whose text carries an empty Stage=.
        const int code = *c.stage ? RunProviderRequest(kCodex, c.stage, work_, "p", reply, error)
                                  : RunProviderDirect(kCodex, work_, "p", reply, error);
        EXPECT_EQ(code, 124);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reply, "p");  // the agent's reply is kept
        EXPECT_NE(Log().find(" | " + c.error + "\r\n"), std::string::npos) << Log();
    }
    // A plain failure passes through: exit 3 stays 3, and the error is the stderr text alone, with
    // no PROVIDER_TIMEOUT wrapping.
    platform::SetEnvVar("FAKE_AGENT_EXIT", "3");
    platform::SetEnvVar("FAKE_AGENT_STDERR", "plain failure");
    std::string reply, error;
    EXPECT_EQ(RunProviderDirect(kCodex, work_, "p", reply, error), 3);
    EXPECT_EQ(error, "plain failure");
}

// RunStageProvider resolves the route, logs it, and only then runs. A route to the never-probed
// Tavenrix fails with 995, empties the reply and returns the resolution reason as the error, yet
// its route line is still logged with an empty RouteSelected.
TEST_F(StageProviderRun, StageRunLogsTheRouteBeforeRunning) {
    RouteResolution record;
    std::string reply = "stale", error;
    ws::SetStageRoute("EXECUTION", "TAVENRIX");  // configured, but never probed
    EXPECT_EQ(RunStageProvider("EXECUTION", "", work_, "p", reply, error, record), 995);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, record.ResolutionReason);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(record.ResolvedProviderKey, "");
    EXPECT_NE(Log().find("Stage resolution | stage=EXECUTION | requested=TAVENRIX | RouteSelected= | "),
              std::string::npos)
        << Log();

    // With Codex eligible, routed and timing out, one call writes both a route line and a time-out
    // line, so their order can be compared.
    MakeEligible(kCodex);
    ws::SetStageRoute("EXECUTION", "CODEX");
    platform::SetEnvVar("FAKE_AGENT_EXIT", "124");
    RouteResolution second;
    EXPECT_EQ(RunStageProvider("EXECUTION", "", work_, "build it", reply, error, second), 124);
    EXPECT_EQ(second.ResolvedProviderKey, "CODEX");
    const std::string log = Log();
    const size_t route = log.find("RouteSelected=CODEX");
    ASSERT_NE(route, std::string::npos) << log;
    EXPECT_LT(route, log.find("PROVIDER_TIMEOUT | ProviderUsed=CODEX | Stage=EXECUTION"));
}

TEST_F(StageProviderRun, DetectionStoresWhatItFound) {
    MakeEligible(kLmStudio);
    ASSERT_TRUE(ws::IsProviderWorkflowEligible(kLmStudio));
    std::string message;
    EXPECT_TRUE(DetectProviderInstall(kLmStudio, message));
    EXPECT_EQ(message, "Configured LM Studio endpoint at http://127.0.0.1:1234/v1");
    const ws::ProviderRecord& lm = Record(kLmStudio);
    EXPECT_EQ(lm.PathOrUrl.str(), "http://127.0.0.1:1234/v1");
    EXPECT_EQ(lm.AutoDetected, 1);
    EXPECT_EQ(lm.LastStatus.str(), "Detected");
    EXPECT_EQ(lm.CapabilityProbeStatus.str(), "Reprobe Required");
    EXPECT_FALSE(ws::IsProviderWorkflowEligible(kLmStudio));  // until probed again
    EXPECT_FALSE(lm.LastTestStamp.str().empty());

    message = "Found by the settings window.";
    EXPECT_TRUE(DetectProviderInstall(kCodex, message));
    EXPECT_EQ(message, "Found by the settings window.");
    EXPECT_EQ(Record(kCodex).PathOrUrl.str(), MARDOTEL_FAKE_AGENT);
    EXPECT_EQ(Record(kCodex).LastMessage.str(), message);

    EXPECT_TRUE(DetectProviderInstall(kOpenAi, message));
    EXPECT_EQ(message, "Configured OpenAI endpoint at https://api.openai.com/v1");

    // Saved at once.
    ws::InitAppSettings();
    ws::LoadAppConfig();
    EXPECT_EQ(Record(kLmStudio).PathOrUrl.str(), "http://127.0.0.1:1234/v1");
    EXPECT_EQ(Record(kCodex).PathOrUrl.str(), MARDOTEL_FAKE_AGENT);

    platform::UnsetEnvVar("CODEX_CLI");
    EXPECT_FALSE(DetectProviderInstall(kCodex, message));
    EXPECT_EQ(message, "No install or endpoint detected.");
    EXPECT_EQ(Record(kCodex).LastStatus.str(), "Detection Failed");
    EXPECT_EQ(Record(kCodex).LastMessage.str(), message);
    EXPECT_EQ(GetDefaultMcpUrl(), "http://127.0.0.1:5555/mcp");
}

// The double lists models a and b. A configured name matching a listed model is kept as written: "
// B " matches b despite spaces and case. Any other name, or none, becomes the first listed model,
// a. Each success rewrites the cache with one name per CRLF line.
TEST_F(StageProviderRun, ModelRefreshKeepsAListedModelAndCachesTheList) {
    ws::ProviderRecord& lm = Record(kLmStudio);
    const std::string cache = GetLmStudioModelsCachePath();
    struct Case {
        const char* configured;
        const char* kept;
    };
    for (const Case& c : {Case{" B ", " B "}, Case{"zzz", "a"}, Case{"", "a"}}) {
        SCOPED_TRACE(c.configured);
        lm.ModelName = c.configured;
        std::string message;
        EXPECT_TRUE(RefreshLmStudioModels(message));
        EXPECT_EQ(message, "Loaded 2 models from " + server_.Url("/v1"));
        EXPECT_EQ(lm.ModelName.str(), c.kept);
        EXPECT_EQ(lm.LastStatus.str(), "Models Loaded");
        EXPECT_EQ(ReadRaw(cache), "a\r\nb\r\n");
    }

    // The /empty/v1 listing fails. Its status and message are recorded and saved, but the model
    // name and the earlier cached list stay as they were.
    lm.PathOrUrl = server_.Url("/empty/v1");
    lm.ModelName = "zzz";
    std::string message;
    EXPECT_FALSE(RefreshLmStudioModels(message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(lm.LastStatus.str(), "Test Failed");
    EXPECT_EQ(lm.LastMessage.str(), message);
    EXPECT_EQ(lm.ModelName.str(), "zzz");
    EXPECT_EQ(ReadRaw(cache), "a\r\nb\r\n");

    // A blank URL fails before any request: the status becomes Test Failed, the test stamp stays
    // empty, and nothing is saved, as the reload below shows.
    lm.PathOrUrl = "  ";
    lm.LastTestStamp = "";
    EXPECT_FALSE(RefreshLmStudioModels(message));
    EXPECT_EQ(message, "Endpoint URL is empty.");
    EXPECT_EQ(lm.LastStatus.str(), "Test Failed");
    EXPECT_EQ(lm.LastTestStamp.str(), "");
    // The failed listing above saved the settings; the empty URL did not.
    ws::InitAppSettings();
    ws::LoadAppConfig();
    EXPECT_EQ(Record(kLmStudio).LastStatus.str(), "Test Failed");
    EXPECT_EQ(Record(kLmStudio).PathOrUrl.str(), server_.Url("/empty/v1"));
}

}  // namespace
}  // namespace mardotel::providers
