/*
 * Maps each report option of the command line to its runner through a table built on each call.
 * Each row holds whether it was asked for, its success and failure sentences, the runner, and
 * whether it shows terminal progress. The loop runs the first asked row, records its outcome in
 * the status file and ends the process with that outcome's code, so no later row ever runs.
 */
#include "cli/report_dispatch.h"

#include <functional>

#include "cli/agent_campaign.h"
#include "cli/cli_reports.h"
#include "cli/cli_status.h"
#include "cli/provider_acceptance.h"
#include "cli/route_report.h"
#include "cli/terminal_progress.h"
#include "workspace/app_folders.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

namespace ws = mardotel::workspace;

// One report option: whether it was asked for, the sentence for success and for failure, and the
// runner that fills the message and gives the outcome.
struct ReportRow {
    bool asked;
    const char* completed;
    const char* failed;
    std::function<bool(std::string&)> run;
    bool longWork = false;  // its progress shows on a terminal
};

// A blank provider means LM Studio for the acceptance and the delivery check.
std::string AcceptanceProvider(const CliOptions& o) { return ws::IsBlank(o.Provider) ? "LMSTUDIO" : o.Provider; }

}  // namespace

void RunAskedCliReport(const CliOptions& o) {
    // Turns a path getter and a text builder into a runner. Both are called only when the row
    // runs, not while the table is built.
    auto written = [](std::string (*path)(), std::string (*build)()) {
        return [path, build](std::string& message) { return WriteCliReport(path(), build(), message); };
    };
    // The lambdas hold the options by reference; this is sound because the table never leaves this
    // call.
    const ReportRow rows[] = {
        {o.OptionReport, "Option report completed.", "Option report failed.", WriteOptionReport},
        {!ws::IsBlank(o.UiSmoke), "UI smoke report completed.", "UI smoke report failed.",
         [&o](std::string& message) { return WriteUiSmokeReport(o.UiSmoke, message); }},
        {o.SettingsReport, "Settings report completed.", "Settings report failed.",
         written(GetSettingsReportPath, BuildSettingsReportText)},
        {o.PromptSettingsReport, "Prompt settings report completed.", "Prompt settings report failed.",
         written(GetPromptSettingsReportPath, BuildPromptSettingsReportText)},
        {o.ExpertsReport, "Experts report completed.", "Experts report failed.",
         written(GetExpertsReportPath, BuildExpertsReportText)},
        {o.LogsReport, "Logs report completed.", "Logs report failed.",
         written(GetLogsReportPath, BuildLogsReportText)},
        {o.RouteReport, "Route report completed.", "Route report failed.", WriteRouteReport},
        {o.ProviderAcceptance, "Provider acceptance completed.", "Provider acceptance failed.",
         [&o](std::string& message) {
             // An empty report path keeps the default acceptance report.
             return RunProviderAcceptance(AcceptanceProvider(o), o.WorkDir, o.ProviderTimeout, "", message);
         },
         true},
        {o.DeliveryCheck, "Delivery check completed.", "Delivery check failed.",
         [&o](std::string& message) {
             return RunDeliveryCheck(AcceptanceProvider(o), o.WorkDir, o.ProviderTimeout, message);
         },
         true},
        {o.AgentCampaign, "Agent campaign completed.", "Agent campaign failed.",
         [&o](std::string& message) {
             // The campaign file is taken from the program folder when relative;
             // the provider goes as typed, so that the file's own applies when
             // none is given.
             const std::string file =
                 ws::IsBlank(o.CampaignFile) ? o.CampaignFile : ResolveCampaignPath(ws::GetAppFolder(), o.CampaignFile);
             // The raw provider is passed here rather than AcceptanceProvider(o), so a blank one
             // is not turned into LMSTUDIO.
             return RunAgentCampaign(file, o.Provider, o.WorkDir, o.ProviderTimeout, o.ParallelWorkers, message);
         },
         true},
    };
    for (const ReportRow& row : rows) {
        if (!row.asked) continue;
        // Progress starts before the runner, and only for the three long rows.
        if (row.longWork) StartTerminalProgress();
        std::string message;
        const bool ok = row.run(message);
        WriteCliLastFile(std::string(ok ? row.completed : row.failed) + "\r\n" + message);
        // The status file is written before the process ends: 0 on success, 1 on failure.
        TerminateWithCode(ok ? 0 : 1);
    }
}

}  // namespace mardotel::cli
