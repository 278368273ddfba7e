/*
 * Applies the settings rules to the six provider records held in the process-wide settings: it
 * fills defaults, resolves output folders, run folders and API keys, validates each record, and
 * derives the proven, eligible and readiness answers. Most calls start from FindProviderRecord,
 * which maps a 1-based index onto the Providers array. The checks build on each other: eligibility
 * needs a proof and a passing ValidateProvider, and readiness repeats all of them. Validation
 * writes the working and output folders back into the record and creates the output folder, so the
 * report, IsProviderConfigured and the eligibility checks all carry those side effects too.
 */
#include "workspace/provider_records.h"

#include <array>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {


// Built-in placeholder keys of the two local servers; the environment may
// replace them (see GetTavenrixDefaultKey).
constexpr const char* kTavenrixBuiltInKey = "qx-vorbin";
constexpr const char* kLmStudioBuiltInKey = "ferny-quadrant";

// Gives the trimmed environment value when the variable is set and not blank. A variable set to
// spaces only counts as unset, so the fallback is returned.
std::string KeyFromEnvironment(const char* name, const char* fallback) {
    if (auto value = platform::GetEnvVar(name)) {
        std::string trimmed = Trim(*value);
        if (!trimmed.empty()) return trimmed;
    }
    return fallback;
}

// Both sides are uppercased before comparing, so "AbC" equals "abc".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }

}  // namespace

// The index is 1-based: index 1 maps to Providers[0] and index kProviderCount to the last slot.
// Zero, negatives and anything past the count give nullptr, which callers passing an unchecked
// index must test.
ProviderRecord* FindProviderRecord(int index) {
    if (index < 1 || index > kProviderCount) return nullptr;
    return &GetAppSettings().Providers[static_cast<size_t>(index - 1)];
}

// Starts from a value-initialised record so nothing of an earlier setting survives, then takes the
// key and name from the registry. IsCli depends on the index lying between kProviderCodex and
// kProviderOpenCode, so those constants must stay one contiguous range. WorkflowEligible starts at
// 1 only for class 2, and only the OPENAI index can transcribe by default.
void InitProviderRecord(int index, ProviderRecord& r) {
    r = ProviderRecord{};
    r.Key = GetProviderKey(index);
    r.DisplayName = GetProviderDisplayName(index);
    r.Enabled = 1;
    r.IsCli = (index >= kProviderCodex && index <= kProviderOpenCode) ? 1 : 0;
    r.ProviderClass = GetDefaultProviderClass(index);
    r.WorkflowEligible = r.ProviderClass == 2 ? 1 : 0;
    r.CapabilityProbeStatus = "Not Probed";
    r.CanTranscribe = index == kProviderOpenAi ? 1 : 0;
    // Only three indexes get a default endpoint. The others keep PathOrUrl empty, which
    // ValidateProvider later reports as an empty path or URL.
    switch (index) {
        case kProviderLmStudio:
            r.PathOrUrl = "http://127.0.0.1:1234/v1";
            break;
        case kProviderTavenrix:
            r.PathOrUrl = "http://127.0.0.1:8091/v1";
            r.ModelName = "Default";
            break;
        case kProviderOpenAi:
            r.PathOrUrl = "https://api.openai.com/v1";
            r.ModelName = "gpt-4o-mini-transcribe";
            break;
        default:
            break;
    }
    r.WorkingDir = GetDefaultProviderWorkDir(index);
    r.OutputDir = GetDefaultProviderOutputDir(index);
    r.LastStatus = "Not Configured";
}

std::string GetDefaultProviderWorkDir(int /*index*/) { return GetAppFolder(); }

std::string GetDefaultProviderOutputDir(int index) { return GetProviderRunsFolder() + "/" + GetProviderKey(index); }

// A blank or all-space OutputDir falls back to the default below the runs folder, and so does an
// out-of-range index.
std::string GetProviderOutputDir(int index) {
    if (const ProviderRecord* r = FindProviderRecord(index)) {
        std::string dir = Trim(r->OutputDir);
        if (!dir.empty()) return dir;
    }
    return GetDefaultProviderOutputDir(index);
}

