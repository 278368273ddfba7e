/*
 * Covers how a batch step chooses its provider and how CallBatchStage runs it. The fixture points
 * PATH at a temp bin folder and CODEX_CLI at the fake agent, which echoes its prompt and records
 * its working folder. It also aims the HTTP provider records at a loopback OpenAI-compatible
 * double. App settings are saved before InitAppSettings and restored on teardown. A table-driven
 * test checks every field that ResolveBatchStageRoute fills, and two more check replies, the route
 * log line and return codes.
 */
#include "batch_lab/batch_stage_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "boards/board_state.h"
#include "platform/environment.h"
#include "providers/eligible_provider.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {
namespace {

namespace ws = mardotel::workspace;
using testing::ReadRaw;

// Only the provider index varies; each call also passes the fake agent's path.
void MakeEligible(int index) { testing::MakeProviderEligible(index, MARDOTEL_FAKE_AGENT); }

// The loopback double stands in for LM Studio and the gateway, the fake
// agent for Codex; nothing is eligible until a test makes it so.
class BatchStageCall : public BatchTest {
protected:
    // FAKE_AGENT_ECHO makes the agent answer with its own prompt. FAKE_AGENT_RECORD names the file
    // where it writes lines such as cwd=..., which the tests search.
    void SetUp() override {
        BatchTest::SetUp();
        platform::SetEnvVar("PATH", tmp / "bin");
        platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
        platform::SetEnvVar("FAKE_AGENT_ECHO", "1");
        platform::SetEnvVar("FAKE_AGENT_RECORD", record_);
        // Settings are copied before InitAppSettings resets them, so TearDown can put the program
        // folder's values back.
        saved_ = ws::GetAppSettings();
        ws::InitAppSettings();
        // The three HTTP providers all send to the double, so server_.Requests() sees every call
        // they make.
        for (int index : {ws::kProviderLmStudio, ws::kProviderTavenrix, ws::kProviderOpenAi})
            ws::FindProviderRecord(index)->PathOrUrl = server_.Url("/v1");
    }
    void TearDown() override {
        ws::GetAppSettings() = saved_;
        BatchTest::TearDown();
    }

    std::string Log() const { return ReadRaw(ws::GetAppLogPath()); }

