#!/usr/bin/env bash
# scripts/bench_callgrind.sh [BIN_DIR]: the client's instructions per row,
# counted by valgrind's callgrind, for draining a result through unixODBC from
# the simulated host: transfer and DRDA paths x bindcol and getdata, with the
# values asked for as text (--as char) and in their natural C types (--as
# natural). Instruction counts do not depend on the machine's load, so two
# builds can be compared on a busy machine (scripts/bench.sh measures time).
#
# Each figure is the difference between draining 2N and N rows, divided by
# the extra rows, so that connecting, preparing and the warm-up run fall out.
# BIN_DIR defaults to build/bin (built by scripts/build.sh plain).
# QX_CALLGRIND_MODES names odbc_drain's fetch styles to count (default
# "bindcol getdata"; also extfetch, the one-row SQLExtendedFetch that unixODBC
# makes of an ODBC 3 application's SQLFetch, and rowset100).
# The host and every file it writes live in a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=$(cd "${1:-build/bin}" && pwd)
rows=${QX_CALLGRIND_ROWS:-2000}
modes=${QX_CALLGRIND_MODES:-bindcol getdata}
work=$(mktemp -d /tmp/bench-callgrind.XXXXXX)
host_pid=
cleanup() {
  set +e
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The columns of scripts/bench.sh: INTEGER, VARCHAR, DECIMAL, CHAR, DATE.
cat > "$work/tables.sql" <<SQL
CREATE COLLECTION CGLIB;
CREATE TABLE CGLIB.ONCE (ROWNUM INTEGER NOT NULL, LABEL VARCHAR(30) NOT NULL,
  AMOUNT DECIMAL(11,2), CODE CHAR(8), DAY DATE);
CREATE TABLE CGLIB.TWICE (ROWNUM INTEGER NOT NULL, LABEL VARCHAR(30) NOT NULL,
  AMOUNT DECIMAL(11,2), CODE CHAR(8), DAY DATE);
INSERT INTO CGLIB.ONCE
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < $rows)
  SELECT N, 'ROW ' CONCAT DIGITS(N), N * 1.25,
         CASE WHEN MOD(N, 7) = 0 THEN NULL ELSE 'CODE' CONCAT MOD(N, 100) END, '2024-01-31'
  FROM SEQ;
INSERT INTO CGLIB.TWICE
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < $((2 * rows)))
  SELECT N, 'ROW ' CONCAT DIGITS(N), N * 1.25,
         CASE WHEN MOD(N, 7) = 0 THEN NULL ELSE 'CODE' CONCAT MOD(N, 100) END, '2024-01-31'
  FROM SEQ;
GRANT SELECT ON CGLIB.ONCE TO PUBLIC;
GRANT SELECT ON CGLIB.TWICE TO PUBLIC;
SQL

password=B$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(4).upper())')
"$bin/hostsim" --port 0 --data "$work/host" --user "BENCH:$password" --script "$work/tables.sql" \
  > "$work/hostsim.out" 2> "$work/hostsim.log" &
host_pid=$!
for _ in $(seq 3000); do
  grep -q '^listening on' "$work/hostsim.out" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
host_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/hostsim.out")
[ -n "$host_port" ] ||
  { echo "the simulated host did not start:" >&2; cat "$work/hostsim.log" >&2; exit 1; }
eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$work" \
        --dsn BENCH Server=HOSTSYS RDBName=HOSTSIM Database=CGLIB SDK=0)"
printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$host_port" > "$QX400_WINDIR/ROUTER.INI"
export QX_PASSWORD=$password

# The instructions of one drain program run (a warm-up and one counted run).
instructions() {  # TABLE PATH MODE AS
  local where=""
  [ "$2" = drda ] && where=" WHERE ROWNUM > 0"
  local out="$work/callgrind.$1.$2.$3.$4"
  valgrind --tool=callgrind --callgrind-out-file="$out" -q \
    "$bin/odbc_drain" --runs 1 --modes "$3" --as "$4" \
    --source "$2" "DSN=BENCH;UID=BENCH;PWD=-" \
    "SELECT ROWNUM, LABEL, AMOUNT, CODE, DAY FROM CGLIB.$1$where" > "$work/drain.out"
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out"
}

echo "client instructions per row (callgrind; $rows and $((2 * rows)) rows, two drains each)"
printf '%-6s %-9s %-9s %12s\n' as path mode per-row
for as in char natural; do
  for path in transfer drda; do
    for mode in $modes; do
      once=$(instructions ONCE "$path" "$mode" "$as")
      twice=$(instructions TWICE "$path" "$mode" "$as")
      printf '%-6s %-9s %-9s %12d\n' "$as" "$path" "$mode" $(( (twice - once) / (2 * rows) ))
    done
  done
done
