// The tool modes of the local model server's advanced chat and the settings
// of the MCP server it names: label, URL (normalised and checked) and the
// CRLF-separated line lists that keep servers from being added twice.
// Pure apart from the error that a refused URL records (code 708).
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

inline constexpr const char* kLmsDefaultMcpLabel = "tavenrix-mcp";
inline constexpr const char* kLmsDefaultMcpUrl = "http://127.0.0.1:5555/mcp";

// "none", "local_only", "remote_only", "prefer_local_then_remote",
// "prefer_remote_then_local"; any other value is "none".
std::string LMS_GetToolModeName(std::int32_t mode);
std::string LMS_GetMcpServerLabel(const std::string& label);
// Trimmed and lower-cased; blank, or the default server named by
// "localhost" or this machine's host name, gives the default.
std::string LMS_NormalizeMcpUrl(const std::string& url);
// True for a normalised URL ending in "/mcp"; else code 708 and false.
bool LMS_ValidateMcpUrl(const std::string& url);
// True when the trimmed item is one of the list's CRLF-separated lines.
bool LMS_ListHasLine(const std::string& list, const std::string& item);

}  // namespace mardotel::model_clients
