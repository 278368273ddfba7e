// mardotel-confine: runs one command confined, for the MCP server's command
// tool and for the coding agents the program runs confined.
//
//   mardotel-confine [--write <folder>]... [--read-only <folder>]...
//                    <root> <private folder> <program> [arguments...]
//
// <program> is looked up along PATH and started as a child of this helper,
// which waits for it. The command gets no new privileges and, through
// Landlock:
//   - may write, create, remove, rename, truncate and use device ioctls only
//     beneath <root>, beneath <private folder>, beneath each --write folder
//     and on /dev/null (truncation from Landlock ABI 3, device ioctls from
//     ABI 5; an older kernel leaves those two open);
//   - may read everywhere but the program folder's secrets: its Config/ and
//     Build/ folders (settings with every key, run folders, the agents'
//     credential copies) are left out of what it may read, though their
//     names can still be listed. A --write folder is readable and writable
//     even beneath those; a --read-only folder is readable even beneath them.
//     The program folder is the parent of the folder this helper lies in
//     (Tools/);
//   - may not signal, nor connect to the abstract unix sockets of, any
//     process outside the command's own tree: this helper, the server, the
//     program (from ABI 6; an older kernel leaves signals open).
// Nothing outlives the command: the helper is a child subreaper and ends
// every descendant (whatever session or process group it made) when the
// command ends, when the helper gets SIGTERM, SIGINT, SIGHUP or SIGQUIT, and
// when its own parent dies.
//
// MARDOTEL_CONFINE_MAX_ABI=<n> lowers the Landlock ABI used to n (it never
// raises it), to see what an older kernel gives.
//
// Exit codes: 125 with "mardotel-confine: confinement unavailable: ..." on
// standard error when the confinement cannot be set up (nothing is run
// then), 127 when the program cannot be started, 2 for a wrong command line,
// otherwise the command's exit status (128 + the signal when it was killed).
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
