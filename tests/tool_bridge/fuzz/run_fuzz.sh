#!/usr/bin/env bash
# Fuzzes the tool plan's cutting and checks with libFuzzer for a chosen time.
#   tests/tool_bridge/fuzz/run_fuzz.sh [seconds] [build-folder] [source-folder]
# The build and run of the JSON fuzzer's script, with the target
# tool_plan_fuzzer: new inputs go to <build>/tool-plan-fuzz-corpus, crashes to
# <build>/tool-plan-fuzz-artifacts.
here="$(cd "$(dirname "$0")" && pwd)"
FUZZ_TARGET=tool_plan_fuzzer FUZZ_FOLDER=tool_bridge FUZZ_NAME=tool-plan FUZZ_MAX_LEN=16384 \
  exec "$here/../../json/fuzz/run_fuzz.sh" "$@"
