// The route tail that every result file of a cycle step carries: a cfg ends,
// after one empty line, with the "[RouteResolution]" block of the provider
// call that produced it, and its Markdown twin with a "## Route Resolution"
// heading and the one-line route summary. A blank block or summary adds
// nothing. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

std::string AppendRouteBlock(std::string text, std::string_view routeBlock);
std::string AppendRouteSummary(std::string text, std::string_view routeSummary);

}  // namespace mardotel::cycle
