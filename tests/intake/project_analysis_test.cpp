/*
 * Tests the agent project analysis that runs after the local scan. The fixture scans a two-file
 * Python demo folder, points the LMSTUDIO provider at an in-process chat-completions double and
 * routes the Definition stage to it. Each test sets the double's reply with Answer, calls
 * RunAgentProjectAnalysis, and then compares the written .cfg and .md state files and the active
 * project record against texts rebuilt by Blocks, Markdown, DefaultGoal and DefaultSubGoals. Full
 * answers, partial answers, failures, an agent time-out and an unresolved route are each traced to
 * either the answer's values or scan-derived fallbacks, and ResolveLanguageLabel is checked on its
 * own.
 */
#include "intake/project_analysis.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "adoption_fixture.h"
#include "intake/local_scan.h"
#include "platform/environment.h"
#include "providers/eligible_provider.h"
#include "support/current_folder_scope.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/app_settings.h"
#include "workspace/settings_file.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"

namespace mardotel::intake {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::DoubleReply;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// The gaps the scan records for the demo folder; the same text appears in the missing block,
// inside the default goal and at the end of the last default subgoal.
constexpr const char kMissing[] = "tests or verification artifacts; .gitignore hygiene; clear build entrypoint";
// The scan's current-state summary, kept pipe-separated in the record; a completed analysis
// instead flattens each " | " to " / ".
constexpr const char kSummary[] =
    "Demo tool | Python | Python project | No clear build system detected | 2 files scanned";
// The stage defaults expected when the answer gives no SuggestedStageDefaults block: one Key=value
// per stage, joined by CR LF, with no trailing break.
constexpr const char kDefaultRoutes[] =
    "Definition=LM Studio\r\nElaboration=LM Studio\r\nExpertBoard=LM Studio\r\nDiscussion=LM Studio\r\n"
    "Execution=LM Studio\r\nTesting=LM Studio\r\nReview=LM Studio\r\nCompletion=LM Studio\r\n"
    "Transcribe=OpenAI Whisper / Transcribe";

// The fixed part of the prompt, up to and with "Local scan result:" and its line break.
const std::string kPromptHead =
    "You are analyzing an existing software project for Mardotel adoption.\r\n"
    "Do not execute anything. Analyze only.\r\n"
    "The real project root is: {folder}\r\n"
    "Mardotel will store orchestration data in a sidecar folder and continue the existing project.\r\n"
    "Rules:\r\n"
    "- Separate what is directly observed from what is only inferred.\r\n"
    "- Be conservative. If an important detail is unknown, say so instead of guessing.\r\n"
    "- Preserve existing working behavior by default; do not assume a rewrite is desirable.\r\n"
    "- Suggested subgoals must be actionable and ordered.\r\n"
    "- Suggested stage defaults must only use valid Mardotel route values.\r\n"
    "- DetectedTargetLanguage must be a short canonical label such as PowerBASIC, Python, TypeScript, JavaScript, "
    "C#, C++, Rust, Go, Java, PHP, or Unknown.\r\n"
    "- Valid values for Definition, Elaboration, Execution, Testing, and Completion are Auto (Local First) or "
    "explicit provider names.\r\n"
    "- Valid values for ExpertBoard, Discussion, and Review are Auto (Local First), Use Board Default, or explicit "
    "provider names.\r\n"
    "- Transcribe must be OPENAI unless there is a very specific reason to recommend something else.\r\n"
    "\r\n"
    "Return ONLY this format:\r\n"
    "DetectedTargetLanguage=...\r\nDetectedProjectType=...\r\nDetectedBuildSystem=...\r\n"
    "<<ProjectPurpose\r\n...\r\n>>\r\n<<CurrentState\r\n...\r\n>>\r\n<<LikelyMissingPieces\r\n...\r\n>>\r\n"
    "<<SuggestedGoal\r\n...\r\n>>\r\n<<SuggestedSubGoals\r\n- ...\r\n>>\r\n<<SuggestedBoardType\r\n...\r\n>>\r\n"
    "<<SuggestedStageDefaults\r\nDefinition=...\r\nElaboration=...\r\nExpertBoard=...\r\nDiscussion=...\r\n"
    "Execution=...\r\nTesting=...\r\nReview=...\r\nCompletion=...\r\nTranscribe=...\r\n>>\r\n"
    "\r\n"
    "Local scan result:\r\n";

// Each search resumes after the inserted text, so a replacement that itself contains from is not
// scanned again; Replace("a{x}b", "{x}", "{x}") returns "a{x}b" after one pass.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Wraps content as the assistant message of a single-choice chat-completion response; the content
// goes through JsonQuote before being placed in the JSON.
std::string ChatBody(const std::string& content) {
    return "{\"id\":\"chatcmpl-a\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
           "\"assistant\",\"content\":" +
           mardotel::testing::JsonQuote(content) + "},\"finish_reason\":\"stop\"}]}";
}

// The seven blocks of an analysis file or answer, in file order, CR LF lines.
std::string Blocks(const std::string& purpose, const std::string& state, const std::string& missing,
                   const std::string& goal, const std::string& subGoals, const std::string& board,
                   const std::string& routes) {
    // Each value sits between its "<<Name" line and a ">>" line; the last ">>" has no CR LF after
    // it, so callers such as FallbackCfg append their own.
    return "<<ProjectPurpose\r\n" + purpose + "\r\n>>\r\n<<CurrentState\r\n" + state +
           "\r\n>>\r\n<<LikelyMissingPieces\r\n" + missing + "\r\n>>\r\n<<SuggestedGoal\r\n" + goal +
           "\r\n>>\r\n<<SuggestedSubGoals\r\n" + subGoals + "\r\n>>\r\n<<SuggestedBoardType\r\n" + board +
           "\r\n>>\r\n<<SuggestedStageDefaults\r\n" + routes + "\r\n>>";
}

std::string Markdown(const std::string& source, const std::string& purpose, const std::string& state,
                     const std::string& missing, const std::string& goal, const std::string& subGoals,
                     const std::string& board, const std::string& routes) {
    // source is the line under the title (the resolved provider or a fallback note); sections are
    // separated by blank lines and the text ends right after routes.
    return "# Agent Project Analysis\r\n\r\n" + source + "\r\n\r\n## Purpose\r\n" + purpose +
           "\r\n\r\n## Current State\r\n" + state + "\r\n\r\n## Likely Missing Pieces\r\n" + missing +
           "\r\n\r\n## Suggested Goal\r\n" + goal + "\r\n\r\n## Suggested SubGoals\r\n" + subGoals +
           "\r\n\r\n## Suggested Board Type\r\n" + board + "\r\n\r\n## Suggested Stage Defaults\r\n" + routes;
}

// The defaults for the scanned demo project (Python, no build system).
std::string DefaultGoal(const std::string& language, const std::string& build, const std::string& purpose,
                        const std::string& gaps) {
    // Expected goal when the answer has no SuggestedGoal block; "proj" is the last segment of the
    // fixture folder, and language and build are passed as the analysis resolved them, so in the
    // key-lines-only case the build reads npm.
    return "Adopt and continue the existing project \"proj\".\r\n\r\nDetected language: " + language +
           "\r\nDetected build context: " + build + "\r\n\r\nProject purpose:\r\n" + purpose +
           "\r\n\r\nHighest-priority likely gaps:\r\n" + gaps +
           "\r\n\r\nMardotel should first understand the current state, preserve what already works, and then "
           "continue the project with clear subgoals and evidence-driven review.";
}
// The third line ends with gaps itself, so with kMissing the gap list stays on that one line with
// no CR LF after it.
std::string DefaultSubGoals(const std::string& gaps) {
    return "- Baseline the existing project structure and current behavior of proj.\r\n"
           "- Repair or document the build and verification path.\r\n"
           "- Close the most important missing pieces first: " +
           gaps;
}
// Board type expected for the Python demo whenever the answer has no SuggestedBoardType block.
constexpr const char kPythonBoard[] =
    "Python architecture, implementation, test-validation, and packaging/runtime board";

class ProjectAnalysis : public testing::AdoptionTest {
protected:
    // Order matters: settings are reset, the demo files are written, the folder is adopted and
    // scanned, and the scan file is read so Expected can embed it byte for byte; only then is the
    // provider pointed at the double, made eligible and set as the Definition route.
    void SetUp() override {
        AdoptionTest::SetUp();
        ws::InitAppSettings();
        folder_ = tmp / "work/proj";
        // main.py and README.md are the two files counted in kSummary's "2 files scanned".
        WriteRaw(folder_ + "/main.py", "print()\n");
        // The heading text "Demo tool" reappears as the project purpose and as the start of the
        // scan summary.
        WriteRaw(folder_ + "/README.md", "# Demo tool\r\nIt does things.\r\n");
        Adopting(folder_);
        std::string message;
        // Without a scan the analysis refuses to run, so a failed scan stops SetUp here.
        ASSERT_TRUE(RunLocalProjectScan(folder_, message)) << message;
        scan_ = ReadRaw(StateFile(folder_, "01_Local_Project_Scan.cfg"));

        ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
        // The "/v1" base makes requests land on the double's chat/completions target, which
        // Prompts filters on.
        lm.PathOrUrl = server_.Url("/v1");
        lm.ModelName = "double-model";
        mardotel::testing::MakeProviderEligible(ws::kProviderLmStudio, "");
        ws::SetStageRoute(ws::GetStageKeyDefinition(), "LMSTUDIO");
    }
    // Settings are reset again so the provider and route changes made here or in a test do not
    // carry into later tests.
    void TearDown() override {
        ws::InitAppSettings();
        AdoptionTest::TearDown();
    }

