#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need.
# Idempotent: does nothing when all of them are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-charts-dev qt6-serialport-dev qt6-multimedia-dev
  libqt6opengl6-dev qt6-translations-l10n
  libgl-dev
  libsqlite3-dev sqlite3 libssl-dev
  libxlsxwriter-dev libfreexl-dev zlib1g-dev libzip-dev
  libxvidcore-dev
  libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-wqy-microhei socat xvfb xauth
  poppler-utils
)
# One query for all of them; a package dpkg has never heard of is missing too.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null \
  | awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${PKGS[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
