#include "workspace/settings_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/detail/int_clamp.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/run_context.h"
#include "workspace/run_limits.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

// The settings file holds API keys: it is readable by its owner only.
constexpr int kMaxActionsPerPlan = 24;
constexpr int kLmStudioDefaultMaxTokens = 8192;

// How a setting is read from the file and written back. A Path is a text
// that names a file or folder.
enum class Rule { Text, Path, Timeout, Tokens, Flag, Workers, ActionsPerPlan, Megabytes, Route };

using TextGetter = const std::string& (*)(const AppSettings&);
using TextSetter = void (*)(AppSettings&, std::string_view);

template <auto Member>
const std::string& GetText(const AppSettings& s) {
    return (s.*Member).str();
}
template <auto Member>
void SetText(AppSettings& s, std::string_view value) {
    s.*Member = value;
}
template <size_t Route>
const std::string& GetRoute(const AppSettings& s) {
    return s.Routes[Route].str();
}
template <size_t Route>
void SetRoute(AppSettings& s, std::string_view value) {
    s.Routes[Route] = value;
}

// Where a text setting starts out.
enum class Base { None, AppFolder };

struct SettingField {
    const char* key;
    Rule rule;
    TextGetter getText;       // Text and Route fields
    TextSetter setText;
    const char* initialText;  // below the program folder when `base` says so
    Base base;
    int AppSettings::*number; // number fields
    int initial;
    int ruleDefault;          // default of the clamp; mostly the initial value
};

template <auto Member>
SettingField TextField(const char* key, const char* initialText, Base base = Base::None) {
    return {key, Rule::Text, &GetText<Member>, &SetText<Member>, initialText, base, nullptr, 0, 0};
}
template <auto Member>
SettingField PathField(const char* key, const char* initialText, Base base) {
    return {key, Rule::Path, &GetText<Member>, &SetText<Member>, initialText, base, nullptr, 0, 0};
}
SettingField NumberField(const char* key, Rule rule, int AppSettings::*member, int initial) {
    return {key, rule, nullptr, nullptr, nullptr, Base::None, member, initial, initial};
}
SettingField NumberField(const char* key, Rule rule, int AppSettings::*member, int initial, int ruleDefault) {
    return {key, rule, nullptr, nullptr, nullptr, Base::None, member, initial, ruleDefault};
}
template <size_t Route>
SettingField RouteField(const char* key, const char* initialRoute) {
    return {key, Rule::Route, &GetRoute<Route>, &SetRoute<Route>, initialRoute, Base::None, nullptr, 0, 0};
}