    // The double's handler reads reply_ under the same mutex, so a reply swapped between runs is
    // seen whole.
    void Answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = {status, body};
    }
    // Only chat/completions requests count, and from each one only the last message's content is
    // kept, which is the prompt the analysis built.
    std::vector<std::string> Prompts() const {
        std::vector<std::string> prompts;
        for (const HttpRequestRecord& r : server_.Requests())
            if (r.target.find("/chat/completions") != std::string::npos)
                prompts.push_back(mardotel::testing::LastMessageContent(r.body));
        return prompts;
    }
    // The two state files analysis writes; Cfg and Md reread them on each call, so every test sees
    // the latest run.
    std::string Cfg() const { return ReadRaw(StateFile(folder_, "02_Agent_Project_Analysis.cfg")); }
    std::string Md() const { return ReadRaw(StateFile(folder_, "02_Agent_Project_Analysis.md")); }
    // Rebuilds the full prompt: the head with the folder filled in, the raw scan file, a blank
    // line, the README section, a blank line and the project name, with no user-goal section.
    std::string Expected(const std::string& readme) const {
        return Replace(kPromptHead, "{folder}", folder_) + scan_ + "\r\n\r\n" + readme + "\r\n\r\nProject name: proj";
    }
    // The files the fallback writes for the demo project, up to FallbackReason's value.
    std::string FallbackCfg(const std::string& provider) const {
        // The fallback takes language, type, build system and all seven blocks from the scan; the
        // reason follows "FallbackReason=" and is checked by each test separately.
        return "[AgentProjectAnalysis]\r\nUsedProvider=" + provider +
               "\r\nDetectedTargetLanguage=Python\r\nDetectedProjectType=Python project\r\n"
               "DetectedBuildSystem=No clear build system detected\r\n" +
               Blocks("Demo tool", kSummary, kMissing,
                      DefaultGoal("Python", "No clear build system detected", "Demo tool", kMissing),
                      DefaultSubGoals(kMissing), kPythonBoard, kDefaultRoutes) +
               "\r\nFallbackReason=";
    }
    // The same scan-derived blocks as FallbackCfg, under the fallback source line instead of
    // "Resolved provider: ...".
    std::string FallbackMd() const {
        return Markdown("Fallback generated from the deterministic local scan.", "Demo tool", kSummary, kMissing,
                        DefaultGoal("Python", "No clear build system detected", "Demo tool", kMissing),
                        DefaultSubGoals(kMissing), kPythonBoard, kDefaultRoutes);
    }
    // Checks that the four scanned record fields still hold the scan's values, after a fallback or
    // after a write that failed.
    void ExpectRecordAsScanned() const {
        const ws::ProjectRecord& r = ws::ActiveProject();
        EXPECT_EQ(r.TargetLanguage.str(), "Python");
        EXPECT_EQ(r.DetectedProjectType.str(), "Python project");
        EXPECT_EQ(r.AnalysisSummary.str(), kSummary);
        EXPECT_EQ(r.MissingSummary.str(), kMissing);
    }

