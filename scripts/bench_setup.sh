# Sourced by the bench scripts: the build, a simulated host and a local
# PostgreSQL in temporary directories (removed on exit), and unixODBC files
# for both drivers. Nothing under /etc or $HOME is used.
#   bench_begin NAME             packages, build, directories, clean-up
#   bench_start_host ARGS...     the simulated host (user BENCH, a new password)
#   bench_start_postgres         PostgreSQL on a unix socket; psql=(...) for it
#   bench_odbc_files DATABASE    waits for the host; DSNs BENCH and PGBENCH

bench_begin() {
  bash scripts/deps.sh postgresql odbc-postgresql
  bash scripts/build.sh plain
  bin=$PWD/build/bin
  psqlodbc=$(dpkg -L odbc-postgresql | grep '/psqlodbca\.so$' | head -n 1)
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  [ -n "$psqlodbc" ] && [ -x "$pgbin/postgres" ] ||
    { echo "PostgreSQL or psqlODBC is missing" >&2; exit 1; }
  # PostgreSQL refuses to run as root: when we are root, its files belong to
  # the postgres system user and its programs run as that user.
  as_pg=()
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  pgdir=$(mktemp -d "/tmp/$1-pg.XXXXXX")
  if [ "$(id -u)" = 0 ]; then
    chown postgres:postgres "$pgdir"
    as_pg=(runuser -u postgres --)
  fi
  host_pid=
  pg_started=
  trap bench_cleanup EXIT
}

bench_cleanup() {
  set +e
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$pg_started" ] && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null
  rm -rf "$work" "$pgdir"
}

bench_start_host() {
  password=B$(python3 -c 'import secrets; print(secrets.token_hex(4).upper())')
  "$bin/hostsim" --port 0 --data "$work/host" --user "BENCH:$password" "$@" \
    > "$work/hostsim.out" 2> "$work/hostsim.log" &
  host_pid=$!
}

bench_start_postgres() {
  port=$((40000 + RANDOM % 20000))
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdir/data" -U postgres -A trust -E UTF8 --locale=C \
    --no-sync >/dev/null
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
    -o "-c listen_addresses= -k $pgdir -p $port -c fsync=off" start >/dev/null
  pg_started=1
  psql=("$pgbin/psql" -h "$pgdir" -p "$port" -U postgres -X -q -v ON_ERROR_STOP=1)
  "${psql[@]}" -d postgres -c "CREATE DATABASE bench"
}

bench_odbc_files() {
  for _ in $(seq 3000); do
    grep -q '^listening on' "$work/hostsim.out" 2>/dev/null && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  host_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/hostsim.out")
  [ -n "$host_port" ] ||
    { echo "the simulated host did not start:" >&2; cat "$work/hostsim.log" >&2; exit 1; }
  eval "$(/usr/bin/python3 tests/e2e/odbc_env.py --bin "$bin" --out "$work" \
          --dsn BENCH Server=HOSTSYS RDBName=HOSTSIM Database="$1" SDK=0 \
          --dsn PGBENCH Driver=PSQL Servername="$pgdir" Port="$port" Database=bench)"
  printf '\n[PSQL]\nDescription = PostgreSQL ODBC driver (ANSI)\nDriver = %s\n' "$psqlodbc" \
    >> "$ODBCSYSINI/odbcinst.ini"
  printf '[Locations]\nHOSTSYS=127.0.0.1:%s\n' "$host_port" > "$QX400_WINDIR/ROUTER.INI"
  export QX_PASSWORD=$password
}
