/*
 * Checks how run limits are derived from the application settings and from the per-run overrides
 * returned by Overrides(): stage timeouts, the autopilot cycle timeout, endpoint token caps,
 * worker counts per stage and per provider, and the parallel worker count built from them. Each
 * test edits fields of GetAppSettings() and of the overrides in place and relies on the
 * SettingsTest fixture to reset both between tests. The clamp helpers are tested alone so the
 * ranges seen elsewhere can be traced to them: timeouts 30 to 7200 seconds, tokens at most 512000,
 * workers 1 to 4.
 */
#include "workspace/run_limits.h"

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "workspace/app_settings.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"

namespace mardotel::workspace::settings_test {
namespace {

// The settings as a fresh program starts from them, with no run overrides.
using RunLimitsTest = SettingsTest;

TEST_F(RunLimitsTest, StageTimeoutsWithRunOverrides) {
    AppSettings& s = GetAppSettings();
    // Distinct values per field, so each expected number shows which field a stage took.
    s.TimeoutProviderDefaultSeconds = 100;
    s.TimeoutProviderBoardSeconds = 200;
    s.TimeoutProviderExecutionSeconds = 400;
    s.TimeoutAutopilotCycleSeconds = 500;
    struct Row {
        int provider, execution, autopilot;
        const char* stage;
        int expected;
    };
    // Without overrides EXECUTION takes the execution setting, the testing, review, discussion and
    // expert-board stages the board setting, and anything else, a blank stage included, the
    // default. The provider override replaces the setting for each stage tried with it; the
    // execution override beats it for EXECUTION only and leaves DEFINITION at 100.
    const Row rows[] = {
        {0, 0, 0, "EXECUTION", 400},   {0, 0, 0, " testing ", 200},  {0, 0, 0, "REVIEW", 200},
        {0, 0, 0, "DISCUSSION", 200},  {0, 0, 0, "EXPERTBOARD", 200}, {0, 0, 0, "COMPLETION", 100},
        {0, 0, 0, "DEFINITION", 100},  {0, 0, 0, "", 100},           {60, 0, 0, "EXECUTION", 60},
        {60, 90, 0, "EXECUTION", 90},  {0, 90, 0, "EXECUTION", 90},  {60, 90, 0, "TESTING", 60},
        {60, 90, 0, "BATCHREVIEW", 60}, {0, 90, 0, "DEFINITION", 100},
    };
    for (const Row& row : rows) {
        workspace::Overrides().ProviderTimeoutSeconds = row.provider;
        workspace::Overrides().ExecutionTimeoutSeconds = row.execution;
        EXPECT_EQ(GetStageTimeoutSeconds(row.stage), row.expected)
            << row.stage << " provider=" << row.provider << " execution=" << row.execution;
    }
    // The millisecond form is the seconds times 1000: 100 s gives 100000.
    EXPECT_EQ(GetStageTimeoutMs("DEFINITION"), 100000);

    EXPECT_EQ(GetAutopilotCycleTimeout(), 500);
    workspace::Overrides().AutopilotCycleTimeoutSeconds = 45;
    EXPECT_EQ(GetAutopilotCycleTimeout(), 45);

    // Values held out of range are clamped on the way out.
    workspace::Overrides() = {};
    // A 0 execution setting yields 1800 rather than 0, and 99999 for the board is cut to the 7200
    // ceiling.
    s.TimeoutProviderExecutionSeconds = 0;
    s.TimeoutProviderBoardSeconds = 99999;
    EXPECT_EQ(GetStageTimeoutSeconds("EXECUTION"), 1800);
    EXPECT_EQ(GetStageTimeoutSeconds("REVIEW"), 7200);
}

TEST_F(RunLimitsTest, EndpointTokenLimits) {
    AppSettings& s = GetAppSettings();
    // Untouched settings give 8192 for LM Studio and 4096 for Tavenrix and for index 1.
    EXPECT_EQ(GetEndpointMaxTokens(4), 8192);
    EXPECT_EQ(GetEndpointMaxTokens(5), 4096);
    EXPECT_EQ(GetEndpointMaxTokens(1), 4096);
    s.EndpointLmStudioMaxTokens = -1;
    s.EndpointTavenrixMaxTokens = -1;
    s.EndpointOpenAiMaxTokens = 600000;
    // A negative setting is not treated alike: LM Studio's -1 gives 0 while Tavenrix's gives 4096;
    // OpenAI's 600000 is cut to 512000.
    EXPECT_EQ(GetEndpointMaxTokens(4), 0);
    EXPECT_EQ(GetEndpointMaxTokens(5), 4096);
    EXPECT_EQ(GetEndpointMaxTokens(6), 512000);
}

TEST_F(RunLimitsTest, Clamps) {
    // A value of 0 or below gives way to the fallback, and the result is forced into 30 to 7200:
    // fallback 10 becomes 30, fallback 9000 becomes 7200, and a value of 29 is raised to 30.
    EXPECT_EQ(ClampTimeoutSeconds(0, 10), 30);
    EXPECT_EQ(ClampTimeoutSeconds(-1, 9000), 7200);
    EXPECT_EQ(ClampTimeoutSeconds(29, 300), 30);
    // A negative count takes the fallback, here 0; 512000 is kept whole.
    EXPECT_EQ(ClampMaxTokens(-7, 0), 0);
    EXPECT_EQ(ClampMaxTokens(512000, 0), 512000);
    // Worker counts follow the same pattern within 1 to 4: 0 with fallback 0 becomes 1, -3 takes
    // fallback 9 and is cut to 4, and a positive 3 ignores the fallback.
    EXPECT_EQ(ClampWorkerCount(0, 0), 1);
    EXPECT_EQ(ClampWorkerCount(-3, 9), 4);
    EXPECT_EQ(ClampWorkerCount(3, 1), 3);
}

TEST_F(RunLimitsTest, KeyValueListNumbers) {
    // Entries split on ';' and on CR LF or a lone LF; keys match ignoring case and underscores,
    // values may carry blanks, and '2.5' gives 2 as LeadingNumber rounds it.
    EXPECT_EQ(ReadKeyValueListNumber("BATCHFILTER=3;review= 2 ", "batch_filter"), 3);
    EXPECT_EQ(ReadKeyValueListNumber("BATCHFILTER=3;review= 2 ", "Review"), 2);
    EXPECT_EQ(ReadKeyValueListNumber("a=1\r\nb=2.5\nc=7", "B"), 2);
    // Empty entries and ones without '=' are skipped, and the first of two matching keys wins; a
    // missing key or an empty list gives 0.
    EXPECT_EQ(ReadKeyValueListNumber(";;noequals;KIMI=4;KIMI=1", "kimi"), 4);
    EXPECT_EQ(ReadKeyValueListNumber("KIMI=4", "CODEX"), 0);
    EXPECT_EQ(ReadKeyValueListNumber("", ""), 0);
}

TEST_F(RunLimitsTest, WorkerLimitsWithRunOverrides) {
    AppSettings& s = GetAppSettings();
    workspace::CliRuntimeOverrides& o = workspace::Overrides();
    // Stage names match ignoring case, hyphens and underscores; untouched settings give 4 for the
    // batch filter and 2 for batch run and validation, while CAPABILITY_PROBE follows
    // ParallelDefaultMaxWorkers.
    EXPECT_EQ(GetStageMaxWorkers("Batch-Filter"), 4);
    EXPECT_EQ(GetStageMaxWorkers("BATCH_RUN"), 2);
    EXPECT_EQ(GetStageMaxWorkers("validation"), 2);
    s.ParallelDefaultMaxWorkers = 3;
    EXPECT_EQ(GetStageMaxWorkers("CAPABILITY_PROBE"), 3);
    // The override list uses the key=value form per stage; an entry of 9 is still cut to the
    // ceiling of 4.
    o.StageWorkers = "batch_filter=1;EXECUTION=0";
    EXPECT_EQ(GetStageMaxWorkers("BATCHFILTER"), 1);
    EXPECT_EQ(GetStageMaxWorkers("EXECUTION"), 1);  // 0 falls back to the setting
    o.StageWorkers = "EXECUTION=9";
    EXPECT_EQ(GetStageMaxWorkers("EXECUTION"), 4);

    // Provider names match loosely too: 'lm studio' finds LM Studio's limit of 4, and OPENAI
    // starts at 1.
    EXPECT_EQ(GetProviderMaxWorkers("lm studio"), 4);
    EXPECT_EQ(GetProviderMaxWorkers("OPENAI"), 1);
    s.ParallelKimiMaxWorkers = 3;
    EXPECT_EQ(GetProviderMaxWorkers("kimi"), 3);
    // Each provider named in the override list takes its number over the setting.
    o.ProviderWorkers = "KIMI=2;OPENAI=4";
    EXPECT_EQ(GetProviderMaxWorkers("KIMI"), 2);
    EXPECT_EQ(GetProviderMaxWorkers("OPENAI"), 4);
}

TEST_F(RunLimitsTest, ParallelWorkerComputation) {
    AppSettings& s = GetAppSettings();
    workspace::CliRuntimeOverrides& o = workspace::Overrides();
    s.ParallelDefaultMaxWorkers = 4;
    s.ParallelStageBatchFilter = 4;
    s.ParallelLmStudioMaxWorkers = 4;
    EXPECT_TRUE(IsParallelModeOn());
    // The requested count is capped by the stage and provider limits, 4 here, and a request of 0
    // takes the full cap; Tavenrix and EXECUTION each hold the result to 1.
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 2), 2);
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 0), 4);
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 9), 4);
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "TAVENRIX", 9), 1);
    EXPECT_EQ(ComputeParallelWorkers("EXECUTION", "LMSTUDIO", 9), 1);
    // A ParallelWorkers override of 3 caps the result, and dropping ParallelDefaultMaxWorkers to 1
    // leaves it at 3 while the batch-filter stage setting stays 4.
    o.ParallelWorkers = 3;
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 9), 3);
    s.ParallelDefaultMaxWorkers = 1;
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 9), 3);
    // The mode is read trimmed and in any case; 'off' forces one worker, and AGGRESSIVE counts as
    // on.
    o.ParallelMode = " off ";
    EXPECT_FALSE(IsParallelModeOn());
    EXPECT_EQ(ComputeParallelWorkers("BATCHFILTER", "LMSTUDIO", 9), 1);
    o.ParallelMode = "AGGRESSIVE";
    EXPECT_TRUE(IsParallelModeOn());
}

}  // namespace
}  // namespace mardotel::workspace::settings_test
