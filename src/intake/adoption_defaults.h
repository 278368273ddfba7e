// The fixed texts that stand in for what an adopted project's analysis left
// out (a goal text, three sub-goals, a board title and description per
// language, a route block) and the normalisation of a suggested route block
// into exactly nine valid route lines, one per routed stage in the order
// Definition, Elaboration, ExpertBoard, Discussion, Execution, Testing,
// Review, Completion, Transcribe.
//
// Every text's lines are joined by CR LF with none after the last. Reads the
// provider records (which providers exist, which can transcribe) and changes
// nothing; same thread rules as the settings. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::intake {

std::string BuildAdoptionGoalText(std::string_view projectName, std::string_view language,
                                  std::string_view buildSystem, std::string_view purpose, std::string_view gaps);
std::string BuildDefaultSubGoalList(std::string_view projectName, std::string_view gaps);
std::string GetBoardPresetTitle(std::string_view language);
std::string GetBoardPresetDescription(std::string_view language);

// Eight workflow stages on LM Studio, Transcribe on OpenAI, then the
// LanguageHint and BuildHint lines.
std::string BuildDefaultStageRoutes(std::string_view languageHint, std::string_view buildHint);

// The canonical route key of a route text (display text or key) for a stage.
std::string NormalizeStageRoute(std::string_view stageKey, std::string_view routeText);

// Nine "Name=<display text>" lines: a stage missing from `suggested` takes
// its default route, a stage present with an empty value "Auto (Local First)"
// (Transcribe: the OpenAI provider); other lines are ignored.
std::string ResolveStageRoutes(std::string_view suggested, std::string_view language, std::string_view buildSystem);

}  // namespace mardotel::intake