    // The adopted demo folder; scan_ holds the scan file's raw bytes.
    std::string folder_;
    std::string scan_;
    // Guards reply_, which the test thread writes and the double's handler reads.
    std::mutex mutex_;
    DoubleReply reply_;
    // Declared after mutex_ and reply_, so both exist before the server can call this handler and
    // outlive it when members are destroyed in reverse order.
    mardotel::testing::OpenAiDouble server_{[this](const HttpRequestRecord&) {
        std::lock_guard<std::mutex> lock(mutex_);
        return reply_;
    }};
    // Coding-agent run folders go below the current folder.
    mardotel::testing::CurrentFolderScope current_{tmp / "current"};
    // Names every variable the agent test sets with SetEnvVar.
    mardotel::testing::EnvironmentScope environment_{"CODEX_CLI", "CODEX_PATH", "FAKE_AGENT_EXIT",
                                                     "FAKE_AGENT_STDOUT", "FAKE_AGENT_RECORD",
                                                     "FAKE_AGENT_LAST_MESSAGE"};
};

// The answer starts with stray prose and uses LF-only lines; the stored texts come back with CR
// LF, and "golang 1.22" is stored as Go.
TEST_F(ProjectAnalysis, AFullAnswerIsTakenAsGiven) {
    const std::string answer =
        "Here it is.\nDetectedTargetLanguage=golang 1.22\nDetectedProjectType=CLI tool\n"
        "DetectedBuildSystem=go build\n<<ProjectPurpose\nA demo.\n>>\n<<CurrentState\nWorks.\nMostly.\n>>\n"
        "<<LikelyMissingPieces\nTests | docs\n>>\n<<SuggestedGoal\nFinish it.\n>>\n<<SuggestedSubGoals\n- One\n"
        "- Two\n>>\n<<SuggestedBoardType\nGo board\n>>\n<<SuggestedStageDefaults\nDefinition=Codex\n"
        "Review=Use Board Default\nExecution=Use Board Default\n>>\n";
    Answer(200, ChatBody(answer));
    std::string message;
    ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
    EXPECT_EQ(message, "Agent project analysis completed.");

    const std::vector<std::string> prompts = Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The excerpt drops the README's trailing CR LF: the file ends "things.\r\n", the prompt ends
    // "things.".
    EXPECT_EQ(prompts[0], Expected("README excerpt:\r\n# Demo tool\r\nIt does things."));
    // No user goal was passed, so the prompt has no user-goal section.
    EXPECT_EQ(prompts[0].find("User goal"), std::string::npos);

    // The answer named Definition, Review and Execution. The prompt allows Use Board Default only
    // for ExpertBoard, Discussion and Review, so Review keeps it while Execution becomes Auto
    // (Local First); the stages the answer left out take the defaults.
    const std::string routes =
        "Definition=Codex\r\nElaboration=LM Studio\r\nExpertBoard=LM Studio\r\nDiscussion=LM Studio\r\n"
        "Execution=Auto (Local First)\r\nTesting=LM Studio\r\nReview=Use Board Default\r\nCompletion=LM Studio\r\n"
        "Transcribe=OpenAI Whisper / Transcribe";
    // UsedProvider is the route's key, and each block keeps the model's text, with its line breaks
    // turned into CR LF.
    EXPECT_EQ(Cfg(), "[AgentProjectAnalysis]\r\nUsedProvider=LMSTUDIO\r\nDetectedTargetLanguage=Go\r\n"
                     "DetectedProjectType=CLI tool\r\nDetectedBuildSystem=go build\r\n" +
                         Blocks("A demo.", "Works.\r\nMostly.", "Tests | docs", "Finish it.", "- One\r\n- Two",
                                "Go board", routes));
    EXPECT_EQ(Md(), Markdown("Resolved provider: LMSTUDIO", "A demo.", "Works.\r\nMostly.", "Tests | docs",
                             "Finish it.", "- One\r\n- Two", "Go board", routes));
    const ws::ProjectRecord& r = ws::ActiveProject();
    EXPECT_EQ(r.TargetLanguage.str(), "Go");
    EXPECT_EQ(r.DetectedProjectType.str(), "CLI tool");
    EXPECT_EQ(r.DetectedBuildSystem.str(), "go build");
    // A multi-line CurrentState is joined with spaces for the record: "Works.\r\nMostly." becomes
    // "Works. Mostly.".
    EXPECT_EQ(r.AnalysisSummary.str(), "Works. Mostly.");
    // Pipes are replaced in the record's summary: "Tests | docs" becomes "Tests / docs".
    EXPECT_EQ(r.MissingSummary.str(), "Tests / docs");
}

