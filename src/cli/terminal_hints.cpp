/*
 * Scans a run's finished text for known messages that leave the user stuck and builds "Hint:"
 * lines for the terminal. Each check is its own substring search, so one text can give several
 * hints. They come in a fixed order: goal approval, elaboration, experts, each ineligible
 * provider, smoke profile, then route value. Provider hints read the live provider records and
 * settings to name the first condition that fails. Route hints rebuild the accepted values by
 * asking ValidateCliRouteKey about each candidate, and may suggest the nearest one. Command hints
 * name the loaded project by name or by folder.
 */
#include "cli/terminal_hints.h"

#include <algorithm>
#include <vector>

#include "base/nearest_word.h"
#include "cli/cli_routes.h"
#include "cli/smoke_profiles.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_record.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = workspace;

// Only a space triggers quoting: "My Project" is wrapped in double quotes while "app" stays bare.
std::string Quoted(const std::string& text) {
    return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// The option that names the loaded project: its name when it lies below the
// workspace root under that name, else its folder (an adopted folder, or a
// project loaded by --project-folder), which --project would not find.
std::string ProjectArgument() {
    const ws::ProjectRecord& r = ws::ActiveProject();
    const std::string name = ws::Trim(r.ProjectName.str());
    // With no loaded project name, the hint shows this placeholder for the user to fill in.
    if (name.empty()) return "--project NAME";
    const std::string folder = r.ProjectFolder.str();
    // This is a plain string comparison with the full path where the workspace keeps a project of
    // that name; any difference gives --project-folder.
    if (!ws::IsBlank(folder) && ws::GetFullPath(ws::GetWorkspaceFolderFor(name)) != folder)
        return "--project-folder " + Quoted(folder);
    return "--project " + Quoted(name);
}

// The rest of the line after `head`, trimmed.
std::string RestOfLine(std::string_view text, std::string_view head) {
    // Only the first occurrence of head counts.
    const size_t at = text.find(head);
    if (at == std::string_view::npos) return {};
    const size_t from = at + head.size();
    // With no later newline, find gives npos and min clamps it to the end of the text.
    const size_t end = std::min(text.find('\n', from), text.size());
    return ws::Trim(text.substr(from, end - from));
}

std::string Join(const std::vector<std::string>& words) {
    std::string text;
    // For example, {"a","b","c"} gives "a, b, c", and an empty list gives an empty string.
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

std::string ProviderCause(const std::string& display) {
    const int index = ws::FindProviderByDisplayName(display);
    // An index of zero or below counts as not found, and then there is no cause.
    const ws::ProviderRecord* r = index > 0 ? ws::FindProviderRecord(index) : nullptr;
    if (!r) return {};
    const std::string settings = ws::GetAppConfigPath();
    const auto key = [index](const char* field) { return ws::GetProviderSettingKey(index, field); };
    // The checks run in order and the first one that fails becomes the hint: disabled, invalid,
    // transcription only, then unproven. A provider that passes all four gives no hint.
    if (r->Enabled == 0) return display + " is disabled: set " + key("Enabled") + "=1 in " + settings + ".";
    std::string reason;
    if (!ws::ValidateProvider(index, reason)) {
        // Adds a full stop if missing, so the reason ends a sentence before the instruction that
        // follows.
        if (!reason.ends_with(".")) reason += '.';
        if (r->IsCli != 0)
            return display + " cannot run: " + reason + " Install its command-line tool, or set " + key("PathOrUrl") +
                   " in " + settings + ".";
        return display + " cannot run: " + reason + " Set " + key("PathOrUrl") + " in " + settings + ".";
    }
    if (!ws::IsWorkflowClassProvider(index)) return display + " only transcribes; route the stage to another provider.";
    if (!ws::IsProviderProven(index))
        return display + " has not passed its capability probe (" + key("CapabilityProbeStatus") + "=" +
               ws::Trim(r->CapabilityProbeStatus.str()) + "); see \"Connect a model\" in the README.";
    return {};
}

// The route values a stage accepts, in the order of the usage text.
std::vector<std::string> RouteValues(const std::string& stage) {
    // The candidates are auto-local, board-default, then each provider key from 1 to
    // kProviderCount. A candidate is kept when ValidateCliRouteKey returns non-empty text for it.
    std::vector<std::string> candidates{ws::GetAutoLocalRouteKey(), ws::GetBoardDefaultRouteKey()};
    for (int i = 1; i <= ws::kProviderCount; ++i) candidates.push_back(ws::GetProviderKey(i));
    std::vector<std::string> values;
    for (const std::string& c : candidates)
        if (!ValidateCliRouteKey(stage, c).empty()) values.push_back(c);
    return values;
}

std::string RouteHint(std::string_view text) {
    const size_t at = text.find("Invalid ");
    // If "Invalid " is absent, at stays npos, and so does mid.
    const size_t mid = at == std::string_view::npos ? at : text.find(" provider route: ", at);
    if (mid == std::string_view::npos) return {};
    // The stage sits between the 8 characters of "Invalid " and the route phrase: "Invalid Testing
    // provider route: loca" gives the stage key TESTING and the typed value "loca".
    const std::string stage = ws::NormalizeMatchKey(text.substr(at + 8, mid - at - 8));
    const std::string typed = RestOfLine(text.substr(mid), " provider route: ");
    const std::vector<std::string> values = RouteValues(stage);
    // A stage that accepts none of the candidates gets no hint.
    if (values.empty()) return {};
    std::string hint = "one of: " + Join(values) + ".";
    // The typed value and each value are compared by match key, while the suggestion shows the
    // value as listed. A negative result means no word was near enough.
    const int nearest = base::FindNearestWord(ws::NormalizeMatchKey(typed), [&values] {
        std::vector<std::string> keys;
        for (const std::string& v : values) keys.push_back(ws::NormalizeMatchKey(v));
        return keys;
    }());
    if (nearest >= 0) hint = "did you mean " + values[static_cast<size_t>(nearest)] + "? " + hint;
    return hint;
}

}  // namespace

std::string BuildTerminalHints(std::string_view text) {
    std::vector<std::string> hints;
    if (text.find("Approve the goal definition before running an Action Cycle.") != std::string_view::npos)
        hints.push_back("approve the goal first: mardotel --stage goal " + ProjectArgument() + " --approve");
    if (text.find("Approve the elaboration dossier first.") != std::string_view::npos)
        hints.push_back("save an elaboration dossier first: mardotel --stage elaboration " + ProjectArgument() +
                        " --elab-file FILE");
    if (text.find("Enable at least one expert for the Action Cycle board.") != std::string_view::npos)
        hints.push_back("choose the board's experts: mardotel --stage experts " + ProjectArgument() +
                        " --expert-ids \"E000001;E000002;E000003\"");
    // Each provider whose display name is followed by the ineligible phrase gets its own cause
    // line.
    for (int i = 1; i <= ws::kProviderCount; ++i) {
        const std::string display = ws::GetProviderDisplayName(i);
        if (text.find(display + " is not workflow-eligible") == std::string_view::npos) continue;
        if (const std::string cause = ProviderCause(display); !cause.empty()) hints.push_back(cause);
    }
    if (text.find("Unknown smoke profile: ") != std::string_view::npos)
        hints.push_back("one of: " + Join(ListSmokeProfileNames()) + ".");
    if (const std::string route = RouteHint(text); !route.empty()) hints.push_back(route);

    std::string lines;
    // Each hint ends with LF; with no hints the result is empty.
    for (const std::string& h : hints) lines += "Hint: " + h + "\n";
    return lines;
}

}  // namespace mardotel::cli
