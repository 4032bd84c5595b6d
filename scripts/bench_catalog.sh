#!/usr/bin/env bash
# scripts/bench_catalog.sh [odbc_drain options]: the catalog functions through
# unixODBC over a library of 1,000 files of 10 columns: SQLTables of the whole
# library and SQLColumns of each of its files, drained, from the simulated
# host (the MORVEN32 driver) and from a local PostgreSQL (psqlODBC, ANSI
# driver, default settings) holding the same schema, in the same run.
# Rows per second (wall clock, the servers' work included) and the client's
# CPU time per row are compared; the exit status is 3 when the driver costs
# the client more CPU per row than psqlODBC.
# The host, the PostgreSQL server and every file they write live in temporary
# directories that are removed at the end; nothing under /etc or $HOME is used.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh postgresql odbc-postgresql
bash scripts/build.sh plain
bin=$PWD/build/bin
psqlodbc=$(dpkg -L odbc-postgresql | grep '/psqlodbca\.so$' | head -n 1)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -n "$psqlodbc" ] && [ -x "$pgbin/postgres" ] || { echo "PostgreSQL or psqlODBC is missing" >&2; exit 1; }

as_pg=()
work=$(mktemp -d /tmp/catalog-drain.XXXXXX)
pgdir=$(mktemp -d /tmp/catalog-drain-pg.XXXXXX)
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

# The simulated host with library BENCH: files F0001 ... F1000 of columns
# COL0001 ... COL0010.
password=B$(python3 -c 'import secrets; print(secrets.token_hex(4).upper())')
"$bin/hostsim" --port 0 --data "$work/host" --user "BENCH:$password" \
  --generate-library BENCH:1000:10 > "$work/hostsim.out" 2> "$work/hostsim.log" &
host_pid=$!

# PostgreSQL with schema bench: the same files, columns and types.
port=$((40000 + RANDOM % 20000))
"${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust -E UTF8 --locale=C \
  --no-sync >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
  -o "-c listen_addresses= -k $pgdir -p $port -c fsync=off" start >/dev/null
pg_started=1
psql=("$pgbin/psql" -h "$pgdir" -p "$port" -U postgres -X -q -v ON_ERROR_STOP=1)
"${psql[@]}" -d postgres -c "CREATE DATABASE bench"
"${psql[@]}" -d bench <<'SQL'
CREATE SCHEMA bench;
DO $$
DECLARE
  types text[] := ARRAY['integer', 'char(10)', 'decimal(9,2)', 'varchar(30)', 'date',
                        'smallint', 'numeric(7,0)', 'time', 'timestamp'];
  cols text;
BEGIN
  FOR f IN 1..1000 LOOP
    cols := '';
    FOR c IN 1..10 LOOP
      cols := cols || CASE WHEN c > 1 THEN ', ' ELSE '' END || format('col%s', lpad(c::text, 4, '0'))
              || ' ' || types[(c - 1) % 9 + 1] || CASE WHEN c = 1 THEN ' NOT NULL' ELSE '' END;
    END LOOP;
    EXECUTE format('CREATE TABLE bench.f%s (%s)', lpad(f::text, 4, '0'), cols);
  END LOOP;
END $$;
ANALYZE;
SQL

for _ in $(seq 3000); do
  grep -q '^listening on' "$work/hostsim.out" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
host_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/hostsim.out")
[ -n "$host_port" ] || { echo "the simulated host did not start:" >&2; cat "$work/hostsim.log" >&2; exit 1; }

eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$work" \
        --dsn BENCH Server=HOSTSYS RDBName=HOSTSIM Database=BENCH SDK=0 \
        --dsn PGBENCH Driver=PSQL Servername="$pgdir" Port="$port" Database=bench)"
printf '\n[PSQL]\nDescription = PostgreSQL ODBC driver (ANSI)\nDriver = %s\n' "$psqlodbc" \
  >> "$ODBCSYSINI/odbcinst.ini"
printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$host_port" > "$QX400_WINDIR/ROUTER.INI"

export QX_PASSWORD=$password
status=0
echo "== SQLTables: the 1,000 files of the library"
"$bin/odbc_drain" --rows-only "$@" \
  --source morven32 "DSN=BENCH;UID=BENCH;PWD=-" "tables:,BENCH,%," \
  --source psqlodbc "DSN=PGBENCH;UID=postgres" "tables:,bench,%," \
  --check morven32 psqlodbc || status=$?
echo
echo "== SQLColumns: each of the 1,000 files, 10 columns each"
"$bin/odbc_drain" --rows-only "$@" \
  --source morven32 "DSN=BENCH;UID=BENCH;PWD=-" "columns-each:,BENCH,F%04d,1,1000" \
  --source psqlodbc "DSN=PGBENCH;UID=postgres" "columns-each:,bench,f%04d,1,1000" \
  --check morven32 psqlodbc || status=$?
exit $status
