#!/usr/bin/env bash
# scripts/bench_instructions.sh [BIN-DIR]: the client's instructions per row of
# the fetch path, counted by callgrind, for each query path (transfer, DRDA)
# and fetch style (bindcol, getdata, extfetch, rowset100).
#
# Wall-clock and CPU figures (scripts/bench.sh) move by tens of per cent on a
# shared machine; instruction counts do not, so a change to the fetch path can
# be compared against a build from before it. Each figure is one drain of
# 200,000 rows minus one drain of 20,000 rows of the same shape, divided by the
# difference in rows: what is left is the cost of a row, without the connect,
# the prepare and the driver manager's set-up. (odbc_drain drains twice for
# one recorded run: a warm-up run comes first; both are counted and halved.)
#
# BIN-DIR defaults to build/bin; pass a copy of an older build's bin/ to get
# the figures from before a change (the simulated host is taken from BIN-DIR
# too). Needs valgrind; nothing under /etc or $HOME is used.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/bin}")
command -v valgrind >/dev/null || bash scripts/deps.sh valgrind
[ -x "$bin/odbc_drain" ] || { echo "no odbc_drain in $bin (build first)" >&2; exit 1; }

work=$(mktemp -d /tmp/bench-instructions.XXXXXX)
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

big=200000 small=20000
sed -e 's/BIGGER/SMALLER/g' -e "s/N < 200000/N < $small/" -e '/^CREATE COLLECTION/d' \
  bench/drda_fetch/big_table.sql > "$work/smaller.sql"
cat bench/drda_fetch/big_table.sql "$work/smaller.sql" > "$work/tables.sql"

password=B$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(4).upper())')
"$bin/hostsim" --port 0 --data "$work/host" --user "BENCH:$password" --sample \
  --script "$work/tables.sql" > "$work/hostsim.out" 2> "$work/hostsim.log" &
host_pid=$!
for _ in $(seq 3000); do
  grep -q '^listening on' "$work/hostsim.out" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/hostsim.out")
[ -n "$port" ] || { echo "the simulated host did not start" >&2; cat "$work/hostsim.log" >&2; exit 1; }
eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$work" \
        --dsn BENCH Server=HOSTSYS RDBName=HOSTSIM Database=BENCHLIB SDK=0)"
printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$port" > "$QX400_WINDIR/ROUTER.INI"
export QX_PASSWORD=$password

columns="ROWNUM, LABEL, AMOUNT, CODE, DAY"
query() {  # PATH TABLE: the transfer path takes a plain SELECT, a WHERE moves it to DRDA
  case "$1" in
    transfer) echo "SELECT $columns FROM BENCHLIB.$2" ;;
    drda) echo "SELECT $columns FROM BENCHLIB.$2 WHERE ROWNUM > 0" ;;
  esac
}
instructions() {  # PATH MODE TABLE
  local out="$work/cg.$1.$2.$3"
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$bin/odbc_drain" --runs 1 --modes "$2" \
    --source "$1" "DSN=BENCH;UID=BENCH;PWD=-" "$(query "$1" "$3")" >/dev/null 2>&1
  sed -n 's/^summary: *//p' "$out"
}

printf '%-9s %-10s %12s\n' path mode "instr/row"
for path in transfer drda; do
  for mode in bindcol getdata extfetch rowset100; do
    a=$(instructions "$path" "$mode" BIGGER)
    b=$(instructions "$path" "$mode" SMALLER)
    printf '%-9s %-10s %12d\n' "$path" "$mode" $(( (a - b) / (2 * (big - small)) ))
  done
done
