// mardotel-confine: runs one command confined, for the MCP server's command
// tool.
//
//   mardotel-confine <root> <private folder> <program> [arguments...]
//
// The command gets no new privileges, dies with its parent, and may write,
// create and remove only beneath <root>, beneath <private folder> and on
// /dev/null; then <program> replaces this process (looked up along PATH).
// Exit 125 with "mardotel-confine: confinement unavailable: ..." on standard
// error when the confinement cannot be set up (nothing is run then), 127
// when the program cannot be started.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/confinement.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mardotel-confine <root> <private folder> <program> [arguments...]\n");
        return 2;
    }
    std::string reason;
    if (!mardotel::platform::ConfineWrites({argv[1], argv[2]}, {"/dev/null"}, reason)) {
        std::fprintf(stderr, "mardotel-confine: confinement unavailable: %s\n", reason.c_str());
        return 125;
    }
    ::execvp(argv[3], argv + 3);
    std::fprintf(stderr, "mardotel-confine: cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}