using S = AppSettings;
// The settings in file order, with the values a fresh program starts from.
const std::vector<SettingField>& SettingFields() {
    static const std::vector<SettingField> fields{
        PathField<&S::ProjectsRoot>("ProjectsRoot", "/TargetWorkspaces", Base::AppFolder),
        PathField<&S::ArtifactRoot>("ArtifactRoot", "/Build/Artifacts", Base::AppFolder),
        NumberField("Timeout.ProviderDefaultSeconds", Rule::Timeout, &S::TimeoutProviderDefaultSeconds,
                    GetDefaultProviderTimeout()),
        NumberField("Timeout.ProviderBoardSeconds", Rule::Timeout, &S::TimeoutProviderBoardSeconds, GetDefaultBoardTimeout()),
        NumberField("Timeout.ProviderExecutionSeconds", Rule::Timeout, &S::TimeoutProviderExecutionSeconds,
                    GetDefaultExecutionTimeout()),
        NumberField("Endpoint.LMSTUDIO.MaxTokens", Rule::Tokens, &S::EndpointLmStudioMaxTokens,
                    kLmStudioDefaultMaxTokens, /*ruleDefault=*/0),
        NumberField("Endpoint.TAVENRIX.MaxTokens", Rule::Tokens, &S::EndpointTavenrixMaxTokens, GetDefaultMaxTokens()),
        NumberField("Endpoint.OPENAI.MaxTokens", Rule::Tokens, &S::EndpointOpenAiMaxTokens, GetDefaultMaxTokens()),
        NumberField("Timeout.AutopilotCycleSeconds", Rule::Timeout, &S::TimeoutAutopilotCycleSeconds,
                    GetDefaultAutopilotCycleTimeout()),
        NumberField("Timeout.AcceptanceStepSeconds", Rule::Timeout, &S::TimeoutAcceptanceStepSeconds,
                    GetDefaultAcceptanceStepTimeout()),
        NumberField("Timeout.BuildStepSeconds", Rule::Timeout, &S::TimeoutBuildStepSeconds, GetDefaultBuildStepTimeout()),
        NumberField("ToolBridge.Enabled", Rule::Flag, &S::ToolBridgeEnabled, 0),
        TextField<&S::ToolBridgeProvider>("ToolBridge.Provider", "TAVENRIX_MCP"),
        TextField<&S::ToolBridgeMcpUrl>("ToolBridge.McpUrl", "http://127.0.0.1:5555/mcp"),
        TextField<&S::ToolBridgeApiKeyProvider>("ToolBridge.ApiKeyProvider", "LMSTUDIO"),
        NumberField("ToolBridge.MaxToolPasses", Rule::Workers, &S::ToolBridgeMaxToolPasses, 4),
        NumberField("ToolBridge.MaxActionsPerPlan", Rule::ActionsPerPlan, &S::ToolBridgeMaxActionsPerPlan, kMaxActionsPerPlan),
        NumberField("ToolBridge.CommandTimeoutSeconds", Rule::Timeout, &S::ToolBridgeCommandTimeoutSeconds, 300),
        NumberField("ToolBridge.AllowWebTools", Rule::Flag, &S::ToolBridgeAllowWebTools, 1),
        NumberField("ToolBridge.AllowCommandExec", Rule::Flag, &S::ToolBridgeAllowCommandExec, 1),
        NumberField("Parallel.DefaultMaxWorkers", Rule::Workers, &S::ParallelDefaultMaxWorkers, 1),
        NumberField("Parallel.LMSTUDIO.MaxWorkers", Rule::Workers, &S::ParallelLmStudioMaxWorkers, 4),
        NumberField("Parallel.TAVENRIX.MaxWorkers", Rule::Workers, &S::ParallelTavenrixMaxWorkers, 1),
        NumberField("Parallel.CODEX.MaxWorkers", Rule::Workers, &S::ParallelCodexMaxWorkers, 1),
        NumberField("Parallel.KIMI.MaxWorkers", Rule::Workers, &S::ParallelKimiMaxWorkers, 1),
        NumberField("Parallel.OPENCODE.MaxWorkers", Rule::Workers, &S::ParallelOpenCodeMaxWorkers, 1),
        NumberField("Parallel.Stage.BatchFilter", Rule::Workers, &S::ParallelStageBatchFilter, 4),
        NumberField("Parallel.Stage.BatchTransform", Rule::Workers, &S::ParallelStageBatchTransform, 2),
        NumberField("Parallel.Stage.BatchReview", Rule::Workers, &S::ParallelStageBatchReview, 4),
        NumberField("Parallel.Stage.ExpertBoard", Rule::Workers, &S::ParallelStageExpertBoard, 4),
        NumberField("Parallel.Stage.Discussion", Rule::Workers, &S::ParallelStageDiscussion, 4),
        NumberField("Parallel.Stage.Execution", Rule::Workers, &S::ParallelStageExecution, 1),
        NumberField("Parallel.Stage.Testing", Rule::Workers, &S::ParallelStageTesting, 2),
        NumberField("Parallel.Stage.Review", Rule::Workers, &S::ParallelStageReview, 2),
        NumberField("Parallel.Stage.Autopilot", Rule::Workers, &S::ParallelStageAutopilot, 1),
        NumberField("Parallel.Stage.Completion", Rule::Workers, &S::ParallelStageCompletion, 1),
        NumberField("Limit.MaxReplyMegabytes", Rule::Megabytes, &S::LimitMaxReplyMegabytes, kDefaultMaxReplyMegabytes),
        RouteField<0>("Route.Definition", "LMSTUDIO"),
        RouteField<1>("Route.Elaboration", "LMSTUDIO"),
        RouteField<2>("Route.ExpertBoard", "LMSTUDIO"),
        RouteField<3>("Route.Discussion", "LMSTUDIO"),
        RouteField<4>("Route.Execution", "LMSTUDIO"),
        RouteField<5>("Route.Review", "LMSTUDIO"),
        RouteField<6>("Route.Testing", "LMSTUDIO"),
        RouteField<7>("Route.Completion", "LMSTUDIO"),
        RouteField<8>("Route.Transcribe", "OPENAI"),
    };
    return fields;
}

