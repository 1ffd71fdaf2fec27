#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/.
#   build.sh [target...]   (no target: everything, tests and benchmarks too)
# Work already done is skipped: the package check once the packages list is
# unchanged since it last passed, the configure step once build/ is configured
# and no CMakeLists.txt changed since.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${MEMBER_BUILD:-$here/build}"
type="${MEMBER_BUILD_TYPE:-RelWithDebInfo}"
stamp="$build/.deps-checked"
sum="$(cksum <"$here/scripts/deps.sh")"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
  bash "$here/scripts/deps.sh"
  mkdir -p "$build"
  printf '%s\n' "$sum" >"$stamp"
fi
# (A changed CMakeLists.txt is configured here too: a target it adds is
# unknown to the build until then.) MEMBER_WERROR=1 (CI) turns warnings into errors.
werror=OFF
[ "${MEMBER_WERROR:-0}" = 1 ] && werror=ON
if [ ! -f "$build/CMakeCache.txt" ] \
  || ! grep -qxF "MEMBER_WARNINGS_AS_ERRORS:BOOL=$werror" "$build/CMakeCache.txt" \
  || ! grep -qxF "CMAKE_BUILD_TYPE:STRING=$type" "$build/CMakeCache.txt" \
  || [ -n "$(find "$here" \( -name '.*' -o -name 'build*' -o -name run \) -prune -o \
              -name CMakeLists.txt -newer "$build/CMakeCache.txt" -print -quit)" ]; then
  generator=()
  # Ninja: a build with nothing to do returns at once (make walks every
  # target's code generation steps again).
  [ -f "$build/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
  cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type" \
    -DMEMBER_WARNINGS_AS_ERRORS="$werror" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