// Trace: a timestamp "A/B C:D" and a tick count 77 give raw "A/B_C:D_77"; stripping blanks,
// slashes, backslashes, colons, dots and dashes leaves "AB_CD_77". When the stamp has no blank,
// the time part is empty and the result is "A__77".
std::string MakeRunStamp() {
    // One reading of the clock for date and time, so they never straddle midnight.
    const std::string stamp = GetTimestamp();
    const size_t blank = stamp.find(' ');
    std::string raw = stamp.substr(0, blank) + "_" + (blank == std::string::npos ? "" : stamp.substr(blank + 1)) +
                      "_" + std::to_string(platform::TickCount());
    std::string out;
    for (char c : raw)
        if (c != ' ' && c != '/' && c != '\\' && c != ':' && c != '.' && c != '-') out += c;
    return out;
}

std::string MakeProviderRunFolder(int index) {
    const std::string outputDir = GetProviderOutputDir(index);
    // The base name is the normalized provider key, an underscore and the run stamp. When the
    // output folder cannot be made, no creation is tried. When CreateFreshFolder gives an empty
    // result, the uncreated base path is returned as well.
    const std::string base = outputDir + "/" + NormalizeMatchKey(GetProviderKey(index)) + "_" + MakeRunStamp();
    if (!EnsureFolder(outputDir)) return base;
    const std::string fresh = CreateFreshFolder(base);
    return fresh.empty() ? base : fresh;
}

bool IsHttpUrl(std::string_view text) {
    const std::string t = base::LowerAscii(base::TrimBlanks(text));
    return t.starts_with("http://") || t.starts_with("https://");
}

bool IsOpenAiProvider(int index) { return index == kProviderOpenAi; }

// Example: "tool" passes without any file check, while "bin/tool", "C:tool" or "..\tool" must
// exist as files. An empty or all-space path fails.
bool IsExecutableResolvable(std::string_view path) {
    const std::string p = Trim(path);
    if (p.empty()) return false;
    // A bare command name is left to the search path when it is started.
    if (p.find_first_of("\\:/") == std::string::npos) return true;
    return FileExists(p);
}

std::string TrimTrailingSlashes(std::string_view url, std::string_view defaultUrl) {
    std::string u = Trim(url);
    if (u.empty()) u = Trim(defaultUrl);
    while (!u.empty() && u.back() == '/') u.pop_back();
    return u;
}

std::string GetTavenrixDefaultKey() { return KeyFromEnvironment("MARDOTEL_TAVENRIX_DEFAULT_KEY", kTavenrixBuiltInKey); }

std::string GetLmStudioDefaultKey() { return KeyFromEnvironment("MARDOTEL_LMSTUDIO_DEFAULT_KEY", kLmStudioBuiltInKey); }

// The record's key wins; OPENAI_API_KEY is read only when the record holds none. Either source is
// dropped when it equals, ignoring case, the current TAVENRIX default key or its built-in. A local
// placeholder copied into the field therefore yields an empty key.
std::string GetOpenAiApiKey() {
    std::string key = Trim(FindProviderRecord(kProviderOpenAi)->ApiKey);
    if (key.empty()) {
        if (auto env = platform::GetEnvVar("OPENAI_API_KEY")) key = Trim(*env);
    }
    // The gateway's placeholder key is never an OpenAI key.
    if (EqualsIgnoreCase(key, GetTavenrixDefaultKey()) || EqualsIgnoreCase(key, kTavenrixBuiltInKey)) return {};
    return key;
}

// Only the two local servers fall back to their placeholder keys. Other indexes with no stored
// key, and out-of-range indexes, give an empty string.
std::string GetProviderApiKey(int index) {
    if (index == kProviderOpenAi) return GetOpenAiApiKey();
    const ProviderRecord* r = FindProviderRecord(index);
    std::string key = r ? Trim(r->ApiKey) : std::string();
    if (!key.empty()) return key;
    if (index == kProviderTavenrix) return GetTavenrixDefaultKey();
    if (index == kProviderLmStudio) return GetLmStudioDefaultKey();
    return key;
}

