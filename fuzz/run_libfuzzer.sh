#!/bin/sh
# Optional libFuzzer runs (need clang):
#   fuzz/run_libfuzzer.sh [seconds] [target ...]
# Targets: fuzz_wire (wire decoder), fuzz_print (print templates and their
# expressions), fuzz_xlsx (.xlsx reader), fuzz_xls (.xls path); all of them,
# one after the other, by default. Each runs for the given seconds (default
# 60), or for FUZZ_RUNS runs when that is set. The corpus of each target is
# kept in build-fuzz/<target>_corpus, seeded from the target's own seeds.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build-fuzz"
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_wire fuzz_print fuzz_xlsx fuzz_xls}
command -v clang++ >/dev/null || { echo "clang++ not found" >&2; exit 1; }
cmake -S "$src" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMEMBER_LIBFUZZER=ON -DMEMBER_BUILD_BENCH=OFF >/dev/null
# Seeds come from a plain (replay) build of the same targets.
cmake -S "$src" -B "$build-replay" -G "Unix Makefiles" -DMEMBER_BUILD_BENCH=OFF >/dev/null
for t in $targets; do
  cmake --build "$build" --target "$t" -j4
  cmake --build "$build-replay" --target "$t" -j4 >/dev/null
  seeds="$build/${t}_corpus"
  mkdir -p "$seeds"
  "$build-replay/fuzz/$t" --write-seeds "$seeds"
  if [ -n "$FUZZ_RUNS" ]; then
    limit="-runs=$FUZZ_RUNS"
  else
    limit="-max_total_time=$seconds"
  fi
  "$build/fuzz/$t" "$limit" -timeout=30 -max_len=65536 -print_final_stats=1 "$seeds"
done
