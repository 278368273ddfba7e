/*
 * Tests loading and saving the application settings file: an [App] line, then key=value lines each
 * ended by CR LF, with 46 general settings followed by 20 fields for each of six providers in a
 * fixed order. A missing file is created with every default, while a file that is loaded is not
 * rewritten. On load, numbers are clamped or reset per key, stage routes are canonicalised and
 * provider records follow class rules. Saving writes owner-only files and corrects most values
 * again. The tests also cover the no-save switch, instance and named settings files, and injected
 * read and write faults.
 */
#include "workspace/app_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "cli/instance_prescan.h"
#include "settings_fixture.h"
#include "support/current_folder_scope.h"
#include "workspace/app_folders.h"
#include "workspace/provider_records.h"
#include "workspace/settings_file.h"
#include "workspace/text_file.h"

namespace mardotel::workspace::settings_test {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::WriteRaw;

// Provider keys in the order their blocks are written. This array counts from 0, like
// AppSettings::Providers, while Provider(n) counts from 1, so Provider(4) is the fourth key here.
const char* const kProviderKeys[] = {"CODEX", "KIMI", "OPENCODE", "LMSTUDIO", "TAVENRIX", "OPENAI"};
// The 20 fields written for each provider, in file order; ModelName is field 13, counting from 0.
const char* const kProviderFieldNames[] = {
    "Enabled",          "ProviderClass", "WorkflowEligible", "CapabilityProbeStatus", "HasFileRead",
    "HasFileWrite",     "HasCommandExec", "HasTestExec",     "CanTranscribe",         "PathOrUrl",
    "WorkingDir",       "OutputDir",     "ApiKey",           "ModelName",             "AutoDetected",
    "LastStatus",       "LastMessage",   "LastTestStamp",    "LastCapabilityProbeStamp",
    "LastCapabilityProbeMessage"};

// Keeps only the permission bits, such as 0600 for an owner-only file.
unsigned FileMode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Splits on CR LF only, so a bare LF stays inside its line. A final CR LF adds no empty line, so
// "[App]\r\n" gives exactly one line.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, p - start));
        start = p + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

class AppSettingsTest : public SettingsTest {
protected:
    // Writes a settings file of the given key lines and loads it.
    void LoadLines(const std::string& lines) {
        WriteRaw(ConfigPath(), "[App]\r\n" + lines);
        EXPECT_EQ(LoadAppConfig(), 1);
    }
    // Returns the whole "key=value" line found right after a CR LF, or "<missing>". Anchoring at a
    // line start keeps "Route.Review" from matching the tail of "Parallel.Stage.Review".
    std::string SavedLine(const std::string& key) {
        const std::string text = ReadRaw(ConfigPath());
        const size_t at = text.find("\r\n" + key + "=");
        if (at == std::string::npos) return "<missing>";
        const size_t end = text.find("\r\n", at + 2);
        return text.substr(at + 2, end - at - 2);
    }
};

// Every setting and provider field set away from its default, in file order;
// the values are already in the form the loader keeps, so a load and a save
// must give the same bytes back.
std::string FullSettingsFile() {
    // Builds 1 + 46 + 120 lines, the same count as the default file created on a first load.
    std::string t = "[App]\r\n";
    const char* const settings[] = {
        "ProjectsRoot=/data/projects",
        "ArtifactRoot=/data/artifacts",
        "Timeout.ProviderDefaultSeconds=301",
        "Timeout.ProviderBoardSeconds=901",
        "Timeout.ProviderExecutionSeconds=1801",
        "Endpoint.LMSTUDIO.MaxTokens=0",
        "Endpoint.TAVENRIX.MaxTokens=512000",
        "Endpoint.OPENAI.MaxTokens=1000",
        "Timeout.AutopilotCycleSeconds=7200",
        "Timeout.AcceptanceStepSeconds=30",
        "Timeout.BuildStepSeconds=600",
        "ToolBridge.Enabled=1",
        "ToolBridge.Provider=OTHER_MCP",
        "ToolBridge.McpUrl=http://127.0.0.1:6000/mcp",
        "ToolBridge.ApiKeyProvider=TAVENRIX",
        "ToolBridge.MaxToolPasses=3",
        "ToolBridge.MaxActionsPerPlan=12",
        "ToolBridge.CommandTimeoutSeconds=120",
        "ToolBridge.AllowWebTools=0",
        "ToolBridge.AllowCommandExec=0",
        "Parallel.DefaultMaxWorkers=2",
        "Parallel.LMSTUDIO.MaxWorkers=3",
        "Parallel.TAVENRIX.MaxWorkers=2",
        "Parallel.CODEX.MaxWorkers=3",
        "Parallel.KIMI.MaxWorkers=4",
        "Parallel.OPENCODE.MaxWorkers=2",
        "Parallel.Stage.BatchFilter=1",
        "Parallel.Stage.BatchTransform=3",
        "Parallel.Stage.BatchReview=2",
        "Parallel.Stage.ExpertBoard=1",
        "Parallel.Stage.Discussion=2",
        "Parallel.Stage.Execution=3",
        "Parallel.Stage.Testing=4",
        "Parallel.Stage.Review=3",
        "Parallel.Stage.Autopilot=2",
        "Parallel.Stage.Completion=4",
        "Limit.MaxReplyMegabytes=16",
        "Route.Definition=KIMI",
        "Route.Elaboration=AUTO_LOCAL",
        "Route.ExpertBoard=BOARD_DEFAULT",
        "Route.Discussion=CODEX",
        "Route.Execution=OPENCODE",
        "Route.Review=BOARD_DEFAULT",
        "Route.Testing=TAVENRIX",
        "Route.Completion=LMSTUDIO",
        "Route.Transcribe=OPENAI",
    };
    // Every line ends with CR LF, the last included, as save writes them.
    for (const char* line : settings) t += std::string(line) + "\r\n";
    // class, eligible, probe status, four capabilities, CanTranscribe
    const char* const states[6][8] = {
        {"2", "1", "Not Probed", "0", "0", "0", "0", "0"},
        {"1", "0", "Not Probed", "1", "0", "1", "0", "0"},  // a tool moved to class 1, not proven
        {"7", "5", "Odd Status", "2", "3", "4", "5", "9"},  // unknown numbers stay as read
        {"1", "1", "Probe Passed", "1", "1", "1", "1", "1"},
        {"2", "1", "Endpoint Passed", "0", "1", "0", "1", "0"},
        {"3", "0", "Not Applicable", "0", "0", "0", "0", "1"},
    };
    // Each provider's values already obey the load rules: only the fourth provider is class 1 with
    // eligibility 1, and only it gets a probe stamp, while the sixth stays class 3 and not
    // eligible. A value breaking a rule would be changed on load, and the bytes would no longer
    // match.
    for (int p = 0; p < 6; ++p) {
        const std::string k = kProviderKeys[p];
        const std::string prefix = "Provider." + k + ".";
        // Index 2 gets Enabled -3 to show that flags are kept as read; AutoDetected is set to the
        // index, and the last two probe fields are filled only for index 3.
        const std::string values[20] = {
            p == 2 ? "-3" : "1", states[p][0], states[p][1], states[p][2], states[p][3], states[p][4],
            states[p][5], states[p][6], states[p][7], "/opt/" + k + "/bin", "/work/" + k, "/runs/" + k,
            "key-" + k, "model " + k, std::to_string(p), "Test Passed", "Message of " + k + ": it worked",
            "03-07-2025 14:05:0" + std::to_string(p), p == 3 ? "03-07-2025 15:00:00" : "",
            p == 3 ? "Probe message" : ""};
        for (int f = 0; f < 20; ++f) t += prefix + kProviderFieldNames[f] + "=" + values[f] + "\r\n";
    }
    return t;
}

TEST_F(AppSettingsTest, CompleteFileRoundTripsByteForByte) {
    const std::string original = FullSettingsFile();
    WriteRaw(ConfigPath(), original);
    ASSERT_EQ(LoadAppConfig(), 1);
    EXPECT_EQ(ReadRaw(ConfigPath()), original) << "loading must not write";
    // Saving what was loaded reproduces the file byte for byte, so every value survives the load
    // and the save writes keys in this same order.
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_EQ(ReadRaw(ConfigPath()), original);

    const AppSettings& s = GetAppSettings();
    EXPECT_EQ(s.ProjectsRoot, "/data/projects");
    EXPECT_EQ(s.ToolBridgeMaxActionsPerPlan, 12);
    // The stage name is matched without regard to case.
    EXPECT_EQ(GetStageRoute("discussion"), "CODEX");
    // Provider(3) is the third key, whose odd class 7 and Enabled -3 survived the load.
    EXPECT_EQ(Provider(3).ProviderClass, 7);
    EXPECT_EQ(Provider(3).Enabled, -3);
    EXPECT_EQ(Provider(4).WorkflowEligible, 1);
    EXPECT_EQ(Provider(2).ApiKey, "key-KIMI");
}

TEST_F(AppSettingsTest, MissingFileIsCreatedWithEveryDefault) {
    ASSERT_FALSE(RawExists(ConfigPath()));
    EXPECT_EQ(LoadAppConfig(), 1);
    const std::string text = ReadRaw(ConfigPath());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitCrLf(text);
    // One header line, 46 settings and 6 × 20 provider fields: 167 lines.
    ASSERT_EQ(lines.size(), 1u + 46u + 120u);
    EXPECT_EQ(lines[0], "[App]");
    // The default projects root lies under the program folder, which here is dir_.
    EXPECT_EQ(lines[1], "ProjectsRoot=" + (dir_ / "TargetWorkspaces"));
    EXPECT_EQ(lines[3], "Timeout.ProviderDefaultSeconds=300");
    // The token limits stand between the execution and autopilot time-outs;
    // LM Studio's 8192 in memory is written as it stands.
    EXPECT_EQ(lines[5], "Timeout.ProviderExecutionSeconds=1800");
    EXPECT_EQ(lines[6], "Endpoint.LMSTUDIO.MaxTokens=8192");
    EXPECT_EQ(lines[9], "Timeout.AutopilotCycleSeconds=900");
    EXPECT_EQ(lines[14], "ToolBridge.McpUrl=http://127.0.0.1:5555/mcp");
    EXPECT_EQ(lines[37], "Limit.MaxReplyMegabytes=64");
    EXPECT_EQ(lines[38], "Route.Definition=LMSTUDIO");
    EXPECT_EQ(lines[46], "Route.Transcribe=OPENAI");
    for (int p = 0; p < 6; ++p)
        for (int f = 0; f < 20; ++f) {
            const std::string& line = lines[static_cast<size_t>(47 + p * 20 + f)];
            const std::string key = std::string("Provider.") + kProviderKeys[p] + "." + kProviderFieldNames[f] + "=";
            EXPECT_EQ(line.rfind(key, 0), 0u) << line;
        }
    EXPECT_EQ(lines[47 + 5 * 20 + 13], "Provider.OPENAI.ModelName=gpt-4o-mini-transcribe");
    // A newly created file is owner-only.
    EXPECT_EQ(FileMode(ConfigPath()), 0600u);

    // The defaults read back as they were.
    GetAppSettings().TimeoutProviderDefaultSeconds = 5;
    LoadAppConfig();
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 300);
    EXPECT_EQ(GetAppSettings().EndpointLmStudioMaxTokens, 8192);
}

