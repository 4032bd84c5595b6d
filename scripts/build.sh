#!/usr/bin/env bash
# scripts/build.sh [plain|sanitize|tsan] [TARGET...]: configures and builds one
# tree (only the named targets, when given).
#   plain    -> build/          (warnings are errors)
#   sanitize -> build-sanitize/ (AddressSanitizer + UndefinedBehaviorSanitizer)
#   tsan     -> build-tsan/     (ThreadSanitizer; scripts/tsan.sh)
# QX_BUILD_DIR names another directory for the tree (the using page's test
# builds a scratch tree beside build/ with it).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
case "$kind" in
  plain)    dir=build;          extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-sanitize; extra=(-DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON) ;;
  tsan)     dir=build-tsan;     extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TSAN=ON) ;;
  *) echo "usage: $0 [plain|sanitize|tsan] [TARGET...]" >&2; exit 2 ;;
esac
dir=${QX_BUILD_DIR:-$dir}
shift $(( $# > 0 ? 1 : 0 ))
targets=()
for t in "$@"; do targets+=(--target "$t"); done
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
# Paths inside the source tree are hashed relative to the build directory,
# so that a second tree of the same kind (at the same depth) finds the
# first one's objects in the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S . -B "$dir" -G Ninja -DQX_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j"${QX_JOBS:-$(nproc)}" "${targets[@]}"
