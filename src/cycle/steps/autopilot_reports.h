// The autopilot's final report: a plain text (CRLF between lines, none after
// the last) with the run's outcome, the trust evidence of the current cycle's
// execution and validation results, and where the run's files lie. It is
// written whole to the run folder and to the mirror below the program folder,
// whose "Final Decision:" and "Current Cycle:" lines the GUI reads. A report
// write that fails is noticed only by HasAutopilotFinalReport. Runs on the
// autopilot's thread over the process-wide records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

std::string BuildAutopilotReport(std::string_view runId, std::string_view runFolder, int cyclesAttempted,
                                 std::string_view finalDecision, std::string_view summary);
void WriteAutopilotFinalReport(std::string_view runId, std::string_view runFolder, int cyclesAttempted,
                               std::string_view finalDecision, std::string_view summary);
bool HasAutopilotFinalReport(std::string_view runFolder);

// "<label>: Pending" for a missing or blank file, else two lines of trust
// fields.
std::string FormatTrustEvidence(std::string_view path, std::string_view label);
// The key's value, or the default when it is blank after trimming.
std::string ReadKeyOrDefault(std::string_view cfgText, std::string_view key, std::string_view defaultValue);

}  // namespace mardotel::cycle