// Answers that fill no block leave every block, and any key the answer omits, to the scan's
// values; a key line the answer does give can still replace a scan value.
TEST_F(ProjectAnalysis, KeyLinesOnlyOrProseFillTheBlocksFromTheScan) {
    struct Case {
        const char* what;
        const char* answer;
        const char* language;
        const char* build;
    };
    const Case cases[] = {
        {"key lines only", "DetectedTargetLanguage=Node.js\r\nDetectedBuildSystem=npm", "Python", "npm"},
        {"prose", "This looks like a small Python script to me.", "Python", "No clear build system detected"},
        {"a language no rule knows", "DetectedTargetLanguage=Zig", "Python", "No clear build system detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Each case rescans first so the record fields changed by the previous case start from the
        // scan's values again.
        ASSERT_TRUE(RunLocalProjectScan(folder_, message));  // the record as scanned
        Answer(200, ChatBody(c.answer));
        ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
        EXPECT_EQ(message, "Agent project analysis completed.");
        const std::string goal = DefaultGoal(c.language, c.build, "Demo tool", kMissing);
        EXPECT_EQ(Cfg(), "[AgentProjectAnalysis]\r\nUsedProvider=LMSTUDIO\r\nDetectedTargetLanguage=" +
                             std::string(c.language) + "\r\nDetectedProjectType=Python project\r\nDetectedBuildSystem=" +
                             c.build + "\r\n" +
                             Blocks("Demo tool", kSummary, kMissing, goal, DefaultSubGoals(kMissing), kPythonBoard,
                                    kDefaultRoutes));
        EXPECT_EQ(Md(), Markdown("Resolved provider: LMSTUDIO", "Demo tool", kSummary, kMissing, goal,
                                 DefaultSubGoals(kMissing), kPythonBoard, kDefaultRoutes));
        EXPECT_EQ(ws::ActiveProject().DetectedBuildSystem.str(), c.build);
        // The current state, flattened into the record.
        EXPECT_EQ(ws::ActiveProject().AnalysisSummary.str(),
                  "Demo tool / Python / Python project / No clear build system detected / 2 files scanned");
    }
}

// Three failures, one fallback: each case must give the fallback message, scan-derived files and a
// one-line reason, and must leave the record and its stamp unchanged.
TEST_F(ProjectAnalysis, FailuresFallBackToTheScan) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string reasonPrefix;
    };
    const Case cases[] = {
        {"no text", 200, ChatBody(""), "Endpoint provider returned no text."},
        {"nothing but white space", 200, ChatBody(" \r\n\t \n"),
         "Agent analysis provider returned no usable response."},
        {"status 500", 500, "{\"error\":{\"message\":\"model crashed\"}}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.status, c.body);
        // Set so that the end of the case can show a fallback leaves AnalysisStamp unchanged.
        ws::ActiveProject().AnalysisStamp = "before";
        std::string message;
        ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
        EXPECT_EQ(message, "Agent analysis fallback created from the local scan.");
        const std::string cfg = Cfg();
        const std::string head = FallbackCfg("LMSTUDIO");
        // The prefix must match exactly; whatever follows it is the fallback reason.
        ASSERT_EQ(cfg.substr(0, head.size()), head);
        const std::string reason = cfg.substr(head.size());
        EXPECT_FALSE(reason.empty());
        // The reason must stay on one line so the cfg remains made of key=value lines.
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
        if (!c.reasonPrefix.empty()) {
            EXPECT_EQ(reason, c.reasonPrefix);
        }
        EXPECT_EQ(Md(), FallbackMd());
        ExpectRecordAsScanned();
        EXPECT_EQ(ws::ActiveProject().AnalysisStamp.str(), "before");
    }
}

