#!/bin/sh
# Runs one MCP tool action's runner, bounded.
#
#   mardotel_mcp_tool_launcher.sh -RunnerPath R -ActionCfg A -TimeoutSec T
#       -PidPath P -ExitPath E -ConsolePath C
#
# The runner runs as `node R A` in a session of its own, its output in C and
# its process id in P, both written before it is waited for. At T seconds its
# session is killed. Its standard input is this script's: the program holds
# it open for the run, and the runner ends when it ends, so a runner never
# outlives the program. The program writes the key as the first line of
# that input: the runner reads it there, so it is never an argument nor in
# an environment. E gets the exit record (ExitCode, TimedOut), written
# to a temporary file and renamed. Everything written here and by the runner
# is its owner's alone (umask 077): it holds what commands printed. When
# Node or the MCP SDK is
# missing, this script writes the action's FAILED result itself (ResultPath
# of A), naming the set-up step.
set -u
umask 077

runner=""
action=""
timeout=""
pid_path=""
exit_path=""
console=""
while [ $# -gt 0 ]; do
    if [ $# -lt 2 ]; then
        echo "missing value for $1" >&2
        exit 2
    fi
    case "$1" in
        -RunnerPath) runner=$2 ;;
        -ActionCfg) action=$2 ;;
        -TimeoutSec) timeout=$2 ;;
        -PidPath) pid_path=$2 ;;
        -ExitPath) exit_path=$2 ;;
        -ConsolePath) console=$2 ;;
        *)
            echo "unknown argument: $1" >&2
            exit 2
            ;;
    esac
    shift 2
done
if [ -z "$runner" ] || [ -z "$action" ] || [ -z "$timeout" ] || [ -z "$pid_path" ] || [ -z "$exit_path" ] ||
    [ -z "$console" ]; then
    echo "usage: $0 -RunnerPath R -ActionCfg A -TimeoutSec T -PidPath P -ExitPath E -ConsolePath C" >&2
    exit 2
fi
case "$timeout" in
    '' | *[!0-9]*)
        echo "-TimeoutSec must be a whole number of seconds: $timeout" >&2
        exit 2
        ;;
esac

tools_dir=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1

# Writes $2 to the file $1 through a temporary file beside it.
publish() {
    printf '%s' "$2" > "$1.tmp.$$" && mv -f -- "$1.tmp.$$" "$1"
}

# A FAILED result with message $1 in the action's ResultPath.
fail() {
    echo "$1"
    result=$(sed -n 's/^ResultPath=//p' "$action" 2>/dev/null | tr -d '\r' | head -n 1)
    if [ -n "$result" ]; then
        publish "$result" "$(printf 'FinalDecision=FAILED\r\nMessage=%s\r\n' "$1")"
    fi
    publish "$exit_path" "$(printf 'ExitCode=1\r\nTimedOut=0\r\n')"
    exit 1
}

if ! command -v node > /dev/null 2>&1; then
    fail "Node.js (node) is not installed; the MCP tool runner needs it (see the README's set-up)."
fi
if [ ! -f "$tools_dir/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
    fail "The MCP SDK is not installed in $tools_dir/node_modules: run npm ci in $tools_dir (see the README's set-up)."
fi
if [ ! -f "$runner" ]; then
    fail "MCP tool runner is missing: $runner"
fi

# Alive and not yet a zombie (a zombie still answers kill -0).
alive() {
    state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2> /dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# An asynchronous command's input would be /dev/null: hand the runner this
# script's input through descriptor 3.
exec 3<&0
setsid node "$runner" "$action" <&3 >> "$console" 2>&1 3<&- &
runner_pid=$!
exec 3<&-
publish "$pid_path" "$runner_pid"

timed_out=0
ticks=0
limit=$((timeout * 10))
while alive "$runner_pid"; do
    if [ "$ticks" -ge "$limit" ]; then
        timed_out=1
        echo "MCP tool runner outlived $timeout s; its session is ended." >> "$console"
        kill -KILL -- "-$runner_pid" 2> /dev/null || kill -KILL "$runner_pid" 2> /dev/null
        break
    fi
    sleep 0.1
    ticks=$((ticks + 1))
done
wait "$runner_pid"
code=$?
publish "$exit_path" "$(printf 'ExitCode=%s\r\nTimedOut=%s\r\n' "$code" "$timed_out")"
exit "$code"
