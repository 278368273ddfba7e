/*
 * Builds the hostile handlers declared in the header. Each factory does its costly work once, such
 * as compressing the bomb body or reading its arguments, and captures the result by value in a
 * lambda, so one handler can answer any number of requests on the server's threads. Small helpers
 * frame chunked bodies and pull the bearer key out of a request.
 */
#include "support/hostile_server.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace mardotel::testing {
namespace {

// Sends the whole body as one chunk, then the zero-size closing chunk; a 26-byte body becomes
// "1a\r\n", the body, "\r\n0\r\n\r\n".
std::string ChunkedFrame(const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return std::string(size) + body + "\r\n0\r\n\r\n";
}

// One chunk of a chunked body, without the closing chunk.
std::string ChunkedPiece(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return std::string(size) + data + "\r\n";
}

// The bearer key of a request ("Authorization: Bearer <key>"), or "".
std::string BearerKey(const HttpRequestRecord& request) {
    const std::string value = request.Header("Authorization");
    const std::string prefix = "Bearer ";
    return value.compare(0, prefix.size(), prefix) == 0 ? value.substr(prefix.size()) : std::string();
}

}  // namespace

// Feeds the same 1 MiB buffer of zeros to deflate again and again; 2.5 MiB expands as rounds of 1,
// 1 and 0.5 MiB, with Z_FINISH only on the last. Zero bytes make a single round that still
// finishes the stream. If deflateInit2 fails, the result is an empty string.
std::string GzipOfZeros(std::size_t expandedBytes) {
    z_stream z{};
    // 15 window bits + 16: gzip framing.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    std::size_t left = expandedBytes;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take = left < zeros.size() ? left : zeros.size();
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(take);
        // The output buffer is drained until deflate leaves it partly empty; a completely full
        // buffer means more output may be waiting.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

LoopbackServer::Handler GzipTransferBomb(std::size_t expandedBytes, bool chunked) {
    // The body is compressed once, when the handler is made, not again for each request.
    const std::string body = GzipOfZeros(expandedBytes);
    return [body, chunked](const HttpRequestRecord&, LoopbackConnection& c) {
        // Chunked framing gives the gzip data a definite end; without it, only the close marked by
        // "Connection: close" ends the body.
        if (chunked)
            c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
                   ChunkedFrame(body));
        else
            c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip\r\n"
                   "Connection: close\r\n\r\n" +
                   body);
    };
}

LoopbackServer::Handler OversizedReply(std::size_t bytes) {
    return [bytes](const HttpRequestRecord&, LoopbackConnection& c) {
        // The full length is announced first, so the client learns the size before any filler
        // arrives.
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(bytes) +
                    "\r\n\r\n"))
            return;
        const std::string piece(1 << 20, 'x');
        for (std::size_t sent = 0; sent < bytes; sent += piece.size()) {
            // The last piece is only the remainder: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
            const std::size_t take = bytes - sent < piece.size() ? bytes - sent : piece.size();
            // The peer stops reading at its bound and closes: sending ends.
            if (!c.Send(piece.substr(0, take))) return;
        }
    };
}

LoopbackServer::Handler KeyEchoingChat(int status) {
    return [status](const HttpRequestRecord& request, LoopbackConnection& c) {
        const std::string key = BearerKey(request);
        // Any GET, whatever its path, gets a listing with the single model "echo-model".
        if (request.method == "GET") {
            c.Reply(200, "{\"object\":\"list\",\"data\":[{\"id\":\"echo-model\",\"object\":\"model\"}]}",
                    {"Content-Type: application/json"});
            return;
        }
        // The key goes into the JSON unescaped. A 2xx status gets a chat completion whose content
        // lines carry Decision=GO, a summary and a feedback block that quote the key; any other
        // status gets an error object that names the key.
        const std::string body =
            status >= 200 && status < 300
                ? "{\"id\":\"x\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
                  "\"assistant\",\"content\":\"Decision=GO\\nSummary=your key is " +
                      key + "\\n<<Feedback\\nkey " + key + "\\n>>\"},\"finish_reason\":\"stop\"}],\"usage\":{}}"
                : "{\"error\":{\"message\":\"Invalid key " + key + "\",\"type\":\"auth\"}}";
        c.Reply(status, body, {"Content-Type: application/json"});
    };
}

LoopbackServer::Handler StallingPeer(Stall how, int intervalMs, int lastsMs) {
    return [how, intervalMs, lastsMs](const HttpRequestRecord&, LoopbackConnection& c) {
        // Both values are clamped so that neither a zero interval nor a short duration breaks the
        // count: 60000 ms at 250 ms gives 240 beats, and 100 ms at 500 ms still gives 1.
        const int beats = std::max(1, lastsMs / std::max(1, intervalMs));
        std::string head;
        std::string beat;
        switch (how) {
            case Stall::Silent:
                // Silent sends nothing at all; it only waits out the beats and stops early once
                // Wait returns false.
                for (int i = 0; i < beats && c.Wait(intervalMs); ++i) {
                }
                return;
            case Stall::DripBody:
                // The announced 100000000 bytes are never reached, because one space goes out per
                // beat.
                head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n";
                beat = " ";
                break;
            case Stall::DripHeaders:
                head = "HTTP/1.1 200 OK\r\n";
                beat = "X-Still-Coming: yes\r\n";
                break;
            case Stall::RepeatedContinue:
                // No head is sent; each beat is a whole interim response, so the client never gets
                // a final status.
                beat = "HTTP/1.1 100 Continue\r\n\r\n";
                break;
            case Stall::EndlessEvents:
                head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
                // Each beat is one chunk that holds one event-stream delta; neither the closing
                // chunk nor an end marker is ever sent.
                beat = ChunkedPiece("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n");
                break;
        }
        // The head goes out once, and each beat follows only after a full interval of waiting.
        if (!head.empty() && !c.Send(head)) return;
        for (int i = 0; i < beats && c.Wait(intervalMs); ++i)
            if (!c.Send(beat)) return;
    };
}

LoopbackServer::Handler StallingModelServer(Stall how, int intervalMs, int lastsMs, bool listingsStall) {
    auto stall = StallingPeer(how, intervalMs, lastsMs);
    return [stall, listingsStall](const HttpRequestRecord& r, LoopbackConnection& c) {
        // With listingsStall false, every GET is answered at once with 404; all other requests
        // stall.
        if (r.method == "GET" && !listingsStall) {
            c.Reply(404, "{}", {"Content-Type: application/json"});
            return;
        }
        stall(r, c);
    };
}

const char* StallName(Stall how) {
    switch (how) {
        case Stall::Silent: return "Silent";
        case Stall::DripBody: return "DripBody";
        case Stall::DripHeaders: return "DripHeaders";
        case Stall::RepeatedContinue: return "RepeatedContinue";
        case Stall::EndlessEvents: return "EndlessEvents";
    }
    // Reached only for a value outside the five enumerators.
    return "?";
}

}  // namespace mardotel::testing