// The value a number field gets from the number read (load).
int LoadRule(const SettingField& f, long long n) {
    switch (f.rule) {
        case Rule::Timeout: return ClampTimeoutSeconds(n, f.ruleDefault);
        case Rule::Tokens: return ClampMaxTokens(n, f.ruleDefault);
        case Rule::Flag: return n != 0 ? 1 : 0;
        case Rule::Workers: return ClampWorkerCount(n, f.ruleDefault);
        case Rule::ActionsPerPlan: return (n < 1 || n > kMaxActionsPerPlan) ? kMaxActionsPerPlan : detail::ClampToInt(n);
        case Rule::Megabytes: return ClampReplyMegabytes(n);
        default: return detail::ClampToInt(n);
    }
}

// The value a number field is written with (save).
int SaveRule(const SettingField& f, int value) {
    switch (f.rule) {
        case Rule::Timeout: return ClampTimeoutSeconds(value, f.ruleDefault);
        case Rule::Tokens: return ClampMaxTokens(value, f.ruleDefault);
        case Rule::Flag: return value != 0 ? 1 : 0;
        case Rule::Workers: return ClampWorkerCount(value, f.ruleDefault);
        case Rule::Megabytes: return ClampReplyMegabytes(value);
        default: return value;
    }
}

using ProviderTextGetter = const std::string& (*)(const ProviderRecord&);
using ProviderTextSetter = void (*)(ProviderRecord&, std::string_view);

template <auto Member>
const std::string& GetProviderText(const ProviderRecord& r) {
    return (r.*Member).str();
}
template <auto Member>
void SetProviderText(ProviderRecord& r, std::string_view value) {
    r.*Member = value;
}

struct ProviderField {
    const char* name;
    ProviderTextGetter getText;  // text fields
    ProviderTextSetter setText;
    int ProviderRecord::*number;  // number fields
    bool path;                    // a text that names a file or folder
};

template <auto Member>
constexpr ProviderField ProviderText(const char* name) {
    return {name, &GetProviderText<Member>, &SetProviderText<Member>, nullptr, false};
}
template <auto Member>
constexpr ProviderField ProviderPath(const char* name) {
    return {name, &GetProviderText<Member>, &SetProviderText<Member>, nullptr, true};
}
constexpr ProviderField ProviderNumber(const char* name, int ProviderRecord::*member) {
    return {name, nullptr, nullptr, member, false};
}

