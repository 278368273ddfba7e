#!/bin/sh
# Starts one provider worker and returns at once.
#
#   mardotel_provider_worker_launcher.sh -WorkerExe E -JobCfg J -PidPath P -ExitPath X
#       [-InstanceId I] [-ConfigFile C] [-NoSaveConfig 1]
#
# The worker, "E --provider-job J" followed by "--instance-id I",
# "--config-file C" and "--no-save-config" when given (so that it runs on its
# parent's instance and settings), runs in a session of its own (setsid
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
instance_id=""
config_file=""
no_save=""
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
        -InstanceId) instance_id=$2 ;;
        -ConfigFile) config_file=$2 ;;
        -NoSaveConfig) no_save=$2 ;;
        *)
            echo "unknown argument: $1" >&2
            exit 2
            ;;
    esac
    shift 2
done
if [ -z "$worker" ] || [ -z "$job" ] || [ -z "$pid_path" ] || [ -z "$exit_path" ]; then
    echo "usage: $0 -WorkerExe E -JobCfg J -PidPath P -ExitPath X [-InstanceId I] [-ConfigFile C] [-NoSaveConfig 1]" >&2
    exit 2
fi

# Writes $2 to $1 through a temporary file in the same folder.
write_file() {
    printf '%s' "$2" > "$1.tmp.$$" && mv -f "$1.tmp.$$" "$1"
}

set -- --provider-job "$job"
if [ -n "$instance_id" ]; then set -- "$@" --instance-id "$instance_id"; fi
if [ -n "$config_file" ]; then set -- "$@" --config-file "$config_file"; fi
if [ -n "$no_save" ]; then set -- "$@" --no-save-config; fi

setsid "$worker" "$@" < /dev/null > /dev/null 2>&1 &
worker_pid=$!

write_file "$pid_path" "$worker_pid
" || exit 1
write_file "$exit_path" "WorkerPID=$worker_pid
LauncherExit=0
" || exit 1
exit 0
