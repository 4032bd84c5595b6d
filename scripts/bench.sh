#!/usr/bin/env bash
# scripts/bench.sh [odbc_drain options]: drains the same 200,000 rows through
# unixODBC from the simulated host (the MORVEN32 driver, transfer and DRDA
# paths) and from a local PostgreSQL (psqlODBC, ANSI driver, default settings),
# and compares rows per second and the client's CPU time per row.
# Extra arguments go to bench/odbc_drain (e.g. --runs 9, --as natural).
# The host, the PostgreSQL server and every file they write live in temporary
# directories that are removed at the end; nothing under /etc or $HOME is used.
set -euo pipefail
cd "$(dirname "$0")/.."

# Packages: the build's, then the PostgreSQL server and its ODBC driver.
bash scripts/deps.sh postgresql odbc-postgresql
bash scripts/build.sh plain
bin=$PWD/build/bin
psqlodbc=$(dpkg -L odbc-postgresql | grep '/psqlodbca\.so$' | head -n 1)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -n "$psqlodbc" ] && [ -x "$pgbin/postgres" ] || { echo "PostgreSQL or psqlODBC is missing" >&2; exit 1; }

# PostgreSQL refuses to run as root: when we are root, its files belong to the
# postgres system user and its programs run as that user.
as_pg=()
work=$(mktemp -d /tmp/odbc-drain.XXXXXX)
pgdir=$(mktemp -d /tmp/odbc-drain-pg.XXXXXX)
if [ "$(id -u)" = 0 ]; then
  chown postgres:postgres "$pgdir"
  as_pg=(runuser -u postgres --)
fi
host_pid=
pg_started=
cleanup() {
  set +e
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$pg_started" ] && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null
  rm -rf "$work" "$pgdir"
}
trap cleanup EXIT

# The simulated host with BENCHLIB.BIGGER (200,000 rows) on a free loopback port.
password=B$(python3 -c 'import secrets; print(secrets.token_hex(4).upper())')
"$bin/hostsim" --port 0 --data "$work/host" --sample --user "BENCH:$password" \
  --script bench/drda_fetch/big_table.sql > "$work/hostsim.out" 2> "$work/hostsim.log" &
host_pid=$!

# PostgreSQL on a unix socket only, in its own directory; the same rows.
port=$((40000 + RANDOM % 20000))
"${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust -E UTF8 --locale=C \
  --no-sync >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
  -o "-c listen_addresses= -k $pgdir -p $port -c fsync=off" start >/dev/null
pg_started=1
psql=("$pgbin/psql" -h "$pgdir" -p "$port" -U postgres -X -q -v ON_ERROR_STOP=1)
"${psql[@]}" -d postgres -c "CREATE DATABASE bench"
"${psql[@]}" -d bench <<'SQL'
CREATE TABLE bigger (
  rownum integer NOT NULL,
  label  varchar(30) NOT NULL,
  amount numeric(11,2),
  rate   double precision,
  code   char(8),
  day    date);
INSERT INTO bigger
  SELECT n, 'ROW ' || lpad(n::text, 10, '0'), n * 1.25, n / 7.0,
         CASE WHEN n % 7 = 0 THEN NULL ELSE 'CODE' || (n % 100) END, DATE '2024-01-31'
  FROM generate_series(1, 200000) AS n;
VACUUM ANALYZE bigger;
SQL

for _ in $(seq 3000); do
  grep -q '^listening on' "$work/hostsim.out" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
host_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/hostsim.out")
[ -n "$host_port" ] || { echo "the simulated host did not start:" >&2; cat "$work/hostsim.log" >&2; exit 1; }

# unixODBC files for both drivers, the Windows directory and the router's partner table.
eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$work" \
        --dsn BENCH Server=HOSTSYS RDBName=HOSTSIM Database=BENCHLIB SDK=0 \
        --dsn PGBENCH Driver=PSQL Servername="$pgdir" Port="$port" Database=bench)"
printf '\n[PSQL]\nDescription = PostgreSQL ODBC driver (ANSI)\nDriver = %s\n' "$psqlodbc" \
  >> "$ODBCSYSINI/odbcinst.ini"
printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$host_port" > "$QX400_WINDIR/ROUTER.INI"

# The same rows and columns everywhere: RATE (FLOAT) is left out because the
# transfer path does not carry floating-point columns. The DRDA path must cost
# the client no more CPU per row than psqlODBC: the exit status is 3 if it does.
export QX_PASSWORD=$password
"$bin/odbc_drain" "$@" \
  --source transfer "DSN=BENCH;UID=BENCH;PWD=-" \
    "SELECT ROWNUM, LABEL, AMOUNT, CODE, DAY FROM BENCHLIB.BIGGER" \
  --source drda "DSN=BENCH;UID=BENCH;PWD=-" \
    "SELECT ROWNUM, LABEL, AMOUNT, CODE, DAY FROM BENCHLIB.BIGGER WHERE ROWNUM > 0" \
  --source psqlodbc "DSN=PGBENCH;UID=postgres" \
    "SELECT rownum, label, amount, code, day FROM bigger" \
  --check drda psqlodbc