// A coding agent on DEFINITION runs in the adopted folder; its time-out
// falls back with the stage call's text.
TEST_F(ProjectAnalysis, AnAgentThatTimesOut) {
    // CODEX_CLI and the eligible Codex provider both point at the fake agent, and the Definition
    // route moves to it; with this exit status the stage call reports a time-out.
    platform::SetEnvVar("CODEX_CLI", MARDOTEL_FAKE_AGENT);
    mardotel::testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
    ws::SetStageRoute(ws::GetStageKeyDefinition(), "CODEX");
    // The fake agent writes its working directory to this file, which shows the run happened in
    // the adopted folder.
    const std::string record = tmp / "agent-record.txt";
    platform::SetEnvVar("FAKE_AGENT_RECORD", record);
    platform::SetEnvVar("FAKE_AGENT_EXIT", "124");
    std::string message;
    ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
    EXPECT_NE(ReadRaw(record).find("cwd=" + folder_ + "\n"), std::string::npos) << ReadRaw(record);
    // The reason is the stage call's own text, with its fields joined by " \p " so it stays on one
    // line.
    EXPECT_EQ(Cfg(), FallbackCfg("CODEX") +
                         "PROVIDER_TIMEOUT \\p ProviderUsed=CODEX \\p Stage=DEFINITION \\p TimeoutSeconds=300 \\p "
                         "TimeoutReason=Provider call timed out.");
    ExpectRecordAsScanned();
}

