#!/usr/bin/env bash
# Fuzzes the JSON parser and serialiser with libFuzzer for a chosen time.
#   tests/json/fuzz/run_fuzz.sh [seconds] [build-folder] [source-folder]
# Builds the clang-only target json_parse_fuzzer with every library
# instrumented (AddressSanitizer and UndefinedBehaviorSanitizer too), then
# runs it with the committed seeds. New inputs go to <build>/json-fuzz-corpus,
# crashes to <build>/json-fuzz-artifacts; the committed corpus is not changed.
# Other fuzz targets run through this script with FUZZ_TARGET (the target),
# FUZZ_FOLDER (its test folder below tests/), FUZZ_NAME (the output folders'
# prefix) and FUZZ_MAX_LEN set.
set -euo pipefail
seconds=${1:-60}
target=${FUZZ_TARGET:-json_parse_fuzzer}
folder=${FUZZ_FOLDER:-json}
name=${FUZZ_NAME:-json}
here="$(cd "$(dirname "$0")" && pwd)"
source_dir=${3:-"$(cd "$here/../../.." && pwd)"}
build=${2:-"$source_dir/build-fuzz"}
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARDOTEL_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" --target "$target" -j "${JOBS:-4}"
mkdir -p "$build/$name-fuzz-corpus" "$build/$name-fuzz-artifacts"
"$build/tests/$folder/$target" "$build/$name-fuzz-corpus" "$source_dir/tests/$folder/fuzz/corpus" \
  -max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-65536}" -rss_limit_mb=4096 \
  -artifact_prefix="$build/$name-fuzz-artifacts/"
