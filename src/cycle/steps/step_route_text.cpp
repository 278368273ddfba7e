/*
 * Appends the route tail to a copy of the caller's text: two CR LF pairs and then the tail. When
 * the tail is blank after trimming, the text comes back unchanged.
 */
#include "cycle/steps/step_route_text.h"

#include "workspace/text_util.h"

namespace mardotel::cycle {

std::string AppendRouteBlock(std::string text, std::string_view routeBlock) {
    if (workspace::Trim(routeBlock).empty()) return text;
    text += "\r\n\r\n";
    text += routeBlock;
    return text;
}

std::string AppendRouteSummary(std::string text, std::string_view routeSummary) {
    if (workspace::Trim(routeSummary).empty()) return text;
    text += "\r\n\r\n## Route Resolution\r\n";
    text += routeSummary;
    return text;
}

}  // namespace mardotel::cycle
