/*
 * Checks how a stage's configured route becomes one provider, and how that decision is recorded
 * and shown. ResolveStageProvider fills a RouteResolution and returns the provider index, or 0
 * plus a reason. FormatRouteResolutionCfg, FormatRouteResolutionSummary, LogStageResolution and
 * DescribeStageRoute render that record, and FillStageRouteCombo builds one stage's route list.
 * Each case starts from Fresh defaults, where no provider is eligible, makes chosen providers
 * eligible and compares the whole record through ExpectRecord. In every automatic case the
 * candidates rank Tavenrix, LM Studio, Kimi, OpenCode, with Codex listed as policy-excluded.
 */
#include "providers/stage_resolution.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "boards/board_state.h"
#include "platform/environment.h"
#include "providers/eligible_provider.h"
#include "support/temp_dir.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/settings_file.h"

namespace mardotel::providers {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

constexpr int kCodex = ws::kProviderCodex;
constexpr int kKimi = ws::kProviderKimi;
constexpr int kOpenCode = ws::kProviderOpenCode;
constexpr int kLmStudio = ws::kProviderLmStudio;
constexpr int kTavenrix = ws::kProviderTavenrix;
constexpr int kOpenAi = ws::kProviderOpenAi;

// Default settings in a fresh program folder, where no provider is eligible:
// the agents have no executable and the endpoints were never probed.
class StageResolution : public ::testing::Test {
protected:
    void SetUp() override {
        workspace::ResetRunContext();
        // The key is taken out of the environment so the OpenAI transcribe case fails for lack of
        // a key whatever the machine has set. TearDown puts it back only if there was one.
        savedKey_ = platform::GetEnvVar("OPENAI_API_KEY");
        platform::UnsetEnvVar("OPENAI_API_KEY");
        Fresh();
    }
    void TearDown() override {
        if (savedKey_) platform::SetEnvVar("OPENAI_API_KEY", *savedKey_);
        ws::InitAppSettings();
    }

    // Default settings with every workflow stage on the automatic order.
    static void Fresh() {
        // Sets each of the eight workflow stages to AUTO_LOCAL. TRANSCRIBE keeps its default,
        // which the cases below show requesting OPENAI.
        ws::InitAppSettings();
        for (const char* stage : {"DEFINITION", "ELABORATION", "EXPERTBOARD", "DISCUSSION", "EXECUTION", "REVIEW",
                                  "TESTING", "COMPLETION"})
            ws::SetStageRoute(stage, "AUTO_LOCAL");
    }

    static void MakeEligible(int index) { mardotel::testing::MakeProviderEligible(index, "agent-tool"); }
    // Makes each listed provider eligible; an empty list leaves every provider ineligible.
    static void MakeEligible(std::initializer_list<int> indexes) {
        for (int i : indexes) MakeEligible(i);
    }

