#!/usr/bin/env bash
# The main job: a query through the real unixODBC driver manager and the
# MORVEN32 driver, signed on through WENDOK32 and the APPC router stand-in to
# the bundled simulated host. Everything it writes stays under build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh plain
bin=$PWD/build/bin
demo=$PWD/build/demo
rm -rf "$demo" && mkdir -p "$demo"

# The simulated host, with its sample libraries, on a free loopback port.
# A throwaway password for this run's host only (it ends with the script).
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
"$bin/hostsim" --port 0 --data "$demo/host" --sample --user "DEMO:$password" \
  > "$demo/hostsim.out" 2> "$demo/hostsim.log" &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on' "$demo/hostsim.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/hostsim.out")
[ -n "$port" ] || { echo "the simulated host did not start:"; cat "$demo/hostsim.log"; exit 1; }

# unixODBC files, the Windows directory and the router's partner table.
eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$demo" \
        --dsn DEMO Description=Demo Server=HOSTSYS RDBName=HOSTSIM Database=QIWS SDK=0 \
              "APPCRouter=1 - VL/Router")"
printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$port" > "$QX400_WINDIR/ROUTER.INI"

query="SELECT CUSNUM, LSTNAM, CITY, BALDUE FROM QIWS.QCUSTCDT"
echo "=== Simulated host on 127.0.0.1:$port; data source DEMO (unixODBC files in $demo)"
echo "=== Query through unixODBC's isql: $query"
echo "$query" | isql DEMO DEMO "$password" -b