TEST_F(AppSettingsTest, HeaderOnlyFileLoadsDefaultsAndIsNotRewritten) {
    WriteRaw(ConfigPath(), "[App]\r\n");
    LoadAppConfig();
    // Unlike a missing file, a header-only file is read with defaults and left as it was.
    EXPECT_EQ(ReadRaw(ConfigPath()), "[App]\r\n");
    EXPECT_EQ(GetAppSettings().TimeoutProviderBoardSeconds, 900);
    EXPECT_EQ(GetAppSettings().EndpointLmStudioMaxTokens, 8192);
    EXPECT_EQ(GetStageRoute("TRANSCRIBE"), "OPENAI");
    // The default execution route names a provider key, not AUTO_LOCAL.
    EXPECT_EQ(GetStageRoute("EXECUTION"), "LMSTUDIO");
}

TEST_F(AppSettingsTest, LoadClampsAndReadsNumbers) {
    struct Row {
        const char* line;
        int AppSettings::*field;
        int expected;
    };
    using S = AppSettings;
    // Each key has its own rule for bad input. The provider default time-out clamps 10 up to 30
    // and 7201 down to 7200, resets 0, negatives, blanks and words to 300, and rounds 45.6 to 46.
    // Token limits cap at 512000, and -1 becomes 0 for one provider but 4096 for another. Flags
    // become 1 for any nonzero number and 0 for blanks and words.
    const Row rows[] = {
        {"Timeout.ProviderDefaultSeconds=10", &S::TimeoutProviderDefaultSeconds, 30},
        {"Timeout.ProviderDefaultSeconds=7201", &S::TimeoutProviderDefaultSeconds, 7200},
        {"Timeout.ProviderDefaultSeconds=0", &S::TimeoutProviderDefaultSeconds, 300},
        {"Timeout.ProviderDefaultSeconds=-5", &S::TimeoutProviderDefaultSeconds, 300},
        {"Timeout.ProviderDefaultSeconds=", &S::TimeoutProviderDefaultSeconds, 300},
        {"Timeout.ProviderDefaultSeconds=soon", &S::TimeoutProviderDefaultSeconds, 300},
        {"Timeout.ProviderDefaultSeconds=45.6", &S::TimeoutProviderDefaultSeconds, 46},
        {"Timeout.ProviderExecutionSeconds=0", &S::TimeoutProviderExecutionSeconds, 1800},
        {"Timeout.BuildStepSeconds=-1", &S::TimeoutBuildStepSeconds, 300},
        {"ToolBridge.CommandTimeoutSeconds=0", &S::ToolBridgeCommandTimeoutSeconds, 300},
        {"Endpoint.LMSTUDIO.MaxTokens=-1", &S::EndpointLmStudioMaxTokens, 0},
        {"Endpoint.LMSTUDIO.MaxTokens=", &S::EndpointLmStudioMaxTokens, 0},
        {"Endpoint.OPENAI.MaxTokens=-1", &S::EndpointOpenAiMaxTokens, 4096},
        {"Endpoint.TAVENRIX.MaxTokens=512001", &S::EndpointTavenrixMaxTokens, 512000},
        {"Endpoint.LMSTUDIO.MaxTokens=99999999999", &S::EndpointLmStudioMaxTokens, 512000},
        {"Endpoint.OPENAI.MaxTokens=0", &S::EndpointOpenAiMaxTokens, 0},
        {"Parallel.Stage.Execution=9", &S::ParallelStageExecution, 4},
        {"Parallel.Stage.Execution=0", &S::ParallelStageExecution, 1},
        {"Parallel.Stage.BatchFilter=0", &S::ParallelStageBatchFilter, 4},
        {"ToolBridge.MaxToolPasses=-2", &S::ToolBridgeMaxToolPasses, 4},
        {"ToolBridge.MaxActionsPerPlan=0", &S::ToolBridgeMaxActionsPerPlan, 24},
        {"ToolBridge.MaxActionsPerPlan=25", &S::ToolBridgeMaxActionsPerPlan, 24},
        {"ToolBridge.MaxActionsPerPlan=1", &S::ToolBridgeMaxActionsPerPlan, 1},
        {"ToolBridge.Enabled=yes", &S::ToolBridgeEnabled, 0},
        {"ToolBridge.Enabled=2", &S::ToolBridgeEnabled, 1},
        {"ToolBridge.AllowWebTools=", &S::ToolBridgeAllowWebTools, 0},
        {"ToolBridge.AllowCommandExec=-1", &S::ToolBridgeAllowCommandExec, 1},
        {"Limit.MaxReplyMegabytes=1", &S::LimitMaxReplyMegabytes, 1},
        {"Limit.MaxReplyMegabytes=4096", &S::LimitMaxReplyMegabytes, 4096},
        {"Limit.MaxReplyMegabytes=4097", &S::LimitMaxReplyMegabytes, 64},
        {"Limit.MaxReplyMegabytes=0", &S::LimitMaxReplyMegabytes, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Each row writes a fresh file holding only its own key, so no earlier row's line is read
        // again.
        LoadLines(std::string(row.line) + "\r\n");
        EXPECT_EQ(GetAppSettings().*row.field, row.expected);
    }
}

TEST_F(AppSettingsTest, SaveWritesClampedValuesExceptActionsPerPlan) {
    AppSettings& s = GetAppSettings();
    s.TimeoutProviderBoardSeconds = 5;
    s.ToolBridgeCommandTimeoutSeconds = 0;
    s.EndpointLmStudioMaxTokens = -1;
    s.EndpointOpenAiMaxTokens = -1;
    s.ToolBridgeEnabled = 2;
    s.ToolBridgeMaxToolPasses = 9;
    s.ParallelStageReview = 0;
    s.ToolBridgeMaxActionsPerPlan = 30;
    // Save corrects values much as load does: the low board time-out rises to its floor of 30, the
    // zero command time-out and the zero review stage count take their defaults, and 9 passes fall
    // to 4.
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_EQ(SavedLine("Timeout.ProviderBoardSeconds"), "Timeout.ProviderBoardSeconds=30");
    EXPECT_EQ(SavedLine("ToolBridge.CommandTimeoutSeconds"), "ToolBridge.CommandTimeoutSeconds=300");
    EXPECT_EQ(SavedLine("Endpoint.LMSTUDIO.MaxTokens"), "Endpoint.LMSTUDIO.MaxTokens=0");
    EXPECT_EQ(SavedLine("Endpoint.OPENAI.MaxTokens"), "Endpoint.OPENAI.MaxTokens=4096");
    EXPECT_EQ(SavedLine("ToolBridge.Enabled"), "ToolBridge.Enabled=1");
    EXPECT_EQ(SavedLine("ToolBridge.MaxToolPasses"), "ToolBridge.MaxToolPasses=4");
    EXPECT_EQ(SavedLine("Parallel.Stage.Review"), "Parallel.Stage.Review=2");
    // The actions-per-plan value goes out as 30, although a load caps it at 24.
    EXPECT_EQ(SavedLine("ToolBridge.MaxActionsPerPlan"), "ToolBridge.MaxActionsPerPlan=30");
}

TEST_F(AppSettingsTest, TextsAreCutToTheirWidthAndLineBreaksCannotSplitALine) {
    LoadLines("ToolBridge.Provider=" + std::string(40, 'P') + "\r\nProjectsRoot=\r\n");
    // Texts are cut to 31 characters, so 40 Ps become 31.
    EXPECT_EQ(GetAppSettings().ToolBridgeProvider, std::string(31, 'P'));
    EXPECT_EQ(GetAppSettings().ProjectsRoot, "");
    // An empty projects root falls back to TargetWorkspaces under the program folder.
    EXPECT_EQ(GetWorkspacesRoot(), dir_ / "TargetWorkspaces");

    // A CR LF inside a value must not reach the file as a line end, or the planted text would be
    // read back as a key line of its own.
    Provider(4).LastMessage = "line one\r\nProvider.OPENAI.ApiKey=planted";
    Provider(4).ModelName = "model\nname";
    ASSERT_TRUE(SaveAppConfig());
    // The file still has 167 lines, so neither break split a line.
    EXPECT_EQ(SplitCrLf(ReadRaw(ConfigPath())).size(), 167u);
    LoadAppConfig();
    // The sixth provider's key reads back empty, not as the planted text.
    EXPECT_EQ(Provider(6).ApiKey, "");
    // A bare LF in a value comes back as a blank.
    EXPECT_EQ(Provider(4).ModelName, "model name");
}

TEST_F(AppSettingsTest, ProviderLoadRules) {
    struct Row {
        const char* name;
        std::string lines;
        std::function<void(const AppSettings&)> check;
    };
    // In these rows, class 0 is replaced by the provider's default class, which differs per
    // provider (2 for the second, 1 for the fifth), and class 2 forces eligibility to 1 whatever
    // the file says.
    const std::vector<Row> rows{
        {"class 0 takes the default class",
         "Provider.KIMI.ProviderClass=0\r\nProvider.TAVENRIX.ProviderClass=0\r\n",
         [](const AppSettings& s) {
             EXPECT_EQ(s.Providers[1].ProviderClass, 2);
             EXPECT_EQ(s.Providers[4].ProviderClass, 1);
         }},
        {"class 2 is admitted",
         "Provider.LMSTUDIO.ProviderClass=2\r\nProvider.LMSTUDIO.WorkflowEligible=0\r\n",
         [](const AppSettings& s) { EXPECT_EQ(s.Providers[3].WorkflowEligible, 1); }},
        {"class 1 without a probe stamp is not admitted",
         "Provider.LMSTUDIO.WorkflowEligible=1\r\nProvider.LMSTUDIO.CapabilityProbeStatus=Probe Passed\r\n"
         "Provider.LMSTUDIO.HasFileRead=1\r\nProvider.LMSTUDIO.HasFileWrite=1\r\n"
         "Provider.LMSTUDIO.HasCommandExec=1\r\nProvider.LMSTUDIO.HasTestExec=1\r\n",
         [](const AppSettings& s) {
             // Probe Passed and all four capabilities are not enough for class 1 eligibility
             // without a LastCapabilityProbeStamp; the status text itself is kept.
             EXPECT_EQ(s.Providers[3].WorkflowEligible, 0);
             EXPECT_EQ(s.Providers[3].CapabilityProbeStatus, "Probe Passed");
         }},
        {"class 1 with a blank status",
         "Provider.TAVENRIX.WorkflowEligible=1\r\nProvider.TAVENRIX.CapabilityProbeStatus=\r\n",
         [](const AppSettings& s) {
             EXPECT_EQ(s.Providers[4].WorkflowEligible, 0);
             // A blank probe status becomes Not Probed, and the provider is not eligible.
             EXPECT_EQ(s.Providers[4].CapabilityProbeStatus, "Not Probed");
         }},
        {"OPENAI stays transcription only",
         "Provider.OPENAI.ProviderClass=2\r\nProvider.OPENAI.WorkflowEligible=1\r\n"
         "Provider.OPENAI.CanTranscribe=0\r\n",
         [](const AppSettings& s) {
             // The sixth provider is put back to class 3, not eligible and able to transcribe,
             // despite the file.
             EXPECT_EQ(s.Providers[5].ProviderClass, 3);
             EXPECT_EQ(s.Providers[5].WorkflowEligible, 0);
             EXPECT_EQ(s.Providers[5].CanTranscribe, 1);
         }},
        {"flags and numbers stay as read",
         "Provider.CODEX.Enabled=5\r\nProvider.CODEX.HasFileRead=-2\r\nProvider.KIMI.CanTranscribe=3\r\n"
         "Provider.KIMI.AutoDetected=x\r\nProvider.KIMI.Enabled=1.5\r\n",
         [](const AppSettings& s) {
             // Provider flags are not clamped; a word reads as 0, and 1.5 rounds to 2.
             EXPECT_EQ(s.Providers[0].Enabled, 5);
             EXPECT_EQ(s.Providers[0].HasFileRead, -2);
             EXPECT_EQ(s.Providers[1].CanTranscribe, 3);
             EXPECT_EQ(s.Providers[1].AutoDetected, 0);
             EXPECT_EQ(s.Providers[1].Enabled, 2);
         }},
        {"missing keys keep defaults, empty texts become empty",
         "Provider.TAVENRIX.ModelName=\r\n",
         [](const AppSettings& s) {
             // Keys absent from the file keep their defaults, while a present but empty value
             // clears the text.
             EXPECT_EQ(s.Providers[4].ModelName, "");
             EXPECT_EQ(s.Providers[5].ModelName, "gpt-4o-mini-transcribe");
             EXPECT_EQ(s.Providers[3].PathOrUrl, "http://127.0.0.1:1234/v1");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadLines(row.lines);
        row.check(GetAppSettings());
    }
}

TEST_F(AppSettingsTest, RouteCanonicalForm) {
    struct Row {
        const char* stage;
        const char* route;
        const char* expected;
    };
    // BOARD_DEFAULT is kept for the review, expert-board and discussion stages but becomes
    // AUTO_LOCAL for execution; stage names are matched without regard to case.
    const Row rows[] = {
        {"EXECUTION", "BOARD_DEFAULT", "AUTO_LOCAL"},
        {"REVIEW", "BOARD_DEFAULT", "BOARD_DEFAULT"},
        {"expertboard", " board_default ", "BOARD_DEFAULT"},
        {"DISCUSSION", "BOARD_DEFAULT", "BOARD_DEFAULT"},
        {"DISCUSSION", "OPENAI", "AUTO_LOCAL"},
        {"EXECUTION", "kimi", "KIMI"},
        {"EXECUTION", " lm studio ", "LMSTUDIO"},
        {"COMPLETION", "CODEX", "CODEX"},
        {"DEFINITION", "", "AUTO_LOCAL"},
        {"DEFINITION", "auto_local", "AUTO_LOCAL"},
        {"TESTING", "somebody", "AUTO_LOCAL"},
        {"TRANSCRIBE", "", "OPENAI"},
        {"TRANSCRIBE", "LMSTUDIO", "OPENAI"},
        {"TRANSCRIBE", "AUTO_LOCAL", "OPENAI"},
        {"TRANSCRIBE", "openai", "OPENAI"},
    };
    // Provider names match without case or blanks, and unknown or empty routes become AUTO_LOCAL.
    // The sixth provider's key is refused for discussion. For transcription, AUTO_LOCAL and a
    // provider that cannot transcribe both become the sixth provider's key.
    for (const Row& row : rows)
        EXPECT_EQ(CanonicalizeStageRoute(row.stage, row.route), row.expected) << row.stage << " " << row.route;
    // Once the fourth provider can transcribe, it becomes a valid transcription route.
    Provider(4).CanTranscribe = 1;
    EXPECT_EQ(CanonicalizeStageRoute("TRANSCRIBE", "lmstudio"), "LMSTUDIO");
}

TEST_F(AppSettingsTest, RoutesAreCanonicalisedByTheDefaultRecords) {
    // The file lets LM Studio transcribe, but routes are judged before the
    // provider records are read.
    LoadLines("Route.Transcribe=LMSTUDIO\r\nRoute.Execution=board_default\r\nRoute.Review= kimi \r\n"
              "Route.Testing=\r\nProvider.LMSTUDIO.CanTranscribe=1\r\n");
    EXPECT_EQ(GetStageRoute("TRANSCRIBE"), "OPENAI");
    EXPECT_EQ(GetStageRoute("EXECUTION"), "AUTO_LOCAL");
    EXPECT_EQ(GetStageRoute("REVIEW"), "KIMI");
    // An empty route in the file becomes AUTO_LOCAL.
    EXPECT_EQ(GetStageRoute("TESTING"), "AUTO_LOCAL");
    // The provider field itself is still loaded, after the routes were judged.
    EXPECT_EQ(Provider(4).CanTranscribe, 1);
}

TEST_F(AppSettingsTest, StageRouteAccess) {
    // Set trims the stage name and matches it without regard to case.
    SetStageRoute(" execution ", "KIMI");
    EXPECT_EQ(GetStageRoute("Execution"), "KIMI");
    // Routes are cut to 31 characters like other texts.
    SetStageRoute("REVIEW", std::string(40, 'R'));
    EXPECT_EQ(GetStageRoute("REVIEW"), std::string(31, 'R'));
    // An unknown stage is ignored on set, and get answers empty for it.
    SetStageRoute("VALIDATION", "KIMI");
    EXPECT_EQ(GetStageRoute("VALIDATION"), "");
    // Set trims blanks from the route.
    SetStageRoute("DEFINITION", "  nonsense ");
    EXPECT_EQ(GetStageRoute("DEFINITION"), "nonsense");  // not canonicalised here
}

TEST_F(AppSettingsTest, FolderGetters) {
    AppSettings& s = GetAppSettings();
    EXPECT_EQ(GetWorkspacesRoot(), dir_ / "TargetWorkspaces");
    EXPECT_EQ(GetArtifactsFolder(), dir_ / "Build/Artifacts");
    // A non-blank projects root is used as it stands, blanks included, while an all-blank artifact
    // root falls back to the default.
    s.ProjectsRoot = " /data/p ";
    s.ArtifactRoot = "   ";
    EXPECT_EQ(GetWorkspacesRoot(), " /data/p ");  // unchanged, not trimmed
    EXPECT_EQ(GetArtifactsFolder(), dir_ / "Build/Artifacts");
    // With an instance identifier set, the default artifacts folder moves under
    // Build/Instances/<id>.
    workspace::Instance().InstanceId = "alpha";
    EXPECT_EQ(GetArtifactsFolder(), dir_ / "Build/Instances/alpha/Artifacts");
    s.ProjectsRoot = "";
    EXPECT_EQ(GetWorkspacesRoot(), dir_ / "TargetWorkspaces");
}

TEST_F(AppSettingsTest, NoSaveSwitchKeepsEveryChangeInMemory) {
    workspace::Instance().NoSaveConfig = true;
    // With the switch set, a load does not create the missing file.
    LoadAppConfig();
    EXPECT_FALSE(RawExists(ConfigPath()));
    GetAppSettings().TimeoutProviderDefaultSeconds = 600;
    // Save reports success but writes nothing, and the value stays in memory.
    EXPECT_TRUE(SaveAppConfig());
    EXPECT_FALSE(RawExists(ConfigPath()));
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 600);

    // An existing file is still read, and a later save leaves it untouched.
    WriteRaw(ConfigPath(), "[App]\r\nTimeout.ProviderDefaultSeconds=700\r\n");
    LoadAppConfig();
    GetAppSettings().TimeoutProviderDefaultSeconds = 800;
    EXPECT_TRUE(SaveAppConfig());
    EXPECT_EQ(ReadRaw(ConfigPath()), "[App]\r\nTimeout.ProviderDefaultSeconds=700\r\n");
}

TEST_F(AppSettingsTest, InstanceUsesItsOwnSettingsFile) {
    const std::string programConfig = ConfigPath();
    WriteRaw(programConfig, "[App]\r\nTimeout.ProviderDefaultSeconds=600\r\n");
    workspace::Instance().InstanceId = "alpha";
    // Seeding gives the instance its own owner-only settings file, filled from the program file,
    // as the 600 read below shows.
    cli::SeedInstanceConfig();
    const std::string instanceConfig = dir_ / "Build/Instances/alpha/Config/Mardotel.cfg";
    ASSERT_EQ(GetAppConfigPath(), instanceConfig);
    EXPECT_EQ(FileMode(instanceConfig), 0600u);

    LoadAppConfig();
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 600);
    // Provider output folders default to the instance's own ProviderRuns folder.
    EXPECT_EQ(Provider(4).OutputDir, dir_ / "Build/Instances/alpha/ProviderRuns/LMSTUDIO");
    GetAppSettings().TimeoutProviderDefaultSeconds = 900;
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_NE(ReadRaw(instanceConfig).find("\r\nTimeout.ProviderDefaultSeconds=900\r\n"), std::string::npos);
    // The save touches only the instance file.
    EXPECT_EQ(ReadRaw(programConfig), "[App]\r\nTimeout.ProviderDefaultSeconds=600\r\n");

    // A settings file named on the command line.
    workspace::ResetRunContext();
    // After the reset, a named path replaces the default; loading creates that file with defaults,
    // so the 600 in the program file is not read.
    SetAppConfigPath(dir_ / "elsewhere/my.cfg");
    LoadAppConfig();
    EXPECT_TRUE(RawExists(dir_ / "elsewhere/my.cfg"));
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 300);
}

