/*
 * Gives the fixed report paths under the logs folder and the compact run identifier, and builds
 * and writes the route report. The report lists the configured route of nine stages, then the
 * description of the first eight.
 */
#include "cli/route_report.h"

#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

std::string GetRouteReportPath() { return workspace::GetLogsFolder() + "/Mardotel-Route-Report-last.txt"; }
std::string GetProviderAcceptanceReportPath() {
    return workspace::GetLogsFolder() + "/Mardotel-Provider-Acceptance-last.txt";
}
std::string GetDeliveryCheckReportPath() { return workspace::GetLogsFolder() + "/Mardotel-Delivery-Internal-last.txt"; }

// The readable timestamp compacted into a folder-name form.
std::string BuildCompactRunId() { return workspace::CompactStamp(workspace::GetTimestamp()); }

std::string BuildRouteReportText() {
    // Display name and stage key for each stage. The transcribe row must stay last, because only
    // the first eight rows get a description below.
    static const char* const kStages[][2] = {
        {"Definition", "DEFINITION"}, {"Elaboration", "ELABORATION"}, {"ExpertBoard", "EXPERTBOARD"},
        {"Discussion", "DISCUSSION"}, {"Execution", "EXECUTION"},     {"Review", "REVIEW"},
        {"Testing", "TESTING"},       {"Completion", "COMPLETION"},   {"Transcribe", "TRANSCRIBE"},
    };
    std::string text = "Mardotel native route report\r\nGenerated=" + workspace::GetTimestamp() + "\r\n";
    for (const auto& s : kStages) text += std::string("Route.") + s[0] + "=" + workspace::GetStageRoute(s[1]) + "\r\n";
    text += "\r\n";
    // Blank lines go between the descriptions, never before the first one.
    for (int i = 0; i < 8; ++i) {  // the transcribe route has no description line
        if (i > 0) text += "\r\n";
        text += providers::DescribeStageRoute(kStages[i][0], kStages[i][1], "");
    }
    return text;
}

bool WriteRouteReport(std::string& message) {
    const std::string path = GetRouteReportPath();
    // The write's outcome is the report's only failure.
    if (!workspace::WriteTextFile(path, BuildRouteReportText())) {
        message = "Could not write route report: " + path;
        return false;
    }
    message = "Route report written.\r\nReportPath=" + path;
    return true;
}

}  // namespace mardotel::cli
