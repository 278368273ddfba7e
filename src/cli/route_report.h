// The native route report: every routed stage's configured route and how it
// resolves now, written to the logs folder. Main thread; the report never
// fails on a route that cannot be resolved (the reason stands in its line),
// only on a failed write.
#pragma once

#include <string>

namespace mardotel::cli {

std::string GetRouteReportPath();
std::string BuildRouteReportText();
// Fills the message; true when the report was written.
bool WriteRouteReport(std::string& message);

}  // namespace mardotel::cli
