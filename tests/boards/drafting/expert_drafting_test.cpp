/*
 * Tests expert drafting: the text helpers that flatten descriptions into single lines, first
 * sentences and role keys, the context and prompt text sent to a model, field merging between
 * experts, and the two model-backed calls DraftExpertFromDescription and SharpenExpertDraft. The
 * fixture makes LM Studio the only eligible provider and points it at a local OpenAI-style double.
 * Each POST to the double is answered with whatever reply_ holds at call time, so each test sets
 * reply_ before drafting and reads its prompts back from the recorded POST bodies. When the reply
 * lacks fields, is blank or never arrives, drafting fills the expert from text derived from the
 * description.
 */
#include "boards/drafting/expert_drafting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "providers/eligible_provider.h"
#include "support/environment_scope.h"
#include "support/openai_double.h"
#include "support/temp_dir.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/settings_file.h"

namespace mardotel::boards {
namespace {

namespace ws = mardotel::workspace;
using mardotel::testing::DoubleReply;
using mardotel::testing::HttpRequestRecord;
using mardotel::testing::JsonQuote;
using mardotel::testing::LastMessageContent;
using mardotel::testing::OpenAiDouble;
using mardotel::testing::TempDir;

// Provider record number used both to make LM Studio eligible and to point its URL at the double.
constexpr int kLmStudio = ws::kProviderLmStudio;

TEST(ExpertDraftText, LinesSentencesAndRoleKeys) {
    struct Case {
        std::string text;
        int maximum;
        std::string single, sentence, role;
    };
    // Each case gives the input, a length limit where 0 means none, then the expected single line,
    // first sentence and role key. NormalizeSingleLine drops CR and LF outright, so
    // "first\r\nsecond" gives "firstsecond", while ExtractFirstSentence turns the break into a
    // space. A sentence ends at '.' or '?' but not at '!', so "Check UX! Use short labels." stays
    // whole. The role key ignores the limit and falls back to CUSTOM_EXPERT for "--" and "".
    const std::vector<Case> cases = {
        {"first\r\nsecond", 0, "firstsecond", "first second", "FIRSTSECOND"},
        {"Check UX! Use short labels. Thanks?", 0, "Check UX! Use short labels. Thanks?",
         "Check UX! Use short labels.", "CHECK_UX_USE_SHORT_LABELS_THAN"},
        {"Why? Because! Yes", 0, "Why? Because! Yes", "Why?", "WHY_BECAUSE_YES"},
        {"  tabs\tand   runs  ", 0, "tabs and runs", "tabs and runs", "TABS_AND_RUNS"},
        {"--", 0, "--", "--", "CUSTOM_EXPERT"},
        {"ml/ops expert", 0, "ml/ops expert", "ml/ops expert", "ML_OPS_EXPERT"},
        {"abcdefghij. klm", 4, "abcd", "abcd", "ABCDEFGHIJ_KLM"},
        {"", 0, "", "", "CUSTOM_EXPERT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NormalizeSingleLine(c.text, c.maximum), c.single);
        EXPECT_EQ(ExtractFirstSentence(c.text, c.maximum), c.sentence);
        // The role key is cut to 32 characters before runs of underscores are merged: "Check UX!
        // Use short labels. Thanks?" maps to CHECK_UX__USE_SHORT_LABELS__THAN at 32 characters,
        // which then collapses to the expected 30-character key.
        EXPECT_EQ(DeriveBoardRoleKey(c.text), c.role);
    }
    // With nothing to merge the cap shows directly: 40 x's give 32 X's.
    EXPECT_EQ(DeriveBoardRoleKey(std::string(40, 'x')), std::string(32, 'X'));
    EXPECT_TRUE(IsBlankText("   "));
    EXPECT_FALSE(IsBlankText(" \r\n "));  // trimming takes blanks only
}

TEST(ExpertDraftText, PromptAndSharpenContext) {
    Expert e;
    e.Name = " Ada ";
    e.Domain = "Security";
    e.BoardRole = "SEC";
    e.ShortSummary = "Checks input.";
    e.DefinitionText = "  You check.  ";
    // Name and DefinitionText are trimmed, each line ends in CRLF, and the definition sits in a
    // <<DefinitionText ... >> block with no CRLF after the closing marker.
    const std::string context = FormatExpertSharpenContext(e);
    EXPECT_EQ(context,
              "Name=Ada\r\nDomain=Security\r\nBoardRole=SEC\r\nShortSummary=Checks input.\r\n<<DefinitionText\r\n"
              "You check.\r\n>>");

    // The project goal stays empty because no project is open here. The context section comes
    // between the goal and the description, and the reply format lists the key fields and then one
    // block per long text, ending with DefinitionText.
    const std::string prompt = BuildExpertDraftPrompt("be strict", context);
    EXPECT_NE(prompt.find("\r\nCurrent project goal: \r\n\r\nExisting expert context:\r\n" + context +
                          "\r\n\r\nDescription:\r\nbe strict\r\n\r\nReturn exactly this format:\r\nName=\r\nDomain=\r\n"
                          "BoardRole=\r\nShortSummary=\r\n<<PurposeText\r\n...\r\n>>\r\n"),
              std::string::npos)
        << prompt;
    const std::string end = "\r\n>>\r\n<<DefinitionText\r\n...\r\n>>";
    EXPECT_EQ(prompt.substr(prompt.size() - end.size()), end);
    // A blank context drops the whole existing-context section.
    EXPECT_EQ(BuildExpertDraftPrompt("x", " ").find("Existing expert context"), std::string::npos);
}

// ApplyExpertFields copies text fields from source to target: with true it fills only fields that
// are blank in the target, and with false it overwrites them.
TEST(ExpertDraftText, ApplyFieldsBothWays) {
    Expert target, source;
    target.Name = "Kept";
    target.ExpertID = "E000001";
    target.Domain = "";
    target.ShortSummary = "old summary";
    source.Name = "New";
    source.Domain = "Data";
    source.ShortSummary = "  ";
    source.ExpertID = "E999999";
    source.OriginType = "seed";
    source.Archived = 1;

    Expert blanksOnly = target;
    ApplyExpertFields(blanksOnly, source, true);
    EXPECT_EQ(blanksOnly.Name.str(), "Kept");
    EXPECT_EQ(blanksOnly.Domain.str(), "Data");
    EXPECT_EQ(blanksOnly.ShortSummary.str(), "old summary");

    Expert overwrite = target;
    ApplyExpertFields(overwrite, source, false);
    EXPECT_EQ(overwrite.Name.str(), "New");
    EXPECT_EQ(overwrite.Domain.str(), "Data");
    EXPECT_EQ(overwrite.ShortSummary.str(), "old summary");  // a blank source never clears
    // Identity and state fields are copied in neither mode: ExpertID, OriginType and Archived keep
    // the target's values.
    EXPECT_EQ(overwrite.ExpertID.str(), "E000001");
    EXPECT_EQ(overwrite.OriginType.str(), "");
    EXPECT_EQ(overwrite.Archived, 0);
}

// Default settings in a temporary program folder; LM Studio, the only
// eligible provider, answers the board-design stage from a loopback double.
class ExpertDrafting : public ::testing::Test {
protected:
    // Settings are reset first so that the eligibility set here is the only one; the provider URL
    // is then pointed at the double under /v1.
    void SetUp() override {
        ws::InitAppSettings();
        mardotel::testing::MakeProviderEligible(kLmStudio, "");
        ws::FindProviderRecord(kLmStudio)->PathOrUrl = server_.Url("/v1");
    }
    // Resetting again keeps the double's loopback URL out of later tests.
    void TearDown() override { ws::InitAppSettings(); }

    // Only POST bodies are model calls; other requests, answered by OpenAiDouble::Standard, are
    // ignored. Each prompt is the content of the last message in the body.
    std::vector<std::string> Prompts() const {
        std::vector<std::string> prompts;
        for (const auto& r : server_.Requests())
            if (r.method == "POST") prompts.push_back(LastMessageContent(r.body));
        return prompts;
    }

    TempDir dir_;
    mardotel::testing::ProgramFolderScope scope_{dir_.path()};
    mardotel::testing::EnvironmentScope environment_{"OPENAI_API_KEY"};
    std::string reply_;
    // Declared after reply_, so it is built after the string its handler reads and destroyed
    // before it. Each POST gets one choice that finishes with stop and whose content is reply_,
    // quoted as JSON.
    OpenAiDouble server_{[this](const HttpRequestRecord& r) {
        if (r.method != "POST") return OpenAiDouble::Standard(r);
        return DoubleReply{200, "{\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":" +
                                    JsonQuote(reply_) + "},\"finish_reason\":\"stop\"}]}"};
    }};
};

TEST_F(ExpertDrafting, BlankDescriptionMakesNoCall) {
    Expert e;
    e.Name = "left over";
    std::string message;
    EXPECT_FALSE(DraftExpertFromDescription("  ", e, message));
    EXPECT_EQ(message, "There is no expert description to draft from.");
    // Even when drafting is refused the output expert is reset, so the left-over name is gone.
    EXPECT_EQ(e.Name.str(), "");
    // No request at all shows that the blank check comes before any provider call.
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(ExpertDrafting, NoProviderForTheStage) {
    // Resetting the settings undoes SetUp's eligibility and leaves no provider for the stage. Both
    // calls then fail with a message and send nothing.
    ws::InitAppSettings();
    Expert e;
    std::string message;
    EXPECT_FALSE(DraftExpertFromDescription("a reviewer", e, message));
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(SharpenExpertDraft(Expert{}, "", e, message));
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(ExpertDrafting, StructuredReplyFillsTheDraftAndFallbacksTheRest) {
    // The reply has a chatter line, two key fields and one block; every other field must come from
    // fallbacks.
    reply_ = "Here you go.\r\nName=Data Steward\r\nDomain=Data quality\r\n<<StrengthsText\r\nSpots bad rows.\r\n>>\r\n";
    Expert e;
    std::string message;
    ASSERT_TRUE(DraftExpertFromDescription("  Guards the data. Always.  ", e, message));
    EXPECT_EQ(message, "Expert draft generated.");
    EXPECT_EQ(e.Name.str(), "Data Steward");
    EXPECT_EQ(e.Domain.str(), "Data quality");
    EXPECT_EQ(e.StrengthsText.str(), "Spots bad rows.");
    // Missing fields fall back to values derived from the trimmed description: its role key, its
    // first sentence as the summary, and fixed-form purpose and definition texts that quote the
    // description along with the reply's domain, role and summary.
    EXPECT_EQ(e.BoardRole.str(), "GUARDS_THE_DATA_ALWAYS");
    EXPECT_EQ(e.ShortSummary.str(), "Guards the data.");
    EXPECT_EQ(e.PurposeText.str(),
              "Represent the following user-described perspective in the board:\r\nGuards the data. Always.");
    EXPECT_EQ(e.DefinitionText.str(),
              "You are a Mardotel expert defined from the following spoken or typed description:\r\n"
              "Guards the data. Always.\r\n\r\nFocus area: Data quality\r\nBoard role: GUARDS_THE_DATA_ALWAYS\r\n"
              "Working summary: Guards the data.");
    // OutputStyleText takes a fixed default when the reply leaves it out.
    EXPECT_EQ(e.OutputStyleText.str(), "Short findings, concrete risks, and clear next actions.");
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The prompt carries the trimmed description.
    EXPECT_NE(prompts[0].find("\r\nDescription:\r\nGuards the data. Always.\r\n"), std::string::npos) << prompts[0];
}

TEST_F(ExpertDrafting, UnreachableProviderStillGivesADraft) {
    // Port 1 on loopback refuses connections, so the model call fails.
    ws::FindProviderRecord(kLmStudio)->PathOrUrl = "http://127.0.0.1:1/v1";
    Expert e;
    std::string message;
    ASSERT_TRUE(DraftExpertFromDescription("A security reviewer who checks input validation. Very strict.", e,
                                           message));
    // The call still succeeds, but with a message saying the draft came only from the description.
    EXPECT_EQ(message, "Expert draft generated from the transcribed description.");
    // Without a reply the name is the fixed Custom Expert and the domain is the whole description.
    EXPECT_EQ(e.Name.str(), "Custom Expert");
    EXPECT_EQ(e.Domain.str(), "A security reviewer who checks input validation. Very strict.");
    EXPECT_EQ(e.ShortSummary.str(), "A security reviewer who checks input validation.");
    // The role key stops at the 32-character cap, inside "INPUT".
    EXPECT_EQ(e.BoardRole.str(), "A_SECURITY_REVIEWER_WHO_CHECKS_I");
}

TEST_F(ExpertDrafting, SharpeningSendsTheExistingExpert) {
    Expert existing;
    existing.Name = "Ada";
    existing.DefinitionText = "You review.";
    reply_ = "Name=Ada Sharp\r\n<<DefinitionText\r\nYou review harder.\r\n>>";
    Expert e;
    std::string message;
    // Sharpening writes its result into e and leaves existing untouched.
    ASSERT_TRUE(SharpenExpertDraft(existing, " stricter ", e, message));
    EXPECT_EQ(message, "Expert definition sharpened.");
    EXPECT_EQ(existing.Name.str(), "Ada");
    EXPECT_EQ(e.Name.str(), "Ada Sharp");
    EXPECT_EQ(e.DefinitionText.str(), "You review harder.");
    // The description is used as given, blanks and all.
    EXPECT_EQ(e.PurposeText.str(), "Represent the following user-described perspective in the board:\r\n stricter ");
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The prompt holds the existing expert as context, followed by the untrimmed description.
    EXPECT_NE(prompts[0].find("Existing expert context:\r\nName=Ada\r\n"), std::string::npos) << prompts[0];
    EXPECT_NE(prompts[0].find("<<DefinitionText\r\nYou review.\r\n>>\r\n\r\nDescription:\r\n stricter \r\n"),
              std::string::npos);

    reply_ = "";  // a blank reply is no error when sharpening either
    ASSERT_TRUE(SharpenExpertDraft(existing, "", e, message));
    EXPECT_EQ(message, "Expert definition sharpened.");
    // With no reply and an empty description, the domain falls back to fixed text.
    EXPECT_EQ(e.Domain.str(), "User-defined expert description");
}

}  // namespace
}  // namespace mardotel::boards