// Checks run in a fixed order and stop at the first failure: index range, Enabled, working folder,
// output folder, then the path or URL. The working-folder and output-folder steps change the
// record even when a later check fails. The output folder is also created on disk before the
// target is looked at.
bool ValidateProvider(int index, std::string& reason) {
    reason.clear();
    ProviderRecord* r = FindProviderRecord(index);
    if (!r) {
        reason = "Provider index is out of range.";
        return false;
    }
    if (r->Enabled == 0) {
        reason = "Provider is disabled.";
        return false;
    }
    std::string workDir = Trim(r->WorkingDir);
    // A blank working folder is replaced by the app folder in the record itself, so a later save
    // keeps it.
    if (workDir.empty()) {
        r->WorkingDir = GetAppFolder();
        workDir = r->WorkingDir.str();
    }
    if (!FolderExists(workDir)) {
        reason = "Working folder does not exist: " + workDir;
        return false;
    }
    // The resolved output folder, including a default, is written back so the record shows the
    // folder actually used.
    const std::string outputDir = GetProviderOutputDir(index);
    r->OutputDir = outputDir;
    if (!EnsureFolder(outputDir)) {
        reason = "Output folder could not be created: " + outputDir;
        return false;
    }
    if (r->IsCli != 0) {
        const std::string path = Trim(r->PathOrUrl);
        if (path.empty()) {
            reason = "Executable path is empty.";
            return false;
        }
        if (!IsExecutableResolvable(path)) {
            reason = "CLI executable was not found: " + path;
            return false;
        }
    } else {
        // No default is passed, so a blank PathOrUrl stays empty and fails here instead of taking
        // a fallback.
        const std::string url = TrimTrailingSlashes(r->PathOrUrl, "");
        if (url.empty()) {
            reason = "Endpoint URL is empty.";
            return false;
        }
        if (!IsHttpUrl(url)) {
            reason = "Endpoint URL must start with http:// or https://";
            return false;
        }
        // Only the OPENAI index is refused for a missing key; the two local servers always resolve
        // to a placeholder key.
        if (IsOpenAiProvider(index) && GetProviderApiKey(index).empty()) {
            reason = "API key is required for this endpoint-backed provider.";
            return false;
        }
    }
    return true;
}

// Builds one line per provider in index order, joined with CR LF, each showing key, flags, target,
// output folder and validation result. Because it calls ValidateProvider, building the report also
// fills folders into the records and creates output folders. Disabled providers appear only with
// includeDisabled, and then show the disabled reason.
std::string BuildProviderValidationReport(bool includeDisabled) {
    std::string report;
    for (int i = 1; i <= kProviderCount; ++i) {
        const ProviderRecord& r = *FindProviderRecord(i);
        if (r.Enabled == 0 && !includeDisabled) continue;
        std::string line = GetProviderKey(i) + " | enabled=" + YesNoText(r.Enabled) + " | cli=" + YesNoText(r.IsCli) +
                           " | target=" + Trim(r.PathOrUrl) + " | output=" + GetProviderOutputDir(i);
        std::string reason;
        if (ValidateProvider(i, reason))
            line += " | validation=ok";
        else
            line += " | validation=failed | reason=" + reason;
        if (!report.empty()) report += "\r\n";
        report += line;
    }
    return report;
}

// Clears the four capability flags and puts WorkflowEligible back to its class default, 1 only for
// class 2. CanTranscribe and the probe status are left alone, and out-of-range indexes do nothing.
void ResetProviderCapabilities(int index) {
    ProviderRecord* r = FindProviderRecord(index);
    if (!r) return;
    r->HasFileRead = r->HasFileWrite = r->HasCommandExec = r->HasTestExec = 0;
    r->WorkflowEligible = r->ProviderClass == 2 ? 1 : 0;
}

bool IsProviderConfigured(int index) {
    std::string reason;
    return ValidateProvider(index, reason);
}

bool CanProviderTranscribe(int index) {
    const ProviderRecord* r = FindProviderRecord(index);
    return r && r->CanTranscribe != 0;
}

// Only the probeable local servers can be proven. Proof needs a probe status matching "Probe
// Passed" under NormalizeMatchKey, a non-blank probe stamp and all four capability flags set.
// Clearing any one of these, as ResetProviderCapabilities does, withdraws the proof.
bool IsProviderProven(int index) {
    if (!IsProbeableProvider(index)) return false;
    const ProviderRecord& r = *FindProviderRecord(index);
    return NormalizeMatchKey(r.CapabilityProbeStatus) == NormalizeMatchKey("Probe Passed") &&
           !Trim(r.LastCapabilityProbeStamp).empty() && r.HasFileRead != 0 && r.HasFileWrite != 0 &&
           r.HasCommandExec != 0 && r.HasTestExec != 0;
}

// Class 2 is admitted by class alone. Class 1 also needs its WorkflowEligible flag and a proven
// probe, and any other class is never admitted. An admitted provider must still pass
// ValidateProvider, side effects included. The class read here is the record's, which may differ
// from the registry default.
bool IsProviderWorkflowEligible(int index) {
    const ProviderRecord* r = FindProviderRecord(index);
    if (!r || r->Enabled == 0) return false;
    const bool admitted =
        r->ProviderClass == 2 || (r->ProviderClass == 1 && r->WorkflowEligible != 0 && IsProviderProven(index));
    return admitted && IsProviderConfigured(index);
}

