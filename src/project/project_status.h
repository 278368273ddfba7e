// The loaded project's state as texts for people and prompts: the context
// block that prompts include, the stage route summary, the status summary and
// the information text that the dashboard and the command line show.
// Read-only: nothing here changes a record or touches a file (the route
// summary resolves each stage's provider without logging). Field values are
// inserted as stored; lines are separated by CR LF with none after the last.
// Same thread rules as the project record.
#pragma once

#include <string>

namespace mardotel::project {

std::string BuildProjectContextSummary();
std::string BuildStageRoutesSummary();
std::string BuildProjectStatusSummary();
std::string BuildProjectInfoText();

}  // namespace mardotel::project
