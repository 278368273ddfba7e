// The native route report: every routed stage's configured route and how it
// resolves now, written to the logs folder; the fixed paths of the command
// line's report files and the compact run identifier of its run folders. Main thread; the report never
// fails on a route that cannot be resolved (the reason stands in its line),
// only on a failed write.
#pragma once

#include <string>

namespace mardotel::cli {

std::string GetRouteReportPath();
std::string GetProviderAcceptanceReportPath();
std::string GetDeliveryCheckReportPath();
// The current time as MMDDYYYY_HHMMSS; two built within a second are equal.
std::string BuildCompactRunId();

std::string BuildRouteReportText();
// Fills the message; true when the report was written.
bool WriteRouteReport(std::string& message);

}  // namespace mardotel::cli