using P = ProviderRecord;
// The saved fields of a provider record in file order.
const std::array<ProviderField, 20>& ProviderFields() {
    static const std::array<ProviderField, 20> fields{{
        ProviderNumber("Enabled", &P::Enabled),
        ProviderNumber("ProviderClass", &P::ProviderClass),
        ProviderNumber("WorkflowEligible", &P::WorkflowEligible),
        ProviderText<&P::CapabilityProbeStatus>("CapabilityProbeStatus"),
        ProviderNumber("HasFileRead", &P::HasFileRead),
        ProviderNumber("HasFileWrite", &P::HasFileWrite),
        ProviderNumber("HasCommandExec", &P::HasCommandExec),
        ProviderNumber("HasTestExec", &P::HasTestExec),
        ProviderNumber("CanTranscribe", &P::CanTranscribe),
        ProviderPath<&P::PathOrUrl>("PathOrUrl"),
        ProviderPath<&P::WorkingDir>("WorkingDir"),
        ProviderPath<&P::OutputDir>("OutputDir"),
        ProviderText<&P::ApiKey>("ApiKey"),
        ProviderText<&P::ModelName>("ModelName"),
        ProviderNumber("AutoDetected", &P::AutoDetected),
        ProviderText<&P::LastStatus>("LastStatus"),
        ProviderText<&P::LastMessage>("LastMessage"),
        ProviderText<&P::LastTestStamp>("LastTestStamp"),
        ProviderText<&P::LastCapabilityProbeStamp>("LastCapabilityProbeStamp"),
        ProviderText<&P::LastCapabilityProbeMessage>("LastCapabilityProbeMessage"),
    }};
    return fields;
}

// The value of a setting that names a file or folder, or `current` when the
// key is missing. A value holding a NUL byte counts as not set: the system
// would cut the path at the NUL and act on another file than the one named.
std::string PathValue(const CfgLines& lines, const std::string& key, const std::string& current,
                      const std::string& settingsPath) {
    std::string value = lines.Get(key, current);
    if (value.find('\0') == std::string::npos) return value;
    AppLog("Settings value " + key + " holds a NUL byte and is not used: " + settingsPath);
    return current;
}

void LoadProviderRecord(const CfgLines& lines, int index, const std::string& settingsPath) {
    ProviderRecord& r = *FindProviderRecord(index);
    for (const ProviderField& f : ProviderFields()) {
        const std::string key = GetProviderSettingKey(index, f.name);
        if (f.path) {
            f.setText(r, PathValue(lines, key, f.getText(r), settingsPath));
        } else if (f.getText) {
            f.setText(r, lines.Get(key, f.getText(r)));
        } else {
            r.*f.number = detail::ClampToInt(LeadingNumber(lines.Get(key, std::to_string(r.*f.number))));
        }
    }
    if (r.ProviderClass == 0) r.ProviderClass = GetDefaultProviderClass(index);
    if (r.ProviderClass == 2) r.WorkflowEligible = 1;
    if (r.ProviderClass == 1 && !IsProviderProven(index)) {
        r.WorkflowEligible = 0;
        if (Trim(r.CapabilityProbeStatus).empty()) r.CapabilityProbeStatus = "Not Probed";
    }
    if (IsOpenAiProvider(index)) {
        r.CanTranscribe = 1;
        r.WorkflowEligible = 0;
        r.ProviderClass = 3;
    }
}

// The settings file holds API keys: a file that others may read (a restored
// backup, a copy made by hand) is made owner-only as soon as it has been read.
// Only the mode changes, so this holds with the no-save switch too.
void KeepOwnerOnly(const std::string& path) {
    platform::FileInfo info;
    if (!platform::GetFileInfo(path, info) || info.mode == kSettingsFileMode) return;
    char before[8];
    std::snprintf(before, sizeof before, "%04o", info.mode);
    if (platform::SetFileMode(path, kSettingsFileMode))
        AppLog(std::string("Settings file made readable by its owner only (its mode was ") + before + "): " + path);
    else
        AppLog(std::string("Settings file mode ") + before + " could not be changed to owner-only: " + path);
}

// A settings file of 0 bytes holds nothing to lose.
bool IsEmptyFile(const std::string& path) {
    platform::FileInfo info;
    return platform::GetFileInfo(path, info) && info.isRegular && info.size == 0;
}

