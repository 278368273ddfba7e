#!/bin/sh
# Starts the tool bridge's MCP server on this computer.
#
#   mardotel_mcp_server.sh --root <project folder> [--port 5555] [--key-file <file>]
#
# The bearer comes from --key-file (a file only its owner may read or change),
# else from the environment (MARDOTEL_MCP_API_KEY), which anyone who may read
# the server's /proc/<pid>/environ sees. The server is the Node script beside
# this one, on the packages `npm ci` installed in this folder's node_modules;
# commands run through mardotel-confine here.
set -u
tools_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
if ! command -v node > /dev/null 2>&1; then
    echo "Node.js (node) is not installed; the MCP server needs it (see the README's set-up)." >&2
    exit 1
fi
if [ ! -f "$tools_dir/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
    echo "The MCP packages are not installed in $tools_dir/node_modules: run npm ci in $tools_dir (see the README's set-up)." >&2
    exit 1
fi
exec node "$tools_dir/mardotel_mcp_server.mjs" "$@"
