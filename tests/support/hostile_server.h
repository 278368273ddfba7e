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

}  // namespace mardotel::testing
