#!/usr/bin/env bash
# Builds and runs every test: the plain tree, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${QX_JOBS:-$(nproc)}
for kind in plain sanitize; do
  echo "=== build ($kind)"
  bash scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-sanitize
  echo "=== test ($kind)"
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
done
