// Hostile HTTP peers on 127.0.0.1 for the tests of what the program takes
// from a server: each is a LoopbackServer handler that answers every request
// the same hostile way.
//
//   GzipTransferBomb  a reply whose "Transfer-Encoding: gzip" body expands
//                     to `expandedBytes` zero bytes (a few KiB on the wire),
//                     chunked or ended by closing the connection;
//   OversizedReply    a 200 reply of `bytes` bytes of JSON-ish filler, sent
//                     as fast as the peer reads it, with its length announced;
//   KeyEchoingChat    an OpenAI-style chat reply (with `status`) whose
//                     content, and error message for a status outside 2xx,
//                     quote the bearer key of the request back.
//   StallingPeer      a peer that never finishes its answer but shows a sign
//                     of life every `intervalMs`, so that no idle limit ever
//                     ends the request (see Stall); it stops when the client
//                     goes, the server stops, or after `lastsMs` (then it
//                     closes the connection, so that a client without a
//                     deadline fails its test instead of hanging it).
#pragma once

#include <cstddef>
#include <string>

#include "support/loopback_server.h"

namespace mardotel::testing {

// `expandedBytes` zero bytes compressed with gzip framing.
std::string GzipOfZeros(std::size_t expandedBytes);

LoopbackServer::Handler GzipTransferBomb(std::size_t expandedBytes, bool chunked);
LoopbackServer::Handler OversizedReply(std::size_t bytes);
LoopbackServer::Handler KeyEchoingChat(int status);

enum class Stall {
    Silent,            // reads the request and never answers
    DripBody,          // a 200 head announcing a large body, then one byte at a time
    DripHeaders,       // a status line, then one header line at a time, never the blank line
    RepeatedContinue,  // "100 Continue" again and again, never a final answer
    EndlessEvents,     // a 200 event stream whose events never end
};
LoopbackServer::Handler StallingPeer(Stall how, int intervalMs, int lastsMs = 60000);
// A model server whose chats stall as StallingPeer's do; its model listings
// (GET) are answered at once with 404, nothing loaded and nothing listed,
// unless `listingsStall` too.
LoopbackServer::Handler StallingModelServer(Stall how, int intervalMs, int lastsMs, bool listingsStall);
// "Silent", "DripBody", ... for test names.
const char* StallName(Stall how);

}  // namespace mardotel::testing