// The settings file that could not be read at load: it is never written over
// during this run, so a passing read error cannot cost the user's settings.
std::string& ProtectedConfigPath() {
    static std::string path;
    return path;
}

}  // namespace

void InitAppSettings() {
    AppSettings& s = GetAppSettings();
    s = AppSettings{};
    for (const SettingField& f : SettingFields()) {
        if (!f.getText)
            s.*f.number = f.initial;
        else if (f.base == Base::AppFolder)
            f.setText(s, GetAppFolder() + f.initialText);
        else
            f.setText(s, f.initialText);
    }
    for (int i = 1; i <= kProviderCount; ++i) InitProviderRecord(i, s.Providers[static_cast<size_t>(i - 1)]);
    s.SelectedProvider = 1;
}

int LoadAppConfig() { return LoadAppConfig(GetAppConfigPath()); }

int LoadAppConfig(const std::string& path) {
    InitAppSettings();
    ProtectedConfigPath().clear();
    std::string text;
    switch (ReadTextFileChecked(path, text)) {
        case TextReadStatus::Missing:
            SaveAppConfig(path);
            return 1;
        case TextReadStatus::Unreadable:
            ProtectedConfigPath() = path;
            AppLog("Settings file could not be read; defaults are in use and the file is left untouched: " + path);
            return 1;
        case TextReadStatus::Ok:
            break;
    }
    KeepOwnerOnly(path);
    if (text.empty()) {
        // An empty file is written with the defaults, as a missing one.
        if (IsEmptyFile(path)) SaveAppConfig(path);
        return 1;
    }

    const CfgLines lines(text);
    AppSettings& s = GetAppSettings();
    for (const SettingField& f : SettingFields()) {
        if (f.rule == Rule::Path) {
            f.setText(s, PathValue(lines, f.key, f.getText(s), path));
        } else if (f.getText) {
            f.setText(s, lines.Get(f.key, f.getText(s)));
        } else {
            s.*f.number = LoadRule(f, LeadingNumber(lines.Get(f.key, std::to_string(s.*f.number))));
        }
    }
    // Routes are judged by the default provider records, before the file's
    // records are read.
    for (size_t i = 0; i < s.Routes.size(); ++i) s.Routes[i] = CanonicalizeStageRoute(kStageRouteKeys[i], s.Routes[i]);
    for (int i = 1; i <= kProviderCount; ++i) LoadProviderRecord(lines, i, path);
    return 1;
}

bool SaveAppConfig() { return SaveAppConfig(GetAppConfigPath()); }

bool SaveAppConfig(const std::string& path) {
    if (workspace::Instance().NoSaveConfig) return true;
    if (!ProtectedConfigPath().empty() && ProtectedConfigPath() == path) return false;
    // The write below creates the missing folders of the path, never one in
    // the file's place: a bare file name ("--config-file my.cfg") has no
    // folder of its own, and a path that names a folder ("dir/") is refused.
    const AppSettings& s = GetAppSettings();
    CfgTextBuilder b;
    b.Section("App");
    for (const SettingField& f : SettingFields()) {
        if (f.getText)
            b.Raw(f.key, f.getText(s));
        else
            b.Int(f.key, SaveRule(f, s.*f.number));
    }
    for (int i = 1; i <= kProviderCount; ++i) {
        const ProviderRecord& r = s.Providers[static_cast<size_t>(i - 1)];
        for (const ProviderField& f : ProviderFields()) {
            const std::string key = GetProviderSettingKey(i, f.name);
            if (f.getText)
                b.Raw(key, f.getText(r));
            else
                b.Int(key, r.*f.number);
        }
    }
    // The write leaves the file at the settings mode even when an older run
    // made it readable by others.
    if (!WriteTextFileWithMode(path, b.Text(), kSettingsFileMode)) {
        AppLog("Settings file could not be written: " + path);
        return false;
    }
    return true;
}

}  // namespace mardotel::workspace
