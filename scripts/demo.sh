#!/usr/bin/env bash
# The main job: a query through the real unixODBC driver manager and the
# MORVEN32 driver. Everything it writes stays under build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh plain
bin=$PWD/build/bin
demo=$PWD/build/demo
rm -rf "$demo" && mkdir -p "$demo"

eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$demo" \
        --dsn DEMO Description=Demo Server=DEMOSYS Database=QGPL)"

query="SELECT CUSTNO, NAME, BALANCE FROM QGPL.CUSTOMER"
echo "=== Data source DEMO (unixODBC files in $demo)"
echo "=== Query through unixODBC: $query"
export QX_PASSWORD=demo-password
set +e
"$bin/odbc_client" --dsn DEMO --uid DEMO --pwd - "$query"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  cat <<'MSG'

The driver loaded through unixODBC and answered with its own diagnostic above.
This build cannot run queries yet: the simulated host and the driver's host
access (sign-on, query paths, fetch) are not built, so the sign-on fails.
MSG
fi
