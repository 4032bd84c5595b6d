#!/usr/bin/env bash
# Installs every package the build, the tests and the main job need (Debian),
# and any further packages named as arguments (the benchmarks name theirs).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config bison
  unixodbc unixodbc-dev odbcinst
  libsqlite3-dev libfltk1.3-dev
  googletest libgtest-dev libgmock-dev
  python3 python3-pyodbc
  php-cli php-odbc
  libdbd-odbc-perl
  xvfb libxtst-dev xdotool
  jwm  # a window manager for the dialog tests: title bars and edges on a small screen
  locales
  tshark
  tcl8.6-tdbc-odbc  # the Tcl application note is checked with tdbc itself
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