// With every provider disabled, no request is sent and the cfg names LOCAL_FALLBACK as the
// provider.
TEST_F(ProjectAnalysis, NothingResolvedIsALocalFallback) {
    for (ws::ProviderRecord& r : ws::GetAppSettings().Providers) r.Enabled = 0;
    std::string message;
    ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
    EXPECT_EQ(message, "Agent analysis fallback created from the local scan.");
    EXPECT_TRUE(Prompts().empty());
    const std::string cfg = Cfg();
    // Only the prefix is compared because a reason follows it.
    EXPECT_EQ(cfg.substr(0, FallbackCfg("LOCAL_FALLBACK").size()), FallbackCfg("LOCAL_FALLBACK"));
    EXPECT_EQ(Md(), FallbackMd());
}

TEST_F(ProjectAnalysis, TheReadmeExcerptAndTheUserGoal) {
    // 7000 characters of two bytes each, and a byte that is no UTF-8.
    std::string readme = "\xff ";
    // The README is the byte 0xFF, a space and 7000 two-byte characters; the excerpt keeps 2 +
    // 5998 = 6000 characters without splitting a two-byte sequence.
    for (int i = 0; i < 7000; ++i) readme += "\xc3\xa9";
    WriteRaw(folder_ + "/README.md", readme);
    std::string cut = "\xff ";
    for (int i = 0; i < 5998; ++i) cut += "\xc3\xa9";
    // The prompt built directly still carries the raw 0xFF byte; only the text sent to the model
    // replaces it.
    EXPECT_EQ(BuildProjectAnalysisPrompt(folder_, scan_),
              Expected("README excerpt:\r\n" + cut));
    // The goal is trimmed of outer spaces but keeps its inner CR LF, and its section goes just
    // before the project name.
    EXPECT_EQ(BuildProjectAnalysisPrompt(folder_, scan_, "  ship\r\nit  "),
              Replace(Expected("README excerpt:\r\n" + cut), "\r\n\r\nProject name: ",
                      "\r\n\r\nUser goal / quick-start prompt:\r\nship\r\nit\r\n\r\nProject name: "));

    // What the model gets: the byte that is no UTF-8 as U+FFFD.
    Answer(200, ChatBody("DetectedTargetLanguage=Python"));
    std::string message;
    ASSERT_TRUE(RunAgentProjectAnalysis(folder_, message)) << message;
    ASSERT_EQ(Prompts().size(), 1u);
    // EF BF BD is the UTF-8 encoding of U+FFFD, followed by the space and the first kept
    // character.
    EXPECT_NE(Prompts()[0].find("README excerpt:\r\n\xef\xbf\xbd \xc3\xa9"), std::string::npos);

    // A README of white space only, or an empty one, gives "none detected.", and a goal of spaces
    // adds no goal section.
    for (const std::string& blank : {std::string("  \r\n "), std::string()}) {
        WriteRaw(folder_ + "/README.md", blank);
        EXPECT_EQ(BuildProjectAnalysisPrompt(folder_, scan_), Expected("README excerpt: none detected."));
    }
    EXPECT_EQ(BuildProjectAnalysisPrompt(folder_, scan_, "   "), Expected("README excerpt: none detected."));
}

