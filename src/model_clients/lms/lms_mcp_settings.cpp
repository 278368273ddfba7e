/*
 * Maps tool-mode numbers to names and turns the given MCP label and URL into the forms the chat
 * builders use. A URL is trimmed and lower-cased, and the default local server written with
 * localhost or this host's name becomes the default URL. Validation then requires a /mcp ending.
 * Line lists are CRLF-joined strings that are searched one whole line at a time.
 */
#include "model_clients/lms/lms_mcp_settings.h"

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "platform/host_name.h"

namespace mardotel::model_clients {

std::string LMS_GetToolModeName(std::int32_t mode) {
    switch (mode) {
        case 1: return "local_only";
        case 2: return "remote_only";
        case 3: return "prefer_local_then_remote";
        case 4: return "prefer_remote_then_local";
        default: return "none";
    }
}

std::string LMS_GetMcpServerLabel(const std::string& label) {
    std::string trimmed = detail::TrimSpaces(label);
    return trimmed.empty() ? kLmsDefaultMcpLabel : trimmed;
}

std::string LMS_NormalizeMcpUrl(const std::string& url) {
    const std::string normal = detail::TrimLower(url);
    if (normal.empty() || normal == "http://localhost:5555/mcp") return kLmsDefaultMcpUrl;
    const std::string host = detail::LowerAscii(platform::MachineHostName());
    if (!host.empty() && normal == "http://" + host + ":5555/mcp") return kLmsDefaultMcpUrl;
    return normal;
}

bool LMS_ValidateMcpUrl(const std::string& url) {
    // The URL is normalised again here, so raw input may be passed.
    const std::string normal = LMS_NormalizeMcpUrl(url);
    if (normal.ends_with("/mcp")) return true;
    if (normal.ends_with("/sse"))
        detail::SetLmsError(708, std::string("LM Studio remote MCP advanced mode rejects /sse URLs. Use ") +
                                     kLmsDefaultMcpUrl + " instead.");
    else
        detail::SetLmsError(708, "LM Studio remote MCP advanced mode requires an /mcp endpoint. Current value: " +
                                     normal);
    return false;
}

bool LMS_ListHasLine(const std::string& list, const std::string& item) {
    const std::string wanted = detail::TrimSpaces(item);
    if (wanted.empty()) return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = list.find("\r\n", start);
        // Each segment between CRLFs is compared whole, so "a" does not match the line "ab".
        if (list.compare(start, end == std::string::npos ? std::string::npos : end - start, wanted) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 2;
    }
}

}  // namespace mardotel::model_clients
