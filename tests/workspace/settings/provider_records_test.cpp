/*
 * Tests the provider record functions for the six indexed providers on top of the SettingsTest
 * fixture, which supplies Provider(i), the temporary folder dir_ and InitAppSettings. Records are
 * plain fields that tests edit directly before calling the functions that read them: key lookup,
 * validation and its report, probe proof, workflow eligibility, readiness text, reprobe marking,
 * default model text, local-first search and run folders. Table-driven tests call InitAppSettings
 * before each row's setup, so one row's edits never reach the next.
 */
#include "workspace/provider_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "settings_fixture.h"
#include "workspace/path_util.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"

namespace mardotel::workspace::settings_test {
namespace {

using mardotel::testing::RawExists;
using mardotel::testing::WriteRaw;

class ProviderRecords : public SettingsTest {
protected:
    // A probeable provider that passed its capability probe.
    void MakeProven(int index) {
        // Only the probe fields are set; Enabled, PathOrUrl and WorkflowEligible keep whatever the
        // record already holds.
        ProviderRecord& r = Provider(index);
        r.CapabilityProbeStatus = "Probe Passed";
        r.LastCapabilityProbeStamp = "03-07-2025 14:05:09";
        // All four flags are set because IsProviderProven fails when any one of them is 0, as the
        // breakers in the proof test show.
        r.HasFileRead = r.HasFileWrite = r.HasCommandExec = r.HasTestExec = 1;
    }
};

TEST_F(ProviderRecords, Defaults) {
    struct Row {
        int index;
        int isCli, providerClass, eligible, canTranscribe;
        const char* url;
        const char* model;
    };
    // Indexes 1 to 3 are CLI tools of class 2 and eligible by default; 4 and 5 are class 1
    // endpoints that start ineligible; 6 is class 3, the only one that can transcribe by default.
    const Row rows[] = {
        {1, 1, 2, 1, 0, "", ""},
        {2, 1, 2, 1, 0, "", ""},
        {3, 1, 2, 1, 0, "", ""},
        {4, 0, 1, 0, 0, "http://127.0.0.1:1234/v1", ""},
        {5, 0, 1, 0, 0, "http://127.0.0.1:8091/v1", "Default"},
        {6, 0, 3, 0, 1, "https://api.openai.com/v1", "gpt-4o-mini-transcribe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const ProviderRecord& r = Provider(row.index);
        EXPECT_EQ(r.Key, GetProviderKey(row.index));
        EXPECT_EQ(r.DisplayName, GetProviderDisplayName(row.index));
        EXPECT_EQ(r.Enabled, 1);
        EXPECT_EQ(r.IsCli, row.isCli);
        EXPECT_EQ(r.ProviderClass, row.providerClass);
        EXPECT_EQ(r.WorkflowEligible, row.eligible);
        EXPECT_EQ(r.CanTranscribe, row.canTranscribe);
        EXPECT_EQ(r.PathOrUrl, row.url);
        EXPECT_EQ(r.ModelName, row.model);
        EXPECT_EQ(r.CapabilityProbeStatus, "Not Probed");
        EXPECT_EQ(r.LastStatus, "Not Configured");
        EXPECT_EQ(r.WorkingDir, dir_.path());
        // The default output folder is Build/ProviderRuns/<Key> under the fixture folder, e.g.
        // Build/ProviderRuns/LMSTUDIO for index 4.
        EXPECT_EQ(r.OutputDir, dir_ / ("Build/ProviderRuns/" + r.Key));
        // A sum of 0 checks in one line that the four capability flags and AutoDetected all start
        // at 0.
        EXPECT_EQ(r.HasFileRead + r.HasFileWrite + r.HasCommandExec + r.HasTestExec + r.AutoDetected, 0);
        EXPECT_TRUE(r.ApiKey.empty());
    }
    // Indexes outside 1..6 find no record on either side of the range.
    EXPECT_EQ(FindProviderRecord(0), nullptr);
    EXPECT_EQ(FindProviderRecord(7), nullptr);
}

TEST_F(ProviderRecords, ApiKeys) {
    // With empty record keys, indexes 4 and 5 fall back to built-in placeholder keys while 2 and 6
    // return empty.
    EXPECT_EQ(GetProviderApiKey(4), "ferny-quadrant");
    EXPECT_EQ(GetProviderApiKey(5), "qx-vorbin");
    EXPECT_EQ(GetProviderApiKey(2), "");
    EXPECT_EQ(GetProviderApiKey(6), "");
    // Record keys are returned trimmed, so padding typed into a setting never reaches a request.
    Provider(4).ApiKey = "  lm-key  ";
    Provider(2).ApiKey = " kimi-key ";
    EXPECT_EQ(GetProviderApiKey(4), "lm-key");
    EXPECT_EQ(GetProviderApiKey(2), "kimi-key");

    // The environment replaces the built-in placeholder keys.
    platform::SetEnvVar("MARDOTEL_TAVENRIX_DEFAULT_KEY", " gw-local ");
    // Environment values are read when the key is asked for, and are trimmed too: " gw-local "
    // comes back as "gw-local".
    platform::SetEnvVar("MARDOTEL_LMSTUDIO_DEFAULT_KEY", "lm-local");
    // The record key is cleared because a non-empty record key would win over the environment
    // value.
    Provider(4).ApiKey.clear();
    EXPECT_EQ(GetProviderApiKey(5), "gw-local");
    EXPECT_EQ(GetProviderApiKey(4), "lm-local");
}

TEST_F(ProviderRecords, OpenAiKeyNeverTakesTheGatewayPlaceholder) {
    platform::SetEnvVar("OPENAI_API_KEY", "  sk-env  ");
    EXPECT_EQ(GetOpenAiApiKey(), "sk-env");
    Provider(6).ApiKey = " sk-record ";
    EXPECT_EQ(GetProviderApiKey(6), "sk-record");
    Provider(6).ApiKey = "QX-VORBIN";
    // A record key equal to the gateway placeholder, compared without case, yields empty rather
    // than falling back to OPENAI_API_KEY.
    EXPECT_EQ(GetOpenAiApiKey(), "");
    platform::SetEnvVar("MARDOTEL_TAVENRIX_DEFAULT_KEY", "gw-local");
    Provider(6).ApiKey = "GW-LOCAL";
    // The comparison follows the environment's replacement of the gateway key, again ignoring
    // case.
    EXPECT_EQ(GetOpenAiApiKey(), "");
}

TEST_F(ProviderRecords, ValidationMessages) {
    // The file tools/kimi makes an existing executable path; plain-file blocks any folder below
    // it, so creating plain-file/runs fails.
    WriteRaw(dir_ / "tools/kimi", "#!/bin/sh\n");
    WriteRaw(dir_ / "plain-file", "x");
    struct Row {
        const char* name;
        int index;
        std::function<void(ProviderRecord&)> setup;
        std::string reason;  // empty: valid
    };
    // A bare name such as " kimi " passes without a file check, while "c:codex" counts as a path
    // and must exist; an endpoint of " /// " counts as empty, and the scheme check ignores case
    // and trailing slashes.
    const std::vector<Row> rows{
        {"index 0", 0, nullptr, "Provider index is out of range."},
        {"index 7", 7, nullptr, "Provider index is out of range."},
        {"disabled", 2, [](ProviderRecord& r) { r.Enabled = 0; }, "Provider is disabled."},
        {"working folder", 2, [&](ProviderRecord& r) { r.WorkingDir = dir_ / "nowhere"; },
         "Working folder does not exist: " + (dir_ / "nowhere")},
        {"output folder", 2, [&](ProviderRecord& r) { r.OutputDir = dir_ / "plain-file/runs"; },
         "Output folder could not be created: " + (dir_ / "plain-file/runs")},
        {"cli empty", 2, [](ProviderRecord& r) { r.PathOrUrl = "   "; }, "Executable path is empty."},
        {"cli bare name", 2, [](ProviderRecord& r) { r.PathOrUrl = " kimi "; }, ""},
        {"cli missing file", 2, [&](ProviderRecord& r) { r.PathOrUrl = dir_ / "tools/none"; },
         "CLI executable was not found: " + (dir_ / "tools/none")},
        {"cli existing file", 2, [&](ProviderRecord& r) { r.PathOrUrl = dir_ / "tools/kimi"; }, ""},
        {"cli drive-like name", 1, [](ProviderRecord& r) { r.PathOrUrl = "c:codex"; },
         "CLI executable was not found: c:codex"},
        {"endpoint empty", 4, [](ProviderRecord& r) { r.PathOrUrl = " /// "; }, "Endpoint URL is empty."},
        {"endpoint scheme", 5, [](ProviderRecord& r) { r.PathOrUrl = "ftp://host/v1"; },
         "Endpoint URL must start with http:// or https://"},
        {"endpoint capitals and slashes", 5, [](ProviderRecord& r) { r.PathOrUrl = "HTTPS://host/v1///"; }, ""},
        {"openai without key", 6, nullptr, "API key is required for this endpoint-backed provider."},
        {"openai with key", 6, [](ProviderRecord& r) { r.ApiKey = "sk-1"; }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InitAppSettings();
        if (row.setup) row.setup(Provider(row.index));
        // Starting from "stale" proves ValidateProvider overwrites the reason on every outcome,
        // including clearing it on success.
        std::string reason = "stale";
        EXPECT_EQ(ValidateProvider(row.index, reason), row.reason.empty());
        EXPECT_EQ(reason, row.reason);
        // IsProviderConfigured must agree with ValidateProvider row by row.
        EXPECT_EQ(IsProviderConfigured(row.index), row.reason.empty());
    }
}

// Whitespace-only or empty folders are replaced with the defaults during validation, and the
// output folder is created on disk as a side effect.
TEST_F(ProviderRecords, ValidationFillsBlankFoldersAndCreatesTheOutputFolder) {
    Provider(4).WorkingDir = "  ";
    Provider(4).OutputDir = "";
    std::string reason;
    EXPECT_TRUE(ValidateProvider(4, reason)) << reason;
    EXPECT_EQ(Provider(4).WorkingDir, dir_.path());
    EXPECT_EQ(Provider(4).OutputDir, dir_ / "Build/ProviderRuns/LMSTUDIO");
    EXPECT_TRUE(FolderExists(dir_ / "Build/ProviderRuns/LMSTUDIO"));
}

TEST_F(ProviderRecords, ValidationReport) {
    for (int i = 1; i <= 6; ++i) Provider(i).Enabled = 0;
    // With every provider disabled and disabled ones excluded, the report is an empty string, not
    // a lone line break.
    EXPECT_EQ(BuildProviderValidationReport(false), "");

    InitAppSettings();
    // Only KIMI gets a path, so CODEX and OPENCODE fail validation with an empty path.
    Provider(2).PathOrUrl = "kimi";
    const std::string report = BuildProviderValidationReport(false);
    size_t breaks = 0;
    for (size_t p = report.find("\r\n"); p != std::string::npos; p = report.find("\r\n", p + 2)) ++breaks;
    // Six report lines joined by CRLF give five breaks, and no break follows the last line.
    EXPECT_EQ(breaks, 5u);
    EXPECT_NE(report.back(), '\n');
    EXPECT_EQ(report.find("CODEX | enabled=yes | cli=yes | target= | output=" +
                                        (dir_ / "Build/ProviderRuns/CODEX") +
                                        " | validation=failed | reason=Executable path is empty."),
              0u);
    // A passing line ends at validation=ok with no reason field.
    EXPECT_NE(report.find("KIMI | enabled=yes | cli=yes | target=kimi | output=" +
                          (dir_ / "Build/ProviderRuns/KIMI") + " | validation=ok\r\n"),
              std::string::npos);

    Provider(1).Enabled = 0;
    EXPECT_EQ(BuildProviderValidationReport(false).find("CODEX"), std::string::npos);
    // Passing true includes disabled providers, reported with enabled=no.
    EXPECT_NE(BuildProviderValidationReport(true).find("CODEX | enabled=no"), std::string::npos);
}

TEST_F(ProviderRecords, ProvenNeedsStatusStampAndAllFourCapabilities) {
    MakeProven(4);
    EXPECT_TRUE(IsProviderProven(4));
    Provider(4).CapabilityProbeStatus = "probe_passed";
    // The lowercase underscored form of the status is accepted as well.
    EXPECT_TRUE(IsProviderProven(4));

    const std::vector<std::function<void(ProviderRecord&)>> breakers{
        [](ProviderRecord& r) { r.LastCapabilityProbeStamp = "  "; },
        [](ProviderRecord& r) { r.CapabilityProbeStatus = "Endpoint Passed"; },
        [](ProviderRecord& r) { r.HasFileRead = 0; },
        [](ProviderRecord& r) { r.HasFileWrite = 0; },
        [](ProviderRecord& r) { r.HasCommandExec = 0; },
        [](ProviderRecord& r) { r.HasTestExec = 0; },
    };
    for (size_t i = 0; i < breakers.size(); ++i) {
        // Each breaker starts from a freshly proven record so it is the only cause of failure; a
        // whitespace-only stamp counts as missing.
        MakeProven(4);
        breakers[i](Provider(4));
        EXPECT_FALSE(IsProviderProven(4)) << i;
    }
    // Only the probeable providers can be proven.
    Provider(2).CapabilityProbeStatus = "Probe Passed";
    Provider(2).LastCapabilityProbeStamp = "x";
    Provider(2).HasFileRead = Provider(2).HasFileWrite = Provider(2).HasCommandExec = Provider(2).HasTestExec = 1;
    // A CLI provider is never proven, even with every proof field set.
    EXPECT_FALSE(IsProviderProven(2));
}

TEST_F(ProviderRecords, Eligibility) {
    struct Row {
        const char* name;
        int index;
        std::function<void(ProviderRecord&)> setup;
        bool eligible;
    };
    // Class 2 needs a valid enabled record; class 1 needs proof and WorkflowEligible both; classes
    // 0 and 3 and index 0 are never eligible.
    const std::vector<Row> rows{
        {"class 2 valid", 2, [](ProviderRecord& r) { r.PathOrUrl = "kimi"; }, true},
        {"class 2 executable missing", 2, [&](ProviderRecord& r) { r.PathOrUrl = dir_ / "none/kimi"; }, false},
        {"class 2 disabled", 2, [](ProviderRecord& r) { r.PathOrUrl = "kimi"; r.Enabled = 0; }, false},
        {"class 1 proven and admitted", 4, [&](ProviderRecord& r) { MakeProven(4); r.WorkflowEligible = 1; }, true},
        {"class 1 proven not admitted", 4, [&](ProviderRecord&) { MakeProven(4); }, false},
        {"class 1 admitted without stamp", 5,
         [&](ProviderRecord& r) { MakeProven(5); r.WorkflowEligible = 1; r.LastCapabilityProbeStamp = ""; }, false},
        {"class 0", 2, [](ProviderRecord& r) { r.PathOrUrl = "kimi"; r.ProviderClass = 0; }, false},
        {"class 3", 6, [](ProviderRecord& r) { r.ApiKey = "sk"; r.WorkflowEligible = 1; }, false},
        {"index 0", 0, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InitAppSettings();
        if (row.setup) row.setup(Provider(row.index));
        EXPECT_EQ(IsProviderWorkflowEligible(row.index), row.eligible);
    }
}

TEST_F(ProviderRecords, Readiness) {
    MakeProven(4);
    Provider(4).WorkflowEligible = 1;
    Provider(4).LastStatus = "Models Loaded";
    // Readiness joins four yes/no fields in a fixed order.
    EXPECT_EQ(FormatProviderReadiness(4), "configured=yes | reachable=yes | proven=yes | eligible=yes");
    Provider(4).LastStatus = " endpoint passed ";
    // The status is trimmed and compared without case when deciding reachability.
    EXPECT_NE(FormatProviderReadiness(4).find("reachable=yes"), std::string::npos);
    // Provider 1 has no path by default, so every field is no.
    EXPECT_EQ(FormatProviderReadiness(1), "configured=no | reachable=no | proven=no | eligible=no");
}

TEST_F(ProviderRecords, ReprobeMarking) {
    MakeProven(5);
    Provider(5).WorkflowEligible = 1;
    // A whitespace-only reason is replaced by the standard message, and the mark clears
    // WorkflowEligible and all four flags.
    MarkProviderReprobeRequired(5, "   ");
    // r is a reference, so the later checks see the second call's changes.
    const ProviderRecord& r = Provider(5);
    EXPECT_EQ(r.CapabilityProbeStatus, "Reprobe Required");
    EXPECT_EQ(r.LastCapabilityProbeMessage, "Provider settings changed. Run Capability Probe again.");
    EXPECT_EQ(r.WorkflowEligible, 0);
    EXPECT_EQ(r.HasFileRead + r.HasFileWrite + r.HasCommandExec + r.HasTestExec, 0);
    MarkProviderReprobeRequired(5, " URL changed ");
    EXPECT_EQ(r.LastCapabilityProbeMessage, "URL changed");

    // Not probeable: nothing changes.
    Provider(2).HasFileRead = 1;
    // Provider 2 cannot be probed, so the mark leaves its status and flags untouched.
    MarkProviderReprobeRequired(2, "x");
    EXPECT_EQ(Provider(2).CapabilityProbeStatus, "Not Probed");
    EXPECT_EQ(Provider(2).HasFileRead, 1);

    // A reset keeps a class 2 provider admitted.
    ResetProviderCapabilities(2);
    EXPECT_EQ(Provider(2).HasFileRead, 0);
    EXPECT_EQ(Provider(2).WorkflowEligible, 1);
}

TEST_F(ProviderRecords, DefaultModelText) {
    // CLI providers report "CLI default"; endpoints report their trimmed ModelName, and index 6
    // falls back to its built-in model when that is blank.
    EXPECT_EQ(GetProviderDefaultModelText(1), "CLI default");
    EXPECT_EQ(GetProviderDefaultModelText(3), "CLI default");
    EXPECT_EQ(GetProviderDefaultModelText(4), "");
    EXPECT_EQ(GetProviderDefaultModelText(5), "Default");
    EXPECT_EQ(GetProviderDefaultModelText(6), "gpt-4o-mini-transcribe");
    Provider(6).ModelName = " whisper-1 ";
    EXPECT_EQ(GetProviderDefaultModelText(6), "whisper-1");
    Provider(6).ModelName = "  ";
    EXPECT_EQ(GetProviderDefaultModelText(6), "gpt-4o-mini-transcribe");
    // An index with no record yields an empty string.
    EXPECT_EQ(GetProviderDefaultModelText(9), "");
}

TEST_F(ProviderRecords, LocalFirstSearch) {
    // Defaults: the two endpoints are not proven, the tools have no path.
    EXPECT_EQ(FindFirstAutoLocalProvider("EXECUTION"), 0);
    // CODEX is never picked, even when it is the only eligible provider.
    Provider(1).PathOrUrl = "codex";
    ASSERT_TRUE(IsProviderWorkflowEligible(1));
    // CODEX is skipped even when eligible, so the search still reports 0.
    EXPECT_EQ(FindFirstAutoLocalProvider("EXECUTION"), 0);
    Provider(3).PathOrUrl = "opencode";
    EXPECT_EQ(FindFirstAutoLocalProvider("EXECUTION"), 3);
    Provider(2).PathOrUrl = "kimi";
    // Once both are eligible, KIMI (2) is preferred over OPENCODE (3).
    EXPECT_EQ(FindFirstAutoLocalProvider("EXECUTION"), 2);
    MakeProven(4);
    Provider(4).WorkflowEligible = 1;
    // A proven, admitted LMSTUDIO (4) is preferred over both tools; the purpose is trimmed and
    // compared without case.
    EXPECT_EQ(FindFirstAutoLocalProvider(" review "), 4);

    // Speech-to-text never falls back to OPENAI here.
    EXPECT_EQ(FindFirstAutoLocalProvider("transcribe"), 0);
    Provider(2).CanTranscribe = 1;
    // Only CanTranscribe decides here: LMSTUDIO is eligible but cannot transcribe, so KIMI wins.
    EXPECT_EQ(FindFirstAutoLocalProvider("TRANSCRIBE"), 2);
}

TEST_F(ProviderRecords, RunStampShape) {
    // The stamp is eight digits, underscore, six digits, underscore, then one or more digits.
    EXPECT_TRUE(std::regex_match(MakeRunStamp(), std::regex("[0-9]{8}_[0-9]{6}_[0-9]+")));
}

TEST_F(ProviderRecords, RunFoldersAreNeverShared) {
    std::set<std::string> folders;
    std::mutex lock;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 25 calls each make 100 folders, which must all be distinct.
        workers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                std::string folder = MakeProviderRunFolder(4);
                // The lock only guards the shared set; MakeProviderRunFolder itself runs
                // concurrently.
                std::lock_guard<std::mutex> guard(lock);
                folders.insert(folder);
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(folders.size(), 100u);
    const std::string prefix = dir_ / "Build/ProviderRuns/LMSTUDIO/LMSTUDIO_";
    for (const std::string& f : folders) {
        // Each folder sits in the output folder and starts with the key and an underscore.
        EXPECT_EQ(f.rfind(prefix, 0), 0u) << f;
        EXPECT_TRUE(FolderExists(f)) << f;
    }
}

TEST_F(ProviderRecords, RunFolderTakesTheNextFreeSuffix) {
    // Occupy the stamped name and its "_2" (a file in the way counts as taken)
    // and call within the same millisecond tick; retry when the tick moved on.
    const std::string outputDir = dir_ / "Build/ProviderRuns/LMSTUDIO";
    ASSERT_TRUE(EnsureFolder(outputDir));
    // Up to 200 attempts give the stamp a chance to stay the same between building base and the
    // call.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string base = outputDir + "/LMSTUDIO_" + MakeRunStamp();
        ASSERT_TRUE(EnsureFolder(base));
        WriteRaw(base + "_2", "taken");
        const std::string got = MakeProviderRunFolder(4);
        // A result not starting with base means the stamp moved on, so this attempt proves nothing
        // and is retried.
        if (got.rfind(base, 0) != 0) continue;
        // base exists as a folder and base_2 as a file, so the next free suffix is _3.
        EXPECT_EQ(got, base + "_3");
        EXPECT_TRUE(FolderExists(got));
        return;
    }
    FAIL() << "the tick never held still long enough";
}

TEST_F(ProviderRecords, UrlAndExecutableHelpers) {
    // Whitespace is trimmed, then trailing slashes; a blank value falls back to the default, which
    // is trimmed the same way.
    EXPECT_EQ(TrimTrailingSlashes(" http://h/v1// ", "http://d"), "http://h/v1");
    EXPECT_EQ(TrimTrailingSlashes("  ", " http://d/ "), "http://d");
    EXPECT_EQ(TrimTrailingSlashes("", ""), "");
    // Leading whitespace and capitals in the scheme are accepted, but "httpx" is not.
    EXPECT_TRUE(IsHttpUrl(" HTTP://x"));
    EXPECT_TRUE(IsHttpUrl("https://x"));
    EXPECT_FALSE(IsHttpUrl("httpx://x"));
    EXPECT_FALSE(IsExecutableResolvable("  "));
    // A bare name is accepted without a lookup, whereas a blank name, a missing path or a folder
    // is not.
    EXPECT_TRUE(IsExecutableResolvable("codex"));
    EXPECT_FALSE(IsExecutableResolvable(dir_ / "missing"));
    EXPECT_FALSE(IsExecutableResolvable(dir_.path()));  // a folder is no executable
}

}  // namespace
}  // namespace mardotel::workspace::settings_test