    ws::AppSettings saved_;  // the program folder's settings, back after the test
    std::string record_ = tmp / "agent-record.txt";
    testing::OpenAiDouble server_;
    // Covers each variable that the fixture or a test sets, FAKE_AGENT_EXIT included, so none of
    // them outlives the test.
    testing::EnvironmentScope environment_{"CODEX_CLI", "CODEX_PATH", "PATH", "FAKE_AGENT_ECHO", "FAKE_AGENT_RECORD",
                                           "FAKE_AGENT_EXIT", "OPENAI_API_KEY"};
};

// Each case gives the stage and route as a caller would, a setup that makes providers eligible,
// and the fields ResolveBatchStageRoute must leave in the record.
TEST_F(BatchStageCall, RoutesComeFromTheBatchStep) {
    const std::string autoLocal = ws::RouteKeyToDisplay("AUTO_LOCAL");
    struct Case {
        const char* what;
        const char* stage;
        const char* route;
        std::function<void()> setUp;
        int index;
        std::string requested;
        std::string error;
        int boardDefault, autoLocalFlag, fallback;
        std::string reason;
    };
    // In order: BOARD_DEFAULT follows the board's preferred discussion provider, but for
    // BATCHTRANSFORM it becomes AUTO_LOCAL. AUTO_LOCAL takes kProviderTavenrix before
    // kProviderLmStudio and flags a fallback when it lands on the latter. OPENAI and an empty
    // route turn into AUTO_LOCAL, and a lower-case name is canonicalised. A named but ineligible
    // provider returns 0 with an error and no flags.
    const std::vector<Case> cases = {
        {"filter on the board's provider", " discussion ", "BOARD_DEFAULT",
         [] {
             MakeEligible(ws::kProviderLmStudio);
             boards::GetActiveBoardSettings().PreferredDiscussionProvider = "LMSTUDIO";
         },
         ws::kProviderLmStudio, "BOARD_DEFAULT", "", 1, 0, 0,
         "Resolved from " + ws::RouteKeyToDisplay("BOARD_DEFAULT") + "; board=" +
             boards::GetBoardRefDisplayName("CURRENT")},
        {"transformation never uses the board default", "BATCHTRANSFORM", "BOARD_DEFAULT",
         [] { MakeEligible(ws::kProviderLmStudio); }, ws::kProviderLmStudio, "AUTO_LOCAL", "", 0, 1, 1,
         "Resolved from " + autoLocal + "; local-first; fallback provider"},
        {"the gateway first, no fallback", "BATCHREVIEW", "AUTO_LOCAL",
         [] {
             MakeEligible(ws::kProviderLmStudio);
             MakeEligible(ws::kProviderTavenrix);
         },
         ws::kProviderTavenrix, "AUTO_LOCAL", "", 0, 1, 0, "Resolved from " + autoLocal + "; local-first"},
        {"OpenAI is no workflow provider", "BATCHTRANSFORM", "OPENAI", [] { MakeEligible(ws::kProviderLmStudio); },
         ws::kProviderLmStudio, "AUTO_LOCAL", "", 0, 1, 1,
         "Resolved from " + autoLocal + "; local-first; fallback provider"},
        {"named and eligible", "BATCHTRANSFORM", "codex", [] { MakeEligible(ws::kProviderCodex); },
         ws::kProviderCodex, "CODEX", "", 0, 0, 0, "Resolved from " + ws::RouteKeyToDisplay("CODEX")},
        {"named, not eligible", "BATCHTRANSFORM", "LMSTUDIO", [] {}, 0, "LMSTUDIO",
         "The selected provider is not workflow-eligible.", 0, 0, 0, ""},
        {"nothing eligible", "batchreview", "", [] {}, 0, "AUTO_LOCAL",
         "No eligible provider is currently available for BATCHREVIEW.", 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from fresh settings, so eligibility set by an earlier case cannot leak
        // in. The records must then be pointed at the double again.
        ws::InitAppSettings();
        for (int index : {ws::kProviderLmStudio, ws::kProviderTavenrix})
            ws::FindProviderRecord(index)->PathOrUrl = server_.Url("/v1");
        c.setUp();
        // Record and error are pre-filled with "stale", so the checks prove the resolver
        // overwrites both, including clearing RouteDecision and EligibleCandidates.
        providers::RouteResolution record;
        record.RouteDecision = "stale";
        std::string error = "stale";
        EXPECT_EQ(ResolveBatchStageRoute(c.stage, c.route, "CURRENT", record, error), c.index);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(record.StageKey, ws::UpperAscii(ws::Trim(c.stage)));
        EXPECT_EQ(record.BoardRef, "CURRENT");
        EXPECT_EQ(record.RequestedRouteKey, c.requested);
        EXPECT_EQ(record.RequestedRouteDisplay, ws::RouteKeyToDisplay(c.requested));
        // Index 0 means nothing resolved, and then both provider fields must stay empty.
        EXPECT_EQ(record.ResolvedProviderKey, c.index ? ws::GetProviderKey(c.index) : "");
        EXPECT_EQ(record.ResolvedProviderDisplay, c.index ? ws::GetProviderDisplayName(c.index) : "");
        EXPECT_EQ(record.UsedBoardDefault, c.boardDefault);
        EXPECT_EQ(record.UsedAutoLocal, c.autoLocalFlag);
        EXPECT_EQ(record.UsedFallback, c.fallback);
        EXPECT_EQ(record.ResolutionReason, c.reason);
        EXPECT_EQ(record.RouteDecision, "");
        EXPECT_EQ(record.EligibleCandidates, "");
    }
}

// With only LMSTUDIO eligible, AUTO_LOCAL lands on it as a fallback. The log gets a Stage
// resolution line with yes/no flags, and the request reaches the double's chat completions
// endpoint.
TEST_F(BatchStageCall, CallsRunTheResolvedProviderAndLogTheRoute) {
    MakeEligible(ws::kProviderLmStudio);
    providers::RouteResolution record;
    std::string reply, error;
    EXPECT_EQ(CallBatchStage("BATCHTRANSFORM", "AUTO_LOCAL", "CURRENT", project_, "echo\ntransform me", reply, error,
                             record),
              0)
        << error;
    EXPECT_EQ(reply, "echo\ntransform me");
    EXPECT_NE(Log().find(" | Stage resolution | stage=BATCHTRANSFORM | requested=AUTO_LOCAL | RouteSelected=LMSTUDIO"
                         " | RouteDecision= | RouteFallbackReason= | RouteFailedReason= | boardRef=CURRENT"
                         " | boardDefault=no | autoLocal=yes | fallback=yes | reason=Resolved from "),
              std::string::npos)
        << Log();
    ASSERT_FALSE(server_.Requests().empty());
    EXPECT_NE(server_.Requests().back().target.find("/chat/completions"), std::string::npos);

    // The coding agent runs in the folder the caller passes.
    MakeEligible(ws::kProviderCodex);
    // The fake agent echoes the prompt, and its record shows it ran in project_, the folder passed
    // to CallBatchStage.
    EXPECT_EQ(CallBatchStage("DISCUSSION", "CODEX", "CURRENT", project_, "filter me", reply, error, record), 0)
        << error;
    EXPECT_EQ(reply, "filter me");
    EXPECT_NE(ReadRaw(record_).find("cwd=" + project_ + "\n"), std::string::npos) << ReadRaw(record_);
    EXPECT_NE(Log().find("Stage resolution | stage=DISCUSSION | requested=CODEX | RouteSelected=CODEX"),
              std::string::npos);
}

// When no provider resolves, CallBatchStage returns 995 with the resolver's error, clears the
// reply, writes no log line and sends no request.
TEST_F(BatchStageCall, NothingResolvedIs995WithoutARouteLine) {
    providers::RouteResolution record;
    std::string reply = "stale", error;
    const std::string before = Log();
    EXPECT_EQ(CallBatchStage("BATCHREVIEW", "AUTO_LOCAL", "CURRENT", project_, "review", reply, error, record), 995);
    EXPECT_EQ(error, "No eligible provider is currently available for BATCHREVIEW.");
    EXPECT_EQ(reply, "");
    EXPECT_EQ(record.ResolvedProviderKey, "");
    EXPECT_EQ(Log(), before);
    EXPECT_TRUE(server_.Requests().empty());

    // A provider run that fails hands its code and text back.
    MakeEligible(ws::kProviderCodex);
    // With echo off and exit code 7, the agent's code comes back as the result, while the record
    // still names the provider that was resolved.
    platform::SetEnvVar("FAKE_AGENT_ECHO", "");
    platform::SetEnvVar("FAKE_AGENT_EXIT", "7");
    EXPECT_EQ(CallBatchStage("BATCHREVIEW", "CODEX", "CURRENT", project_, "review", reply, error, record), 7);
    EXPECT_EQ(record.ResolvedProviderKey, "CODEX");
}

}  // namespace
}  // namespace mardotel::batch_lab
