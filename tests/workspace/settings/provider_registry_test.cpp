/*
 * Checks the provider, stage and route vocabularies of provider_registry.h: each lookup by index,
 * key or display name, the class names, the setting-key builder, the board-driven stage test and
 * the auto-local route rules. Indices 1 to 6 are the known providers. The rows for 0 and 7 pin
 * down that an index outside that range gives empty strings, class 0 and false for every flag.
 * Text lookups tolerate case and blanks, and a text that matches nothing gives 0 or an empty
 * string.
 */
#include "workspace/provider_registry.h"

#include <gtest/gtest.h>

namespace mardotel::workspace {
namespace {

TEST(ProviderRegistry, ProviderVocabulary) {
    // One row per index; the four flag columns are compared with the four Is...Provider checks in
    // the same order.
    struct Row {
        int index;
        const char* key;
        const char* display;
        int defaultClass;
        bool probeable, endpoint, modelEditable, workflowClass;
    };
    const Row rows[] = {
        {0, "", "", 0, false, false, false, false},
        {1, "CODEX", "Codex", 2, false, false, false, true},
        {2, "KIMI", "Kimi", 2, false, false, false, true},
        {3, "OPENCODE", "OpenCode", 2, false, false, false, true},
        {4, "LMSTUDIO", "LM Studio", 1, true, true, true, true},
        {5, "TAVENRIX", "Tavenrix", 1, true, true, false, true},
        {6, "OPENAI", "OpenAI Whisper / Transcribe", 3, false, true, true, false},
        {7, "", "", 0, false, false, false, false},
    };
    for (const Row& r : rows) {
        // Tags each failure with the row's index, since one loop runs every row.
        SCOPED_TRACE(r.index);
        EXPECT_EQ(GetProviderKey(r.index), r.key);
        EXPECT_EQ(GetProviderDisplayName(r.index), r.display);
        EXPECT_EQ(GetDefaultProviderClass(r.index), r.defaultClass);
        EXPECT_EQ(IsProbeableProvider(r.index), r.probeable);
        EXPECT_EQ(IsEndpointProvider(r.index), r.endpoint);
        EXPECT_EQ(IsModelEditableProvider(r.index), r.modelEditable);
        EXPECT_EQ(IsWorkflowClassProvider(r.index), r.workflowClass);
        // Only index 4 counts as LM Studio, so the expected value comes from the index instead of
        // a column.
        EXPECT_EQ(IsLmStudioProvider(r.index), r.index == 4);
        // The round trip from key and display name back to the index is checked only for the real
        // providers, because index 7's empty key would look up as 0.
        if (r.index >= 1 && r.index <= 6) {
            EXPECT_EQ(FindProviderByKey(r.key), r.index);
            EXPECT_EQ(FindProviderByDisplayName(r.display), r.index);
        }
    }
}

TEST(ProviderRegistry, ClassNames) {
    // The class-0 name also serves for any class number outside 0 to 3, as the 9 and -1 cases
    // show.
    EXPECT_EQ(GetProviderClassName(0), "Disabled For Workflow");
    EXPECT_EQ(GetProviderClassName(1), "Local Tool Agent");
    EXPECT_EQ(GetProviderClassName(2), "Cloud Agent");
    EXPECT_EQ(GetProviderClassName(3), "Transcribe Only");
    EXPECT_EQ(GetProviderClassName(9), "Disabled For Workflow");
    EXPECT_EQ(GetProviderClassName(-1), "Disabled For Workflow");
}

TEST(ProviderRegistry, LookupIsLoose) {
    // Key lookup ignores surrounding blanks, case, and an underscore or hyphen inside the key: '
    // lm_studio ' finds LMSTUDIO and 'open-code' finds OPENCODE. It is no partial match, so
    // 'whisper' finds nothing although OPENAI's display name holds it.
    EXPECT_EQ(FindProviderByKey(" lm_studio "), 4);
    EXPECT_EQ(FindProviderByKey("open-code"), 3);
    EXPECT_EQ(FindProviderByKey("whisper"), 0);
    EXPECT_EQ(FindProviderByKey(""), 0);
    // Display-name lookup ignores case and the space in 'LM Studio', but an extra word such as '
    // CLI' makes it miss.
    EXPECT_EQ(FindProviderByDisplayName("lmstudio"), 4);
    EXPECT_EQ(FindProviderByDisplayName("Codex CLI"), 0);
}

TEST(ProviderRegistry, SettingKeys) {
    // An unknown index leaves the middle part empty instead of failing.
    EXPECT_EQ(GetProviderSettingKey(2, "ApiKey"), "Provider.KIMI.ApiKey");
    EXPECT_EQ(GetProviderSettingKey(9, "ApiKey"), "Provider..ApiKey");
}

TEST(StageRegistry, StageKeys) {
    EXPECT_EQ(GetStageKeyDefinition(), "DEFINITION");
    EXPECT_EQ(GetStageKeyElaboration(), "ELABORATION");
    EXPECT_EQ(GetStageKeyExpertBoard(), "EXPERTBOARD");
    EXPECT_EQ(GetStageKeyDiscussion(), "DISCUSSION");
    EXPECT_EQ(GetStageKeyExecution(), "EXECUTION");
    EXPECT_EQ(GetStageKeyReview(), "REVIEW");
    EXPECT_EQ(GetStageKeyTesting(), "TESTING");
    EXPECT_EQ(GetStageKeyCompletion(), "COMPLETION");
    EXPECT_EQ(GetStageKeyTranscribe(), "TRANSCRIBE");
    // Matching trims and ignores case, but unlike provider keys an underscore is not dropped, so
    // 'EXPERT_BOARD' is not board-driven.
    for (const char* s : {"EXPERTBOARD", " discussion ", "Review"}) EXPECT_TRUE(IsBoardDrivenStage(s)) << s;
    for (const char* s : {"EXECUTION", "TESTING", "", "EXPERT_BOARD"}) EXPECT_FALSE(IsBoardDrivenStage(s)) << s;
}

TEST(RouteRegistry, KeysAndDisplays) {
    struct Row {
        const char* key;
        const char* display;
    };
    const Row rows[] = {
        {"AUTO_LOCAL", "Auto (Local First)"},
        {"BOARD_DEFAULT", "Use Board Default"},
        {"CODEX", "Codex"},
        {"LMSTUDIO", "LM Studio"},
        {"OPENAI", "OpenAI Whisper / Transcribe"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(RouteKeyToDisplay(r.key), r.display);
        EXPECT_EQ(RouteDisplayToKey(r.display), r.key);
    }
    // Known keys are found after trimming and regardless of case; an unknown key comes back
    // trimmed and upper-cased as its own display text.
    EXPECT_EQ(RouteKeyToDisplay(" auto_local "), "Auto (Local First)");
    EXPECT_EQ(RouteKeyToDisplay(" my route "), "MY ROUTE");
    // The reverse direction gives an empty key for unknown display text, yet still finds known
    // text in any case.
    EXPECT_EQ(RouteDisplayToKey("my route"), "");
    EXPECT_EQ(RouteDisplayToKey("auto (local first)"), "AUTO_LOCAL");
    EXPECT_EQ(GetAutoLocalRouteKey(), "AUTO_LOCAL");
    EXPECT_EQ(GetBoardDefaultRouteKey(), "BOARD_DEFAULT");
}

TEST(RouteRegistry, LocalFirstOrderExcludesCodexByPolicy) {
    // The candidates are joined by CR LF and still name CODEX last; keeping Codex out rests on
    // IsAutoLocalAllowedProvider, which rejects it even with blanks and lower case while accepting
    // each other key tried, OPENAI and the empty string included.
    EXPECT_EQ(GetAutoLocalCandidateOrder(), "TAVENRIX\r\nLMSTUDIO\r\nKIMI\r\nOPENCODE\r\nCODEX");
    EXPECT_FALSE(IsAutoLocalAllowedProvider("CODEX"));
    EXPECT_FALSE(IsAutoLocalAllowedProvider(" codex "));
    for (const char* k : {"TAVENRIX", "LMSTUDIO", "KIMI", "OPENCODE", "OPENAI", ""})
        EXPECT_TRUE(IsAutoLocalAllowedProvider(k)) << k;
}

TEST(RouteRegistry, AppendListItem) {
    // The item is trimmed before it is added, and items are joined by a comma and a space.
    std::string list = AppendListItem("", " KIMI ");
    EXPECT_EQ(list, "KIMI");
    list = AppendListItem(list, "LMSTUDIO");
    EXPECT_EQ(list, "KIMI, LMSTUDIO");
    // A blank item leaves the list unchanged; a list of blanks only gets no separator, but its
    // blanks stay in front of the item.
    EXPECT_EQ(AppendListItem(list, "   "), "KIMI, LMSTUDIO");
    EXPECT_EQ(AppendListItem("  ", "CODEX"), "  CODEX");
}

}  // namespace
}  // namespace mardotel::workspace
