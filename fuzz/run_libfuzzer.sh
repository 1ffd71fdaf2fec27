#!/bin/sh
# Optional libFuzzer run of the wire decoder (needs clang):
#   fuzz/run_libfuzzer.sh [seconds]
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build-fuzz"
command -v clang++ >/dev/null || { echo "clang++ not found" >&2; exit 1; }
cmake -S "$src" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMEMBER_LIBFUZZER=ON -DMEMBER_BUILD_BENCH=OFF
cmake --build "$build" --target fuzz_wire -j4
# Seeds come from a plain (replay) build of the same target.
seeds="$build/fuzz_wire_corpus"
mkdir -p "$seeds"
cmake -S "$src" -B "$build-replay" -G "Unix Makefiles" -DMEMBER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build-replay" --target fuzz_wire -j4 >/dev/null
"$build-replay/fuzz/fuzz_wire" --write-seeds "$seeds"
"$build/fuzz/fuzz_wire" -max_total_time="${1:-60}" -max_len=65536 "$seeds"