// A settings file named without a folder lies in the current folder; no
// folder of its name may take its place.
TEST_F(AppSettingsTest, BareSettingsFileNameLiesInTheCurrentFolder) {
    mardotel::testing::CurrentFolderScope cwd(dir_ / "work");
    SetAppConfigPath("my.cfg");
    LoadAppConfig();
    // The bare name resolves against the current folder and becomes a regular file.
    ASSERT_TRUE(std::filesystem::is_regular_file(dir_ / "work/my.cfg"));
    GetAppSettings().TimeoutProviderDefaultSeconds = 600;
    ASSERT_TRUE(SaveAppConfig());
    // Reading it back gives 600, so save and load use the same file.
    LoadAppConfig();
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 600);
}

TEST_F(AppSettingsTest, UnreadableFileIsLeftUntouched) {
    const std::string original = "[App]\r\nTimeout.ProviderDefaultSeconds=600\r\nProvider.KIMI.ApiKey=secret-kimi\r\n";
    WriteRaw(ConfigPath(), original);
    // The next read fails once, so the load cannot see the file and falls back to defaults, while
    // still answering 1.
    platform::InjectFileFault(platform::FileOp::Read, 1);
    EXPECT_EQ(LoadAppConfig(), 1);
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 300);
    GetAppSettings().TimeoutProviderDefaultSeconds = 450;
    // Save then refuses, so the defaults in memory cannot overwrite the file and the provider key
    // it holds.
    EXPECT_FALSE(SaveAppConfig());
    EXPECT_EQ(ReadRaw(ConfigPath()), original);

    // The failure is logged as one line that names the path but not the key's value.
    const std::string log = ReadRaw(GetAppLogPath());
    EXPECT_EQ(SplitCrLf(log).size(), 1u);
    EXPECT_NE(log.find(ConfigPath()), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);

    // A later successful load lifts the guard.
    LoadAppConfig();
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 600);
    EXPECT_TRUE(SaveAppConfig());
}