    // dir_ is constructed before scope_, which takes its path.
    TempDir dir_;
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
    std::optional<std::string> savedKey_;
};

// One expected resolution. Index 0 means no provider was chosen, and the text fields mirror the
// RouteResolution members of the same meaning.
struct Expected {
    int index;
    const char* decision;
    const char* fallback;
    const char* failed;
    const char* eligible;
    const char* ineligible;
    const char* excluded;
    int usedFallback;
    const char* reason;
};

// Besides comparing each field, ExpectRecord checks the rules that tie them together. The reason
// out-parameter holds ResolutionReason only on failure and is empty otherwise. The resolved key
// and display name are the chosen provider's, or empty when index is 0.
void ExpectRecord(int index, const RouteResolution& r, const std::string& reason, const Expected& e) {
    EXPECT_EQ(index, e.index);
    EXPECT_EQ(r.RouteDecision, e.decision);
    EXPECT_EQ(r.RouteFallbackReason, e.fallback);
    EXPECT_EQ(r.RouteFailedReason, e.failed);
    EXPECT_EQ(r.EligibleCandidates, e.eligible);
    EXPECT_EQ(r.IneligibleCandidates, e.ineligible);
    EXPECT_EQ(r.PolicyExcludedCandidates, e.excluded);
    EXPECT_EQ(r.UsedFallback, e.usedFallback);
    EXPECT_EQ(r.ResolutionReason, e.reason);
    EXPECT_EQ(reason, e.index == 0 ? std::string(e.reason) : std::string());
    EXPECT_EQ(r.ResolvedProviderKey, e.index ? ws::GetProviderKey(e.index) : std::string());
    EXPECT_EQ(r.ResolvedProviderDisplay, e.index ? ws::GetProviderDisplayName(e.index) : std::string());
}

// The first eligible candidate in rank wins, and Codex is never taken, even when it is eligible
// and alone. With LM Studio and Kimi eligible, LM Studio wins with UsedFallback 1 and the fallback
// "TAVENRIX was configured but not eligible.". When only Kimi or OpenCode is eligible, the
// fallback reads "No eligible local endpoint provider was available.". With all five eligible,
// Tavenrix wins with no fallback and an empty ineligible list.
TEST_F(StageResolution, AutomaticOrderClassifiesEveryCandidateAndNeverTakesCodex) {
    struct Case {
        std::initializer_list<int> eligible;
        Expected expected;
    } cases[] = {
        {{kCodex, kKimi, kOpenCode, kLmStudio, kTavenrix},
         {kTavenrix, "AUTO_LOCAL", "", "", "Tavenrix, LM Studio, Kimi, OpenCode", "", "Codex", 0,
          "Auto (Local First) selected Tavenrix. PolicyExcluded=Codex."}},
        {{kLmStudio, kKimi},
         {kLmStudio, "AUTO_LOCAL", "TAVENRIX was configured but not eligible.", "", "LM Studio, Kimi",
          "Tavenrix, OpenCode", "Codex", 1,
          "Auto (Local First) selected LM Studio. FallbackReason=TAVENRIX was configured but not eligible.. "
          "Ineligible=Tavenrix, OpenCode. PolicyExcluded=Codex."}},
        {{kOpenCode},
         {kOpenCode, "AUTO_LOCAL", "No eligible local endpoint provider was available.", "", "OpenCode",
          "Tavenrix, LM Studio, Kimi", "Codex", 1,
          "Auto (Local First) selected OpenCode. FallbackReason=No eligible local endpoint provider was "
          "available.. Ineligible=Tavenrix, LM Studio, Kimi. PolicyExcluded=Codex."}},
        {{kCodex},
         {0, "AUTO_LOCAL", "", "NO_ELIGIBLE_PROVIDER", "", "Tavenrix, LM Studio, Kimi, OpenCode", "Codex", 0,
          "Auto (Local First) found no eligible live provider for EXECUTION. Ineligible=Tavenrix, LM Studio, "
          "Kimi, OpenCode. PolicyExcluded=Codex."}},
    };
    for (const Case& c : cases) {
        Fresh();
        MakeEligible(c.eligible);
        RouteResolution r;
        // BoardRef and reason start as "left over" to show that resolution overwrites both; with
        // no board ref given, BoardRef ends empty.
        r.BoardRef = "left over";
        std::string reason = "left over";
        SCOPED_TRACE(c.expected.reason);
        // " execution " is trimmed and upper-cased, so the record stores EXECUTION.
        const int index = ResolveStageProvider(" execution ", "", r, reason);
        ExpectRecord(index, r, reason, c.expected);
        EXPECT_EQ(r.StageKey, "EXECUTION");
        EXPECT_EQ(r.BoardRef, "");
        EXPECT_EQ(r.RequestedRouteKey, "AUTO_LOCAL");
        EXPECT_EQ(r.RequestedRouteDisplay, "Auto (Local First)");
        EXPECT_EQ(r.UsedAutoLocal, 1);
        EXPECT_EQ(r.UsedBoardDefault, 0);
    }
}

// Route names match in any case, and an explicit route is final: Codex routed for REVIEW fails
// with PROVIDER_INELIGIBLE while Kimi and Tavenrix are eligible, with no fallback. A named Codex
// is taken when eligible, because the exclusion applies only to the automatic order. OPENAI and
// unknown names become AUTO_LOCAL for workflow stages, and the lower-case transcribe stage with an
// empty route requests OPENAI.
TEST_F(StageResolution, NamedRoutesAndTranscription) {
    struct Case {
        const char* stage;
        const char* route;
        std::initializer_list<int> eligible;
        const char* requested;
        Expected expected;
    } cases[] = {
        {"EXECUTION", "codex", {kCodex}, "CODEX",
         {kCodex, "EXPLICIT_OVERRIDE", "", "", "", "", "", 0, "Explicit stage route selected."}},
        {"REVIEW", "CODEX", {kKimi, kTavenrix}, "CODEX",
         {0, "EXPLICIT_OVERRIDE", "", "PROVIDER_INELIGIBLE", "", "Codex", "", 0,
          "Codex is not workflow-eligible for REVIEW."}},
        // OPENAI only transcribes: as a workflow route it means the automatic order.
        {"TESTING", "OPENAI", {kKimi}, "AUTO_LOCAL",
         {kKimi, "AUTO_LOCAL", "No eligible local endpoint provider was available.", "", "Kimi",
          "Tavenrix, LM Studio, OpenCode", "Codex", 1,
          "Auto (Local First) selected Kimi. FallbackReason=No eligible local endpoint provider was available.. "
          "Ineligible=Tavenrix, LM Studio, OpenCode. PolicyExcluded=Codex."}},
        // A route that names no provider is the automatic order too.
        {"DEFINITION", "NOBODY", {kTavenrix}, "AUTO_LOCAL",
         {kTavenrix, "AUTO_LOCAL", "", "", "Tavenrix", "LM Studio, Kimi, OpenCode", "Codex", 0,
          "Auto (Local First) selected Tavenrix. Ineligible=LM Studio, Kimi, OpenCode. PolicyExcluded=Codex."}},
        // The transcribe provider's own validation decides, with its own words.
        {"transcribe", "", {}, "OPENAI",
         {0, "EXPLICIT_OVERRIDE", "", "PROVIDER_INELIGIBLE", "", "", "", 0,
          "API key is required for this endpoint-backed provider."}},
    };
    for (const Case& c : cases) {
        Fresh();
        MakeEligible(c.eligible);
        ws::SetStageRoute(c.stage, c.route);
        RouteResolution r;
        std::string reason;
        SCOPED_TRACE(std::string(c.stage) + " " + c.route);
        ExpectRecord(ResolveStageProvider(c.stage, "", r, reason), r, reason, c.expected);
        EXPECT_EQ(r.RequestedRouteKey, c.requested);
    }

    // With a key set, TRANSCRIBE resolves to OpenAI and empties the reason. With CanTranscribe
    // cleared, the same call returns 0 and says the provider is not a transcribe provider.
    Fresh();
    ws::FindProviderRecord(kOpenAi)->ApiKey = "sk-test";
    std::string reason;
    EXPECT_EQ(ResolveStageProviderIndex("TRANSCRIBE", "", reason), kOpenAi);
    EXPECT_EQ(reason, "");

    ws::FindProviderRecord(kOpenAi)->CanTranscribe = 0;
    EXPECT_EQ(ResolveStageProviderIndex("TRANSCRIBE", "", reason), 0);
    EXPECT_EQ(reason, "OpenAI Whisper / Transcribe is not a transcribe provider.");
}

// Under BOARD_DEFAULT, the active board's PreferredDiscussionProvider decides when boardRef is
// CURRENT or empty. A named preference is final like an explicit route, so an ineligible Codex
// fails. An AUTO_LOCAL preference runs the automatic order with UsedAutoLocal 1 and prefixes its
// sentence. With boardRef NONE the board's CODEX is ignored, and LM Studio is chosen as the
// explicit provider.
TEST_F(StageResolution, BoardDefaultFollowsTheBoardsPreferredProvider) {
    struct Case {
        const char* preferred;
        const char* boardRef;
        std::initializer_list<int> eligible;
        int usedAutoLocal;
        Expected expected;
    } cases[] = {
        {"CODEX", "CURRENT", {kCodex}, 0,
         {kCodex, "BOARD_DEFAULT", "", "", "", "", "", 0, "Board default resolved to explicit provider Codex."}},
        {"codex", "", {kKimi}, 0,
         {0, "BOARD_DEFAULT", "", "PROVIDER_INELIGIBLE", "", "Codex", "", 0,
          "Codex is not workflow-eligible for DISCUSSION."}},
        {"AUTO_LOCAL", "CURRENT", {kKimi}, 1,
         {kKimi, "BOARD_DEFAULT", "No eligible local endpoint provider was available.", "", "Kimi",
          "Tavenrix, LM Studio, OpenCode", "Codex", 1,
          "Board default resolved to Auto (Local First). Auto (Local First) selected Kimi. FallbackReason=No "
          "eligible local endpoint provider was available.. Ineligible=Tavenrix, LM Studio, OpenCode. "
          "PolicyExcluded=Codex."}},
        // The lists stay in the record but the sentence names none of them.
        {"AUTO_LOCAL", "CURRENT", {kCodex}, 1,
         {0, "BOARD_DEFAULT", "", "NO_ELIGIBLE_PROVIDER", "", "Tavenrix, LM Studio, Kimi, OpenCode", "Codex", 0,
          "Board default resolved to Auto (Local First), but no eligible provider is available."}},
        // No board: the built-in preference.
        {"CODEX", "NONE", {kLmStudio}, 0,
         {kLmStudio, "BOARD_DEFAULT", "", "", "", "", "", 0,
          "Board default resolved to explicit provider LM Studio."}},
    };
    for (const Case& c : cases) {
        Fresh();
        MakeEligible(c.eligible);
        ws::SetStageRoute("DISCUSSION", "BOARD_DEFAULT");
        // The active board is shared state, so each case starts from a default ActiveBoard, and
        // the test leaves a default one behind at the end.
        boards::GetActiveBoardSettings() = boards::ActiveBoard{};
        boards::GetActiveBoardSettings().PreferredDiscussionProvider = c.preferred;
        RouteResolution r;
        std::string reason;
        SCOPED_TRACE(c.expected.reason);
        ExpectRecord(ResolveStageProvider("DISCUSSION", c.boardRef, r, reason), r, reason, c.expected);
        EXPECT_EQ(r.RequestedRouteKey, "BOARD_DEFAULT");
        EXPECT_EQ(r.RequestedRouteDisplay, "Use Board Default");
        EXPECT_EQ(r.UsedBoardDefault, 1);
        EXPECT_EQ(r.UsedAutoLocal, c.usedAutoLocal);
    }
    boards::GetActiveBoardSettings() = boards::ActiveBoard{};
}

// "Discussion" and "  PRESET:P000001 " are normalized to DISCUSSION and PRESET:P000001. The block
// puts one Key=value on each CRLF line, with no break after the last; flags are 0 or 1 there but
// yes or no in the log. The summary gives route display, arrow, provider, then the bracketed
// decision and fallback, then the reason in parentheses. An empty failed reason has no bracket.
TEST_F(StageResolution, BlockSummaryAndLogLineOfOneResolution) {
    MakeEligible({kLmStudio, kKimi});
    RouteResolution r;
    std::string reason;
    ASSERT_EQ(ResolveStageProvider("Discussion", "  PRESET:P000001 ", r, reason), kLmStudio);

    EXPECT_EQ(FormatRouteResolutionCfg(r),
              "[RouteResolution]\r\n"
              "StageKey=DISCUSSION\r\n"
              "BoardRef=PRESET:P000001\r\n"
              "RequestedRouteKey=AUTO_LOCAL\r\n"
              "RequestedRouteDisplay=Auto (Local First)\r\n"
              "ResolvedProviderKey=LMSTUDIO\r\n"
              "ResolvedProviderDisplay=LM Studio\r\n"
              "RouteDecision=AUTO_LOCAL\r\n"
              "RouteFallbackReason=TAVENRIX was configured but not eligible.\r\n"
              "RouteFailedReason=\r\n"
              "EligibleCandidates=LM Studio, Kimi\r\n"
              "IneligibleCandidates=Tavenrix, OpenCode\r\n"
              "PolicyExcludedCandidates=Codex\r\n"
              "UsedBoardDefault=0\r\n"
              "UsedAutoLocal=1\r\n"
              "UsedFallback=1\r\n"
              "ResolutionReason=Auto (Local First) selected LM Studio. FallbackReason=TAVENRIX was configured but "
              "not eligible.. Ineligible=Tavenrix, OpenCode. PolicyExcluded=Codex.");
    const std::string summary =
        "Auto (Local First) -> LM Studio [decision=AUTO_LOCAL] [fallback=TAVENRIX was configured but not "
        "eligible.] (Auto (Local First) selected LM Studio. FallbackReason=TAVENRIX was configured but not "
        "eligible.. Ineligible=Tavenrix, OpenCode. PolicyExcluded=Codex.)";
    EXPECT_EQ(FormatRouteResolutionSummary(r), summary);

    LogStageResolution(r);
    const std::string log = ReadRaw(ws::GetAppLogPath());
    ASSERT_GT(log.size(), 22u);
    // The comparison starts after the first 19 characters, so whatever the log writes ahead of the
    // " | Stage resolution" part is not checked.
    EXPECT_EQ(log.substr(19),
              " | Stage resolution | stage=DISCUSSION | requested=AUTO_LOCAL | RouteSelected=LMSTUDIO | "
              "RouteDecision=AUTO_LOCAL | RouteFallbackReason=TAVENRIX was configured but not eligible. | "
              "RouteFailedReason= | boardRef=PRESET:P000001 | boardDefault=no | autoLocal=yes | fallback=yes | "
              "reason=Auto (Local First) selected LM Studio. FallbackReason=TAVENRIX was configured but not "
              "eligible.. Ineligible=Tavenrix, OpenCode. PolicyExcluded=Codex.\r\n");

    // Describing resolves the same way but writes no log line.
    EXPECT_EQ(DescribeStageRoute("Discussion", "DISCUSSION", ""), "Discussion: " + summary);
    EXPECT_EQ(DescribeStageRoute("  ", "DISCUSSION", ""), summary);
    EXPECT_EQ(ReadRaw(ws::GetAppLogPath()), log);
}

TEST_F(StageResolution, TextsOfAFailedResolutionStayOnTheirLines) {
    // A failure record renders like a success; line breaks in a reason never
    // start a new block line or log line.
    RouteResolution r;
    std::string reason;
    // Under Fresh defaults nothing is eligible, so REVIEW resolves to 0 and leaves a failed reason
    // to render.
    ASSERT_EQ(ResolveStageProvider("REVIEW", "", r, reason), 0);
    // The fallback is edited after resolution to show what each renderer does. The block turns the
    // CRLF into a space and the bar into a slash. The summary keeps the raw text. The log line
    // turns the break into a space but keeps the bar.
    r.RouteFallbackReason = "two\r\nlines | here";
    const std::string block = FormatRouteResolutionCfg(r);
    EXPECT_NE(block.find("\r\nRouteFallbackReason=two lines / here\r\nRouteFailedReason=NO_ELIGIBLE_PROVIDER\r\n"),
              std::string::npos)
        << block;
    EXPECT_EQ(FormatRouteResolutionSummary(r),
              "Auto (Local First) [decision=AUTO_LOCAL] [fallback=two\r\nlines | here] [failed=NO_ELIGIBLE_PROVIDER] "
              "(Auto (Local First) found no eligible live provider for REVIEW. Ineligible=Tavenrix, LM Studio, Kimi, "
              "OpenCode. PolicyExcluded=Codex.)");

    r.ResolutionReason = "first\nsecond\rthird";
    LogStageResolution(r);
    const std::string log = ReadRaw(ws::GetAppLogPath());
    EXPECT_NE(log.find("| RouteFallbackReason=two lines | here | RouteFailedReason=NO_ELIGIBLE_PROVIDER |"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("| reason=first second third\r\n"), std::string::npos) << log;
    // The only newline is the final one, so the whole record stays one log line;
    // "first\nsecond\rthird" becomes "first second third".
    EXPECT_EQ(log.find('\n'), log.size() - 1);

    // The unresolved description names the configured route as stored.
    ws::SetStageRoute("EXECUTION", "kimi");
    // The stored "kimi" is shown by its display name Kimi, followed by the reason after
    // "unresolved:" in parentheses.
    EXPECT_EQ(DescribeStageRoute("Execution", "EXECUTION", ""),
              "Execution: Kimi (unresolved: Kimi is not workflow-eligible for EXECUTION.)");
    ws::SetStageRoute("EXECUTION", "auto_local");
    EXPECT_EQ(DescribeStageRoute("", "EXECUTION", ""),
              "Auto (Local First) (unresolved: Auto (Local First) found no eligible live provider for EXECUTION. "
              "Ineligible=Tavenrix, LM Studio, Kimi, OpenCode. PolicyExcluded=Codex.)");
}

// Stage names match in any case. The list starts with Auto (Local First), adds Use Board Default
// only for DISCUSSION, then the eligible providers, here Codex and Tavenrix. A route not in the
// list, such as BOARD_DEFAULT for EXECUTION or the ineligible KIMI, selects item 0. TRANSCRIBE
// lists providers with CanTranscribe set, eligible or not, and an empty route selects the OpenAI
// entry.
TEST_F(StageResolution, RouteChoicesPerStage) {
    MakeEligible({kCodex, kTavenrix});
    ws::FindProviderRecord(kLmStudio)->CanTranscribe = 1;
    struct Case {
        const char* stage;
        const char* route;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {"discussion", "BOARD_DEFAULT", {"Auto (Local First)", "Use Board Default", "Codex", "Tavenrix"}, 1},
        {"DISCUSSION", "tavenrix", {"Auto (Local First)", "Use Board Default", "Codex", "Tavenrix"}, 3},
        {"EXECUTION", "BOARD_DEFAULT", {"Auto (Local First)", "Codex", "Tavenrix"}, 0},
        {"EXECUTION", "KIMI", {"Auto (Local First)", "Codex", "Tavenrix"}, 0},
        {"TRANSCRIBE", "LMSTUDIO", {"LM Studio", "OpenAI Whisper / Transcribe"}, 0},
        {"TRANSCRIBE", "", {"LM Studio", "OpenAI Whisper / Transcribe"}, 1},
    };
    for (const Case& c : cases) {
        const StageRouteChoices choices = FillStageRouteCombo(c.stage, c.route);
        EXPECT_EQ(choices.items, c.items) << c.stage << " " << c.route;
        EXPECT_EQ(choices.selected, c.selected) << c.stage << " " << c.route;
    }
    // With CanTranscribe cleared on indexes 1 to 6, the TRANSCRIBE list is empty and the selection
    // is -1.
    for (int i = 1; i <= 6; ++i) ws::FindProviderRecord(i)->CanTranscribe = 0;
    const StageRouteChoices none = FillStageRouteCombo("TRANSCRIBE", "");
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.selected, -1);
}

}  // namespace
}  // namespace mardotel::providers