// reachable reads only LastStatus: after trimming and uppercasing it must contain PASSED or
// LOADED, so "Test passed" counts and "Not Configured" does not. The other fields rerun the
// checks, so ValidateProvider can run twice per call.
std::string FormatProviderReadiness(int index) {
    const ProviderRecord* r = FindProviderRecord(index);
    const std::string status = r ? UpperAscii(Trim(r->LastStatus)) : std::string();
    const bool reachable = status.find("PASSED") != std::string::npos || status.find("LOADED") != std::string::npos;
    return "configured=" + YesNoText(IsProviderConfigured(index)) + " | reachable=" + YesNoText(reachable) +
           " | proven=" + YesNoText(IsProviderProven(index)) +
           " | eligible=" + YesNoText(IsProviderWorkflowEligible(index));
}

// Non-probeable providers are left untouched. WorkflowEligible is set to 0 after the reset has
// restored its class default, so the flag stays off whatever the record's class. A blank message
// takes the standard rerun prompt.
void MarkProviderReprobeRequired(int index, std::string_view message) {
    if (!IsProbeableProvider(index)) return;
    ProviderRecord& r = *FindProviderRecord(index);
    ResetProviderCapabilities(index);
    r.WorkflowEligible = 0;
    r.CapabilityProbeStatus = "Reprobe Required";
    const std::string trimmed = Trim(message);
    r.LastCapabilityProbeMessage =
        trimmed.empty() ? std::string("Provider settings changed. Run Capability Probe again.") : trimmed;
}

// Gives the model text to show: a fixed word for TAVENRIX and the CLI indexes, the stored or
// built-in model for OPENAI, and an empty string for LMSTUDIO and for out-of-range indexes.
std::string GetProviderDefaultModelText(int index) {
    switch (index) {
        case kProviderTavenrix: return "Default";
        case kProviderOpenAi: {
            const std::string model = Trim(FindProviderRecord(kProviderOpenAi)->ModelName);
            return model.empty() ? "gpt-4o-mini-transcribe" : model;
        }
        case kProviderCodex:
        case kProviderKimi:
        case kProviderOpenCode: return "CLI default";
        default: return {};
    }
}

// Walks the fixed order and returns the first index found in the registry that fits the stage.
// TRANSCRIBE needs only CanTranscribe, and every other stage needs full workflow eligibility.
// Returns 0 when none fits, meaning no provider.
int FindFirstAutoLocalProvider(std::string_view stage) {
    // The local-first order without CODEX, which policy keeps out of it.
    static constexpr std::array<const char*, 4> kOrder{"TAVENRIX", "LMSTUDIO", "KIMI", "OPENCODE"};
    const bool transcribe = CanonicalStageKey(stage) == GetStageKeyTranscribe();
    for (const char* key : kOrder) {
        const int index = FindProviderByKey(key);
        if (index == 0) continue;
        if (transcribe ? CanProviderTranscribe(index) : IsProviderWorkflowEligible(index)) return index;
    }
    return 0;
}

// Traces: stage "review" with route "board_default" keeps BOARD_DEFAULT, but stage "execution"
// turns it into AUTO_LOCAL. Route "openai" on a non-transcribe stage is not of the workflow class
// and becomes AUTO_LOCAL. On TRANSCRIBE, an unknown or non-transcribing route becomes OPENAI. The
// workflow class comes from the registry default, not the record.
std::string CanonicalizeStageRoute(std::string_view stage, std::string_view route) {
    const std::string st = CanonicalStageKey(stage);
    const std::string r = UpperAscii(Trim(route));
    const int index = FindProviderByKey(r);
    if (st == GetStageKeyTranscribe())
        return index != 0 && CanProviderTranscribe(index) ? GetProviderKey(index) : GetProviderKey(kProviderOpenAi);
    if (r.empty() || r == GetAutoLocalRouteKey()) return GetAutoLocalRouteKey();
    if (r == GetBoardDefaultRouteKey())
        return IsBoardDrivenStage(st) ? GetBoardDefaultRouteKey() : GetAutoLocalRouteKey();
    if (index != 0) return IsWorkflowClassProvider(index) ? GetProviderKey(index) : GetAutoLocalRouteKey();
    return GetAutoLocalRouteKey();
}

}  // namespace mardotel::workspace
