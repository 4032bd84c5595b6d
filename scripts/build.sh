#!/usr/bin/env bash
# scripts/build.sh [plain|sanitize]: configures and builds one tree.
#   plain    -> build/          (warnings are errors)
#   sanitize -> build-sanitize/ (AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
case "$kind" in
  plain)    dir=build;          extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-sanitize; extra=(-DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON) ;;
  *) echo "usage: $0 [plain|sanitize]" >&2; exit 2 ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-$PWD/.ccache}
cmake -S . -B "$dir" -G Ninja -DQX_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j"${QX_JOBS:-$(nproc)}"
