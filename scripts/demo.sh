#!/usr/bin/env bash
# The main job: a query through the real unixODBC driver manager and the
# MORVEN32 driver, signed on through WENDOK32 and the APPC router stand-in to
# the bundled simulated host. Everything it writes stays under build/demo/.
#   scripts/demo.sh          runs the query and stops the host
#   scripts/demo.sh --keep   leaves the host running and prints the lines that
#                            let a person go on with isql by hand
set -euo pipefail
keep=0
case "${1:-}" in
  "") ;;
  --keep) keep=1 ;;
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only what the job runs: the driver and the libraries it loads, the router,
# pool and transfer stand-ins, the setup library unixODBC names, the host.
bash scripts/build.sh plain morven32 telsar32 wendok32 e32appc ehnap32 fotrim32 rispel32 \
  lumbra32 hostsim
bin=$PWD/build/bin
demo=$PWD/build/demo
# A host left running by an earlier --keep run serves the directory that is
# about to be removed: stop it first.
# Only that host: the process must still be hostsim serving this directory.
if [ -f "$demo/hostsim.pid" ]; then
  old_pid=$(cat "$demo/hostsim.pid")
  if ps -o args= -p "$old_pid" 2>/dev/null | grep -qF -- "--data $demo/host"; then
    kill "$old_pid" 2>/dev/null || true
  fi
fi
rm -rf "$demo" && mkdir -p "$demo"

# The simulated host, with its sample libraries, on a free loopback port.
# A throwaway password for this run's host only (it ends with the script).
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
"$bin/hostsim" --port 0 --data "$demo/host" --sample --user "DEMO:$password" \
  > "$demo/hostsim.out" 2> "$demo/hostsim.log" &
host_pid=$!
echo "$host_pid" > "$demo/hostsim.pid"
stop_host() { kill "$host_pid" 2>/dev/null || true; rm -f "$demo/hostsim.pid"; }
trap stop_host EXIT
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

if ((keep)); then
  trap - EXIT
  # The password stays in a file of the user's own, never on the screen.
  (umask 077 && printf '%s\n' "$password" > "$demo/password")
  echo
  echo "=== The host stays up (process $host_pid). To go on by hand, in this shell:"
  for name in ODBCSYSINI ODBCINSTINI ODBCINI QX400_WINDIR QX400_IPC_NAMESPACE QX400_UI; do
    printf 'export %s=%q\n' "$name" "${!name}"
  done
  printf 'isql -v DEMO DEMO "$(cat %q)"\n' "$demo/password"
  printf '=== Stop the host with: kill %s   (scripts/demo.sh also stops it)\n' "$host_pid"
fi
