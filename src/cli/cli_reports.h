// The command line's report files: the option inventory, the settings,
// prompt-settings, experts and logs reports and the headless UI smoke report,
// each rebuilt from the records in memory (settings, guides, expert library,
// presets, active board, loaded project) and written to the logs folder (the
// instance's in instance mode), replacing the last one.
//
// Builders never fail and touch no file; a report whose file cannot be
// written fails with a message naming the path, and the old file is gone
// first, so that no earlier run's report stands for this one. Main thread.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

std::string GetOptionReportPath();
std::string GetUiSmokeReportPath();
std::string GetSettingsReportPath();
std::string GetPromptSettingsReportPath();
std::string GetExpertsReportPath();
std::string GetLogsReportPath();

std::string BuildOptionInventoryJson();
std::string BuildSettingsReportText();
std::string BuildPromptSettingsReportText();
std::string BuildExpertsReportText();
std::string BuildLogsReportText();
std::string BuildUiSmokeReportText(std::string_view mode);

// Removes the file at `path`, then writes `text` there (its folder made when
// missing); false when the old file could not be removed or the new one not
// written.
bool ReplaceReportFile(const std::string& path, std::string_view text);

// "Report written." CR LF "ReportPath=" path, or "Could not write report: "
// path.
bool WriteCliReport(const std::string& path, std::string_view text, std::string& message);
// "Option report written." CR LF "ReportPath=" path, or "Could not write
// option report: " path.
bool WriteOptionReport(std::string& message);
// Refuses a mode outside the fourteen (by loose key; blank is "all") with
// "Unknown UI smoke mode: " and the mode as typed, writing nothing.
bool WriteUiSmokeReport(std::string_view mode, std::string& message);

}  // namespace mardotel::cli
