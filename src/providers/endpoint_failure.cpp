/*
 * Builds the error line for an endpoint call that the server refused. It reads the calling
 * thread's last HTTP status and raw reply, pulls out the server's message and flattens it to one
 * trimmed line of at most kServerMessageBytes. It then masks any API key in that line and puts it
 * before the client's reason, with the stamp and context tag removed.
 */
#include "providers/endpoint_failure.h"

#include "base/utf.h"
#include "http/thread_state.h"
#include "model_clients/endpoint_request.h"
#include "model_clients/settings.h"
#include "workspace/text_util.h"

namespace mardotel::providers {

std::string WithServerMessage(const std::string& clientLine) {
    const int status = http::HTP_GetLastStatus();
    // A status of 0 or below means no reply was read, and a 2xx reply is not a refusal, so in both
    // cases the client's line is returned as it is.
    if (status <= 0 || (status >= 200 && status <= 299)) return clientLine;
    std::string server = model_clients::ServerErrorMessage(http::HTP_GetRawResult());
    for (char& c : server)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    server = workspace::Trim(server);
    if (server.empty()) return clientLine;
    if (server.size() > kServerMessageBytes)
        server = server.substr(0, base::Utf8CutLength(server, kServerMessageBytes)) + "...";
    // "[<stamp>] [AIU:<context>] Error (<code>): <reason>": the reason alone.
    std::string reason = clientLine;
    const std::size_t tag = reason.find("] Error (");
    const std::size_t colon = tag == std::string::npos ? tag : reason.find("): ", tag);
    // Example: "[<stamp>] [AIU:chat] Error (5): HTTP Request Failed" gives "HTTP Request Failed".
    // A line without that shape is kept whole.
    if (colon != std::string::npos) reason = reason.substr(colon + 3);
    return "The server said: " + model_clients::MaskApiKey(server) + " (" + reason + ")";
}

}  // namespace mardotel::providers