TEST_F(AppSettingsTest, ExistingFileBecomesOwnerOnly) {
    WriteRaw(ConfigPath(), "[App]\r\n");
    ::chmod(ConfigPath().c_str(), 0644);
    LoadAppConfig();
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_EQ(FileMode(ConfigPath()), 0600u);
}

TEST_F(AppSettingsTest, SaveFailureIsReportedAndKeepsValues) {
    LoadAppConfig();
    GetAppSettings().TimeoutProviderDefaultSeconds = 450;
    // The next write fails once: save reports false, memory keeps 450, and the file keeps the 300
    // written by the earlier load.
    platform::InjectFileFault(platform::FileOp::Write, 1);
    EXPECT_FALSE(SaveAppConfig());
    EXPECT_EQ(GetAppSettings().TimeoutProviderDefaultSeconds, 450);
    EXPECT_NE(ReadRaw(ConfigPath()).find("Timeout.ProviderDefaultSeconds=300\r\n"), std::string::npos);
}

TEST_F(AppSettingsTest, InitSelectsTheFirstProvider) {
    GetAppSettings().SelectedProvider = 5;
    // Init sets the selected provider back to 1.
    InitAppSettings();
    EXPECT_EQ(GetAppSettings().SelectedProvider, 1);
}

}  // namespace
}  // namespace mardotel::workspace::settings_test
