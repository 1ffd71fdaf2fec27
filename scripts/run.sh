#!/usr/bin/env bash
# The run command: installs what is missing, builds, lays out the program
# folders under run/ (keeping what is already there), creates the account set
# from the template on first run, starts memberhub, then memberdesk.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# Only the three programs and their staged folders: the tests and benchmarks
# are built by scripts/test.sh.
bash "$here/scripts/build.sh" programs
build="${MEMBER_BUILD:-$here/build}"
run="${MEMBER_RUN_DIR:-$here/run}"
mkdir -p "$run"
for prog in memberhub memberdesk smsburst; do
  mkdir -p "$run/$prog"
  # Programs and shipped files are refreshed; data the programs made is kept.
  cp -a -n "$build/stage/$prog/." "$run/$prog/"
  cp -a "$build/stage/$prog/$prog" "$run/$prog/$prog"
done
# The desk's captions and messages: what a newer build ships reaches a folder
# laid out before, the site's own texts stay.
for texts in language.cs language.ini; do
  bash "$here/scripts/merge-texts.sh" "$build/stage/memberdesk/$texts" "$run/memberdesk/$texts"
done
export MEMBER_REGISTRY="${MEMBER_REGISTRY:-$run/registry.ini}"
hub="$run/memberhub"
if [ ! -f "$hub/Data/QXData.db" ]; then
  mkdir -p "$hub/Data"
  # Readable by its owner only: it holds every member's data.
  install -m 600 "$hub/template/QXTemplate" "$hub/Data/QXData.db"
  echo "Created the account set $hub/Data/QXData.db from the template."
fi
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  n=77
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo "No display: starting a virtual one (Xvfb :$n)."
  Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  # Ready once its socket is there (at most 5 s).
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
fi
"$hub/memberhub" --dir "$hub" &
hubpid=$!
pids+=($hubpid)
# The desk connects at once: wait until memberhub listens (at most 5 s).
if command -v ss >/dev/null; then
  for _ in $(seq 100); do
    ss -Hltnp 2>/dev/null | grep -q "pid=$hubpid," && break
    kill -0 "$hubpid" 2>/dev/null || break
    sleep 0.05
  done
else
  sleep 1
fi
"$run/memberdesk/memberdesk" --dir "$run/memberdesk"
