/*
 * Builds and writes the provider, capability probe and local-first smoke reports, each to the same
 * fixed path in the logs folder. Each one goes through FinishSmokeReport, which writes the file,
 * puts a completion sentence, the path and the full text into the status, and fills the message.
 * The local-first checks change routes, provider records and the active board in memory one step
 * after another. Each check sees the state the earlier steps left, and the saved settings and
 * board are put back before the last section is built.
 */
#include "cli/smoke_reports.h"

#include <string_view>

#include "boards/board_state.h"
#include "cli/cli_routes.h"
#include "cli/cli_status.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace ws = mardotel::workspace;

namespace {

constexpr const char kCrLf[] = "\r\n";

std::string Header(std::string_view title) {
    return std::string(title) + kCrLf + "Generated=" + ws::GetTimestamp() + kCrLf + kCrLf;
}

// Writes the report, hands it to the status writer and names it in the message.
bool FinishSmokeReport(const std::string& report, std::string_view completed, std::string_view written,
                       std::string& message) {
    // The write's result is not checked; this always returns true.
    const std::string path = GetCliSmokeReportPath();
    ws::WriteTextFile(path, report);
    WriteCliStatus(std::string(completed) + kCrLf + "Report: " + path + kCrLf + kCrLf + report);
    message = std::string(written) + path;
    return true;
}

// Resolves one stage into a scratch record and gives its check line.
std::string CheckLine(std::string_view name, std::string_view stage, std::string_view boardRef,
                      std::string_view passTag, std::string_view failTag, bool passShowsReason) {
    providers::RouteResolution route;
    std::string error;
    // In this code a non-zero return is the passing case. It gives "<name>=<passTag><resolved
    // key>", with " | <reason>" added when asked. Otherwise the line is "<name>=<failTag> |
    // <error>".
    if (providers::ResolveStageProvider(stage, boardRef, route, error) != 0) {
        std::string line = std::string(name) + "=" + std::string(passTag) + route.ResolvedProviderKey;
        if (passShowsReason) line += " | " + route.ResolutionReason;
        return line;
    }
    return std::string(name) + "=" + std::string(failTag) + " | " + error;
}

// LM Studio as if its capability probe had just passed.
void ForceLmStudioProbed() {
    // The record is changed in place, so the change lasts until the settings are put back.
    ws::ProviderRecord& lm = *ws::FindProviderRecord(ws::kProviderLmStudio);
    lm.WorkflowEligible = 1;
    lm.CapabilityProbeStatus = "Probe Passed";
    lm.HasFileRead = lm.HasFileWrite = lm.HasCommandExec = lm.HasTestExec = 1;
    lm.LastCapabilityProbeStamp = ws::GetTimestamp();
}

constexpr const char kReprobeMessage[] = "Smoke test forced reprobe state.";

}  // namespace

// Every smoke report writes to this one path, so each run replaces the last.
std::string GetCliSmokeReportPath() { return ws::GetLogsFolder() + "/Mardotel-CLI-smoke.txt"; }

std::string BuildProviderSmokeReportText() {
    return Header("Mardotel provider smoke report") + ws::BuildProviderValidationReport(true) + kCrLf + kCrLf +
           "Capability States:" + kCrLf + "Tavenrix | " + ws::FormatProviderReadiness(ws::kProviderTavenrix) +
           kCrLf + "LM Studio | " + ws::FormatProviderReadiness(ws::kProviderLmStudio);
}

// Both readiness texts are read once and printed twice, in the key lines and again under Provider
// States.
std::string BuildCapabilityProbeSmokeReportText() {
    const std::string tavenrix = ws::FormatProviderReadiness(ws::kProviderTavenrix);
    const std::string lmStudio = ws::FormatProviderReadiness(ws::kProviderLmStudio);
    return Header("Mardotel capability probe smoke") + "Mode=DETERMINISTIC_STATE_REPORT" + kCrLf +
           "TAVENRIX=CURRENT | " + tavenrix + kCrLf + "LMSTUDIO=CURRENT | " + lmStudio + kCrLf + kCrLf +
           "Provider States:" + kCrLf + "Tavenrix: " + tavenrix + kCrLf + "LM Studio: " + lmStudio;
}

