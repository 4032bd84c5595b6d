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

source scripts/bench_setup.sh
bench_begin catalog-drain

# The simulated host with library BENCH: files F0001 ... F1000 of columns
# COL0001 ... COL0010.
bench_start_host --generate-library BENCH:1000:10

# PostgreSQL with schema bench: the same files, columns and types.
bench_start_postgres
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

bench_odbc_files BENCH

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
