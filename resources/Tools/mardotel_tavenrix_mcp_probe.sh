#!/bin/sh
# Proves the gateway's API and its MCP tools with the local bearer.
#
#   mardotel_tavenrix_mcp_probe.sh -McpUrl U -ApiBaseUrl B -OutDir D
#
# The gateway key comes only in the environment (MARDOTEL_PROBE_API_KEY), so
# it never shows in a process listing. The probe itself is the Node script
# beside this one, on the MCP SDK installed in this folder's node_modules by
# `npm ci`; it leaves D/mcp_result.cfg ("Verdict=PASSED" or "Verdict=FAILED"
# and one "Message=" line). When Node or the SDK is missing, this script
# writes the FAILED result itself, naming the set-up step.
set -u

mcp_url=""
api_base=""
out_dir=""
while [ $# -gt 0 ]; do
    if [ $# -lt 2 ]; then
        echo "missing value for $1" >&2
        exit 2
    fi
    case "$1" in
        -McpUrl) mcp_url=$2 ;;
        -ApiBaseUrl) api_base=$2 ;;
        -OutDir) out_dir=$2 ;;
        *)
            echo "unknown argument: $1" >&2
            exit 2
            ;;
    esac
    shift 2
done
if [ -z "$mcp_url" ] || [ -z "$api_base" ] || [ -z "$out_dir" ]; then
    echo "usage: $0 -McpUrl U -ApiBaseUrl B -OutDir D" >&2
    exit 2
fi

tools_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1

# Writes a FAILED result with message $1 through a temporary file.
fail() {
    echo "$1"
    mkdir -p -- "$out_dir" &&
        printf 'Verdict=FAILED\r\nMessage=%s' "$1" > "$out_dir/mcp_result.cfg.tmp.$$" &&
        mv -f -- "$out_dir/mcp_result.cfg.tmp.$$" "$out_dir/mcp_result.cfg"
    exit 1
}

if ! command -v node > /dev/null 2>&1; then
    fail "Node.js (node) is not installed; the MCP probe needs it (see the README's set-up)."
fi
if [ ! -f "$tools_dir/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
    fail "The MCP SDK is not installed in $tools_dir/node_modules: run npm ci in $tools_dir (see the README's set-up)."
fi

exec node "$tools_dir/mardotel_tavenrix_mcp_probe.mjs" "$mcp_url" "$api_base" "$out_dir"