bool WriteProviderSmokeReport(std::string& message) {
    return FinishSmokeReport(BuildProviderSmokeReportText(), "Provider smoke profile completed.",
                             "Provider smoke report written to ", message);
}

bool WriteCapabilityProbeSmokeReport(std::string& message) {
    return FinishSmokeReport(BuildCapabilityProbeSmokeReportText(), "Capability probe smoke completed.",
                             "Capability probe smoke report written to ", message);
}

bool RunLocalFirstSmokeChecks(std::string& message) {
    // The whole settings record is kept, provider records included: a
    // resolution may fill a provider's folders in memory, and none of that
    // may outlive the checks.
    const ws::AppSettings savedSettings = ws::GetAppSettings();
    const boards::ActiveBoard savedBoard = boards::GetActiveBoardSettings();

    std::string report = Header("Mardotel local-first resolution smoke");
    const std::string execution = ws::GetStageKeyExecution();

    // Execution goes to the automatic local route. Tavenrix is marked as needing a reprobe while
    // LM Studio is made to look freshly probed.
    ws::SetStageRoute(execution, ws::GetAutoLocalRouteKey());
    ws::MarkProviderReprobeRequired(ws::kProviderTavenrix, kReprobeMessage);
    ForceLmStudioProbed();
    report += CheckLine("AUTO_LOCAL_WITH_TAVENRIX_BLOCKED", execution, "", "", "FAILED", true) + kCrLf;

    // Now both local providers are marked for a reprobe, on top of the route set above.
    ws::MarkProviderReprobeRequired(ws::kProviderLmStudio, kReprobeMessage);
    report += CheckLine("AUTO_LOCAL_WITH_BOTH_LOCAL_BLOCKED", execution, "", "", "FAILED", true) + kCrLf;

    // Tavenrix's reprobe mark is still in place, so a pass here is labelled UNEXPECTED_PASS.
    ws::SetStageRoute(execution, ws::GetProviderKey(ws::kProviderTavenrix));
    report += CheckLine("EXPLICIT_TAVENRIX_WITHOUT_PROBE", execution, "", "UNEXPECTED_PASS | ",
                        "FAILED_AS_EXPECTED", false) +
              kCrLf;

    // Discussion follows the board default, and the board prefers LM Studio, which is still marked
    // for a reprobe. The check resolves against the CURRENT board.
    ws::SetStageRoute(ws::GetStageKeyDiscussion(), ws::GetBoardDefaultRouteKey());
    boards::GetActiveBoardSettings().PreferredDiscussionProvider = ws::GetProviderKey(ws::kProviderLmStudio);
    report += CheckLine("BOARD_DEFAULT_DISCUSSION", ws::GetStageKeyDiscussion(), "CURRENT", "", "FAILED", true);

    // Built while the smoke state still stands, so these routes show the changed settings.
    report += std::string(kCrLf) + kCrLf + "Resolved Routes During Smoke State:" + kCrLf +
              BuildCliResolvedRoutesText();

    // Restoring both records undoes every route, reprobe mark and probe state set above.
    ws::GetAppSettings() = savedSettings;
    boards::GetActiveBoardSettings() = savedBoard;

    report += std::string(kCrLf) + kCrLf + "Resolved Routes After Restoring Saved Configuration:" + kCrLf +
              BuildCliResolvedRoutesText();
    // Always true, since FinishSmokeReport never fails.
    return FinishSmokeReport(report, "Local-first resolution smoke completed.",
                             "Local-first resolution smoke report written to ", message);
}

}  // namespace mardotel::cli
