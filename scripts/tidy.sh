#!/usr/bin/env bash
# scripts/tidy.sh [-j N] [PATH-REGEX...]: runs clang-tidy with the checks of
# .clang-tidy (cognitive complexity, magic numbers) over the product's
# sources in build/compile_commands.json, or over the files whose path matches
# one of the given regular expressions (e.g. driver/host/catalog_). It reports
# and never edits; it is not part of the test run (a whole tree takes long).
# Needs a configured plain tree: scripts/build.sh plain.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QX_JOBS:-4}
if [[ ${1:-} == -j ]]; then jobs=$2; shift 2; fi
if [[ ! -f build/compile_commands.json ]]; then
  echo "tidy: no build/compile_commands.json; run scripts/build.sh plain first" >&2
  exit 2
fi
if (( $# == 0 )); then
  set -- "^$root/(assistant|drda|driver|exchange|outside|platform|resources|setup|shared|support|ui)/"
else
  patterns=()
  for p in "$@"; do patterns+=("^$root/.*$p"); done
  set -- "${patterns[@]}"
fi
# The header filter of .clang-tidy names folders relative to the root, which
# clang-tidy compares against absolute paths: pass it as such here.
header_filter="^$root/(assistant|contract|drda|driver|exchange|outside|platform|resources|setup|shared|support|ui)/"
exec run-clang-tidy -p build -j "$jobs" -quiet -header-filter "$header_filter" "$@"
