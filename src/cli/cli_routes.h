// What the command line changes before a stage runs: the per-stage provider
// routes (memory only: they reach the settings file when a later operation
// saves the settings), the stage board routing (always saved) and the active
// board's discussion mode; plus the text that shows how every route resolves
// now. Each operation fills `message` and returns its success.
// Main thread only; works on the process-wide settings and board records.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cli {

// The canonical route key a stage accepts for a typed value, or an empty text
// when the stage refuses it (the value is matched loosely).
std::string ValidateCliRouteKey(std::string_view stage, std::string_view value);
// Nine values: Definition, Elaboration, ExpertBoard, Discussion, Execution,
// Review, Testing, Completion, Transcribe. Blank values are left alone; the
// first invalid one ends the call, the routes set before it stay set.
bool ApplyCliProviderRoutes(const std::string (&routes)[9], std::string& message);

// The board reference to store for a typed spec: "DEFAULT" (only when
// `allowDefault`), "NONE", "CURRENT", a "PRESET:" reference as typed, or the
// reference of the loaded preset whose reference or name matches loosely;
// blank when the typed text is blank or matches nothing.
std::string ResolveBoardSpec(std::string_view spec, bool allowDefault);
bool ApplyCliBoardRouting(std::string_view defaultBoard, std::string_view goalBoard, std::string_view elabBoard,
                          std::string_view cycleBoard, std::string& message);
// A blank mode changes nothing and leaves the message as it was.
bool ApplyCliDiscussionMode(std::string_view mode, std::string& message);

// Nine lines (CR LF between), one route description a stage.
std::string BuildCliResolvedRoutesText();

}  // namespace mardotel::cli
