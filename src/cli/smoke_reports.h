// The smoke reports: deterministic views of the provider and routing state
// that ask no provider. The provider report and the capability-probe report
// show the provider records as they are; the local-first checks force
// provider and route states in memory, resolve a few stages, and put every
// setting and the active board's settings back as they were before they
// return, so nothing of the forced state reaches the settings or board files.
//
// Each report replaces the CLI smoke report file in the logs folder and hands
// its whole text to the command-line status writer. A write that fails is
// not checked, and a failed resolution is a line of the report, not a failure:
// the three always succeed. Main thread only (process-wide settings and
// board records).
#pragma once

#include <string>

namespace mardotel::cli {

std::string GetCliSmokeReportPath();

std::string BuildProviderSmokeReportText();
std::string BuildCapabilityProbeSmokeReportText();

bool WriteProviderSmokeReport(std::string& message);
bool WriteCapabilityProbeSmokeReport(std::string& message);
bool RunLocalFirstSmokeChecks(std::string& message);

}  // namespace mardotel::cli
