#!/bin/sh
# Starts one provider worker and returns at once.
#
#   mardotel_provider_worker_launcher.sh -WorkerExe E -JobCfg J -PidPath P -ExitPath X
#
# The worker, "E --provider-job J", runs in a session of its own (setsid
# execs it in place: a background child of this script leads no group, so
# setsid needs no fork and $! is the worker's pid) with its standard streams
# on /dev/null, so it holds no pipe of whoever ran this script. The worker's
# pid goes to P and a Key=Value record to X, each written to a temporary
# file first and then moved into place.
set -u

worker=""
job=""
pid_path=""
exit_path=""
while [ $# -gt 0 ]; do
    if [ $# -lt 2 ]; then
        echo "missing value for $1" >&2
        exit 2
    fi
    case "$1" in
        -WorkerExe) worker=$2 ;;
        -JobCfg) job=$2 ;;
        -PidPath) pid_path=$2 ;;
        -ExitPath) exit_path=$2 ;;
        *)
            echo "unknown argument: $1" >&2
            exit 2
            ;;
    esac
    shift 2
done
if [ -z "$worker" ] || [ -z "$job" ] || [ -z "$pid_path" ] || [ -z "$exit_path" ]; then
    echo "usage: $0 -WorkerExe E -JobCfg J -PidPath P -ExitPath X" >&2
    exit 2
fi

# Writes $2 to $1 through a temporary file in the same folder.
write_file() {
    printf '%s' "$2" > "$1.tmp.$$" && mv -f "$1.tmp.$$" "$1"
}

setsid "$worker" --provider-job "$job" < /dev/null > /dev/null 2>&1 &
worker_pid=$!

write_file "$pid_path" "$worker_pid
" || exit 1
write_file "$exit_path" "WorkerPID=$worker_pid
LauncherExit=0
" || exit 1
exit 0
