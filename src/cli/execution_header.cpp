/*
 * Reads a cycle's execution result cfg and renders four of its values as a CRLF-separated header
 * block, or returns nothing when the file is blank.
 */
#include "cli/execution_header.h"

#include "workspace/cfg_format.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

std::string BuildExecutionHeaderText(std::string_view executionResultPath) {
    const std::string text = workspace::ReadTextFile(executionResultPath);
    if (workspace::Trim(text).empty()) return {};
    // An older result names only the provider key.
    const std::string providerKey = workspace::GetCfgValue(text, "ProviderKey", "");
    // RouteSelected prefers ProviderUsed, then ProviderKey, then empty. SyntheticOutput defaults
    // to "false". Example: a file holding only ProviderKey=x gives "RouteSelected=x".
    return "ExecutionHeader:\r\nRouteSelected=" + workspace::GetCfgValue(text, "ProviderUsed", providerKey) +
           "\r\nRouteFallbackReason=" + workspace::GetCfgValue(text, "RouteFallbackReason", "") +
           "\r\nRouteFailedReason=" + workspace::GetCfgValue(text, "RouteFailedReason", "") +
           "\r\nSyntheticOutput=" + workspace::GetCfgValue(text, "SyntheticOutput", "false");
}

}  // namespace mardotel::cli
