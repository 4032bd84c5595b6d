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

source scripts/bench_setup.sh
bench_begin odbc-drain

# The simulated host with BENCHLIB.BIGGER (200,000 rows) on a free loopback port.
bench_start_host --sample --script bench/drda_fetch/big_table.sql

# PostgreSQL on a unix socket only, in its own directory; the same rows.
bench_start_postgres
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

bench_odbc_files BENCHLIB

# The same rows and columns everywhere: RATE (FLOAT) is left out because the
# transfer path does not carry floating-point columns. The DRDA path must cost
# the client no more CPU per row than psqlODBC: the exit status is 3 if it does.
"$bin/odbc_drain" "$@" \
  --source transfer "DSN=BENCH;UID=BENCH;PWD=-" \
    "SELECT ROWNUM, LABEL, AMOUNT, CODE, DAY FROM BENCHLIB.BIGGER" \
  --source drda "DSN=BENCH;UID=BENCH;PWD=-" \
    "SELECT ROWNUM, LABEL, AMOUNT, CODE, DAY FROM BENCHLIB.BIGGER WHERE ROWNUM > 0" \
  --source psqlodbc "DSN=PGBENCH;UID=postgres" \
    "SELECT rownum, label, amount, code, day FROM bigger" \
  --check drda psqlodbc