TEST_F(ProjectAnalysis, NoScanOrNoWayToWrite) {
    // A second folder is adopted but never scanned, so the analysis refuses before sending any
    // request or writing any file.
    const std::string other = tmp / "other";
    WriteRaw(other + "/a.py", "");
    Adopting(other);
    std::string message;
    EXPECT_FALSE(RunAgentProjectAnalysis(other, message));
    EXPECT_EQ(message, "Run the local scan first.");
    EXPECT_TRUE(Prompts().empty());
    EXPECT_FALSE(mardotel::testing::RawExists(StateFile(other, "02_Agent_Project_Analysis.cfg")));

    // Both ways end at a file that cannot be written, the record untouched.
    Adopting(folder_);
    const std::string cfg = StateFile(folder_, "02_Agent_Project_Analysis.cfg");
    // A file inside the cfg's path makes that path a folder, so the cfg itself cannot be written.
    WriteRaw(cfg + "/keep", "x");
    // A usable answer goes the analysis way; the status-500 answer below goes the fallback way,
    // and both report the same write failure.
    Answer(200, ChatBody("DetectedTargetLanguage=Rust"));
    EXPECT_FALSE(RunAgentProjectAnalysis(folder_, message));
    EXPECT_EQ(message, "Could not write " + cfg + ".");
    ExpectRecordAsScanned();
    Answer(500, "{}");
    EXPECT_FALSE(RunAgentProjectAnalysis(folder_, message));
    EXPECT_EQ(message, "Could not write " + cfg + ".");
}

// Matching ignores case and surrounding spaces and finds known names inside longer labels. Bare
// "node" maps to JavaScript, while "Node.js", "Google Go" and "Unknown" fall back when a fallback
// is given. An unrecognised label returns the fallback as written (".NET" gives "C/C++", not
// "C++"), or the reported text itself when the fallback is empty ("Zig").
TEST(ResolveLanguageLabel, Rules) {
    struct Case {
        const char* reported;
        const char* fallback;
        const char* label;
    };
    const Case cases[] = {
        {"powerbasic 10", "", "PowerBASIC"}, {" Python3 ", "", "Python"},  {"TypeScript", "", "TypeScript"},
        {"javascript (node)", "", "JavaScript"}, {"node", "Python", "JavaScript"},
        {"Node.js", "Python", "Python"},     {"C#", "", "C#"},            {"csharp", "", "C#"},
        {"C/C++", "", "C++"},                {"cpp", "", "C++"},          {"Rust", "", "Rust"},
        {"go", "", "Go"},                    {"golang 1.22", "", "Go"},   {"Google Go", "Python", "Python"},
        {"Java", "", "Java"},                {"Kotlin/Java", "", "Java"}, {"php8", "", "PHP"},
        {"Unknown", "Python", "Python"},     {".NET", "C/C++", "C/C++"},  {"Zig", "", "Zig"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveLanguageLabel(c.reported, c.fallback), c.label) << c.reported;
}

}  // namespace
}  // namespace mardotel::intake
