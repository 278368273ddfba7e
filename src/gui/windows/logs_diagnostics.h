// The texts of the Logs / Status window: the loaded project, the latest
// endpoint provider call and stage route decisions (read back from the
// application log), the latest goal and elaboration gate decisions, the
// current cycle's verdict, and the "Trust / Artifacts" block with the
// capability probes, trust fields, autopilot files and diagnostic paths.
// Nothing here writes a file.
//
// One refresh reads the application log once: every lookup of that refresh
// searches the same copy, which is the log as it stood when the refresh
// began. The single-line routines (FindLastLogLine and the Get/Describe
// routines) read their files at each call. A file that cannot be read counts
// as empty.
//
// Main thread only: it reads the process-wide project and provider records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::gui {

// The last line of the file containing `needle`, ASCII case ignored, without
// its line break; empty when none.
std::string FindLastLogLine(const std::string& filePath, const std::string& needle);
// The last line of `text` holding each needle, in the needles' order (ASCII
// case ignored, empty for none); one backward pass over the text.
std::vector<std::string> FindLastLinesIn(std::string_view text, const std::vector<std::string>& needles);
// The value of `key` where "key=" starts the line or follows " | " (key
// case ignored), up to the next " | " or the line's end, blanks trimmed.
std::string GetLineFieldValue(std::string_view line, std::string_view key);

// The log needles of the provider prompt line and of a stage's resolution line.
inline constexpr const char* kProviderPromptNeedle = "Provider prompt |";
std::string StageResolutionNeedle(const std::string& stageKey);

// From a provider prompt line (empty: none recorded) and a resolution line.
std::string DescribeProviderRunLine(const std::string& line, std::string& runFolder);
std::string DescribeStageResolutionLine(const std::string& line);

std::string GetLatestProviderRunText(std::string& runFolder);
std::string GetLatestStageResolutionText(const std::string& stageKey);
std::string DescribeLatestGate(const std::string& boardStageKey, std::string& gateFilePath);
std::string DescribeCycleVerdict(std::string& verdictPath, std::string& executionResultPath,
                                 std::string& testEvidencePath);
std::string BuildCapabilityProbesText();
std::string BuildAutopilotStatusText();

// ".md" at the end (any case) becomes ".cfg", else ".cfg" is appended; blanks
// trimmed first; empty stays empty.
std::string MdToCfgPath(const std::string& path);
// The first non-blank line with one leading "#" removed, trimmed; a line that
// is only "#" is skipped.
std::string FirstContentLine(const std::string& text);
// The project's 60_Execution and 50_Evidence folders; empty with no project.
std::string GetLoadedExecutionFolder();
std::string GetLoadedEvidenceFolder();

// Every text of one refresh, in the window's order.
struct DiagnosticsTexts {
    std::string project;
    std::string latestRun;
    std::string goalGate;
    std::string elaborationGate;
    std::string cycleVerdict;
    std::string trust;
    std::string status;
    std::string runFolder;
    bool projectLoaded = false;
};
DiagnosticsTexts BuildDiagnostics();
// A run folder the window may hand the opener: absolute and existing
// (the path comes from log text).
bool IsOpenableRunFolder(const std::string& folder);

}  // namespace mardotel::gui
