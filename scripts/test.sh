#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, then the
# same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), then the threaded tests built with ThreadSanitizer, then each
# fuzz target for a few seconds. Starts a throw-away
# PostgreSQL server, a second one holding one partition of the first one's
# clock_ins (through postgres_fdw), and the stand-in SQL Server
# (tests/fixtures/tds_server.py) on free loopback ports and stops them all
# on exit, also on failure.
#   scripts/test.sh [--quick | --tsan] [extra ctest arguments]
#     --quick   the normal build's tests only
#     --tsan    the ThreadSanitizer stage only
# Build folders: build (or $QTOOL_BUILD_DIR), build-sanitize (or
# $QTOOL_SANITIZE_BUILD_DIR) and build-tsan (or $QTOOL_TSAN_BUILD_DIR). QTOOL_WERROR=1 makes warnings errors (CI sets
# it); QTOOL_FUZZ_SECONDS sets the fuzzing time per target (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${QTOOL_BUILD_DIR:-build}"
sanitize_build="${QTOOL_SANITIZE_BUILD_DIR:-build-sanitize}"
tsan_build="${QTOOL_TSAN_BUILD_DIR:-build-tsan}"
# The tests with threads of their own: the fetch runner, the windows on it,
# the engines' cancels from another thread, the workbook's deflate thread
# (tst_zipstream leaves out its readers there, tst_xlsxwriter has nothing
# but them), the exports' writer thread (the row loop's stops and errors on
# two threads, the text export through ExportRun). (tst_postgres is not among
# them: its relay and child processes start with clone(), which this
# ThreadSanitizer runtime fails on; its cancels run in tst_backends too.)
tsan_tests=(tst_fetchrunner tst_querywindow tst_querywindow_db tst_exportdialog tst_mainwindow tst_querytools
            tst_backends tst_zipstream tst_exportrowloop tst_textexport)
quick=0
tsan_only=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
if [ "${1:-}" = "--tsan" ]; then tsan_only=1; shift; fi
werror=OFF
if [ "${QTOOL_WERROR:-0}" = "1" ]; then werror=ON; fi

scripts/setup.sh --tests
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  # One layout for all the code; fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
fi
if [ "$tsan_only" -eq 0 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTOOL_BUILD_TESTS=ON -DQTOOL_WERROR=$werror
  cmake --build "$build" -j2
fi
if [ "$quick" -eq 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQTOOL_SANITIZE=thread -DQTOOL_BUILD_TESTS=ON -DQTOOL_BUILD_BENCH=OFF
  cmake --build "$tsan_build" -j2 --target "${tsan_tests[@]}"
fi
if [ "$quick" -eq 0 ] && [ "$tsan_only" -eq 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQTOOL_SANITIZE=address,undefined -DQTOOL_FUZZ=ON -DQTOOL_BUILD_TESTS=ON -DQTOOL_BUILD_BENCH=OFF
  cmake --build "$sanitize_build" -j2
fi

work="$(mktemp -d /tmp/qtool-test.XXXXXX)"
pgdata="$work/pg"
shard_data="$work/pg-shard"
pg_ctl=""
tds_pid=""
as_pg=()

cleanup() {
  set +e
  if [ -n "$tds_pid" ]; then
    kill -TERM "$tds_pid" 2>/dev/null
    wait "$tds_pid" 2>/dev/null
  fi
  if [ -n "$pg_ctl" ] && [ -f "$pgdata/postmaster.pid" ]; then
    pg_run "$pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null
  fi
  if [ -n "$pg_ctl" ] && [ -f "$shard_data/postmaster.pid" ]; then
    pg_run "$pg_ctl" -D "$shard_data" -m fast -w stop >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs a PostgreSQL program as its owner, from a folder that owner can enter.
pg_run() {
  (cd "$work" && "${as_pg[@]}" "$@")
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- PostgreSQL ------------------------------------------------------------
pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$pgbin" ]; then echo "test.sh: PostgreSQL server binaries not found" >&2; exit 1; fi
pg_ctl="$pgbin/pg_ctl"
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root.
  chown postgres: "$work"
  as_pg=(runuser -u postgres --)
fi
pg_port="$(free_port)"
pg_user=qtool
pg_password='pw;with}brace'   # ";" and "}" must survive connection strings
pg_db=qova
# A superuser the tests log in as where the program must warn about one.
pg_superuser=qtool_super
pg_superuser_password='su;per}pw'
pg_run "$pgbin/initdb" -D "$pgdata" -U postgres -E UTF8 --locale=C.UTF-8 \
  --auth-local=trust --auth-host=scram-sha-256 >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log" >&2; exit 1; }
pg_run "$pg_ctl" -D "$pgdata" -l "$work/postgres.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work" start >/dev/null \
  || { cat "$work/postgres.log" >&2; exit 1; }
# CREATEROLE: the engine tests make a role of their own with a password
# that holds every character a connection string could trip on.
pg_run "$pgbin/psql" -q -v ON_ERROR_STOP=1 -h "$work" -p "$pg_port" -U postgres -d postgres \
  -c "CREATE ROLE $pg_user LOGIN CREATEROLE PASSWORD '$pg_password'" \
  -c "CREATE ROLE $pg_superuser LOGIN SUPERUSER PASSWORD '$pg_superuser_password'" \
  -c "CREATE DATABASE $pg_db OWNER $pg_user ENCODING 'UTF8' TEMPLATE template0"
# The tests log in over TCP with the password; make sure that works here.
PGPASSWORD="$pg_password" "$pgbin/psql" -q -h 127.0.0.1 -p "$pg_port" -U "$pg_user" -d "$pg_db" \
  -c "SELECT 1" >/dev/null \
  || { echo "test.sh: cannot log in to PostgreSQL as $pg_user" >&2; cat "$work/postgres.log" >&2; exit 1; }
echo "test.sh: PostgreSQL on 127.0.0.1:$pg_port"

# --- a second PostgreSQL: one partition of the first one's clock_ins ---------
# clock_ins on the first server is partitioned by month: January is a local
# partition, February a postgres_fdw foreign table on this second server.
# clock_ins_whole on the first server is a plain table of the same rows.
shard_port="$(free_port)"
shard_db=qova_shard
shard_user=qtool_shard
shard_password='sh;ard}pw'
shard_rows=200000
# Row i of the attendance; i up to half the rows falls in January, the rest
# in February.
clock_in_row="i::bigint AS id, 1000 + i % 731 AS staff_no,
  (ARRAY['陳大文', 'Lin', '張美玲', 'O''Neil'])[1 + i % 4] AS staff_name,
  timestamp '2024-01-01' + (i > $shard_rows / 2)::int * interval '31 days'
    + ((i - 1) % ($shard_rows / 2)) * interval '20 seconds' AS clocked_at,
  (ARRAY['上班', '下班'])[1 + i % 2] AS kind,
  CASE WHEN i % 7 = 0 THEN NULL ELSE round((i % 1000) / 100.0, 2) END::numeric(6,2) AS hours,
  CASE WHEN i % 5 = 0 THEN NULL ELSE 'gate ' || (i % 13) || ': 打卡, \"ok\" ' || md5(i::text) END AS note"
shard_psql() {  # port database sql...
  local port="$1" db="$2"
  shift 2
  local args=()
  local sql
  for sql in "$@"; do args+=(-c "$sql"); done
  pg_run "$pgbin/psql" -q -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d "$db" "${args[@]}" >/dev/null
}
shard_setup() {
  pg_run "$pgbin/initdb" -D "$shard_data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$work/initdb-shard.log" 2>&1 \
    || { cat "$work/initdb-shard.log" >&2; return 1; }
  pg_run "$pg_ctl" -D "$shard_data" -l "$work/postgres-shard.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $shard_port -k $work" start >/dev/null \
    || { cat "$work/postgres-shard.log" >&2; return 1; }
  local columns="id bigint NOT NULL, staff_no integer, staff_name varchar(20), clocked_at timestamp NOT NULL,
    kind varchar(4), hours numeric(6,2), note text"
  shard_psql "$shard_port" postgres \
    "CREATE ROLE $shard_user LOGIN PASSWORD '$shard_password'" \
    "CREATE DATABASE $shard_db OWNER $shard_user ENCODING 'UTF8' TEMPLATE template0" || return 1
  shard_psql "$shard_port" "$shard_db" "SET ROLE $shard_user" \
    "CREATE TABLE clock_ins_2024_02 ($columns)" \
    "INSERT INTO clock_ins_2024_02 SELECT $clock_in_row FROM generate_series($shard_rows / 2 + 1, $shard_rows) i" \
    || return 1
  # The test login writes through its user mapping: only the read-only
  # session may keep it from changing the second server.
  shard_psql "$pg_port" "$pg_db" "CREATE EXTENSION postgres_fdw" \
    "CREATE SERVER shard FOREIGN DATA WRAPPER postgres_fdw
       OPTIONS (host '127.0.0.1', port '$shard_port', dbname '$shard_db', batch_size '1000', fetch_size '1000')" \
    "GRANT USAGE ON FOREIGN SERVER shard TO $pg_user" \
    "CREATE USER MAPPING FOR $pg_user SERVER shard OPTIONS (user '$shard_user', password '$shard_password')" \
    "SET ROLE $pg_user" \
    "CREATE TABLE clock_ins ($columns) PARTITION BY RANGE (clocked_at)" \
    "CREATE TABLE clock_ins_2024_01 PARTITION OF clock_ins FOR VALUES FROM ('2024-01-01') TO ('2024-02-01')" \
    "CREATE FOREIGN TABLE clock_ins_2024_02 PARTITION OF clock_ins FOR VALUES FROM ('2024-02-01') TO ('2024-03-01')
       SERVER shard OPTIONS (table_name 'clock_ins_2024_02')" \
    "INSERT INTO clock_ins_2024_01 SELECT $clock_in_row FROM generate_series(1, $shard_rows / 2) i" \
    "CREATE TABLE clock_ins_whole ($columns)" \
    "INSERT INTO clock_ins_whole SELECT $clock_in_row FROM generate_series(1, $shard_rows) i" \
    "ANALYZE clock_ins_2024_01, clock_ins_whole" || return 1
  # The rows must be there, read across both servers as the test login.
  local seen
  seen="$(PGPASSWORD="$pg_password" "$pgbin/psql" -qAt -h 127.0.0.1 -p "$pg_port" -U "$pg_user" -d "$pg_db" \
    -c "SELECT count(*) FROM clock_ins WHERE clocked_at >= '2024-02-01'")" || return 1
  [ "$seen" = "$((shard_rows / 2))" ] || { echo "test.sh: the foreign partition shows $seen rows" >&2; return 1; }
}
if shard_setup; then
  export QTOOL_TEST_PG_SHARD_HOST=127.0.0.1 QTOOL_TEST_PG_SHARD_PORT="$shard_port" QTOOL_TEST_PG_SHARD_DB="$shard_db"
  export QTOOL_TEST_PG_SHARD_USER="$shard_user" QTOOL_TEST_PG_SHARD_PASSWORD="$shard_password"
  export QTOOL_TEST_PG_SHARD_TABLE=clock_ins QTOOL_TEST_PG_SHARD_PARTITION=clock_ins_2024_02
  export QTOOL_TEST_PG_SHARD_WHOLE_TABLE=clock_ins_whole
  echo "test.sh: its partition clock_ins_2024_02 on a second PostgreSQL, 127.0.0.1:$shard_port"
else
  echo "test.sh: warning: the second PostgreSQL (clock_ins' remote partition) is not set up" >&2
fi

# --- stand-in SQL Server -----------------------------------------------------
# Statements it has no canned answer for run on a small SQLite file.
python3 tests/fixtures/make_tds_db.py "$work/tds.db"
python3 tests/fixtures/tds_server.py --port 0 --db "$work/tds.db" >"$work/tds.out" 2>"$work/tds.err" &
tds_pid=$!
tds_port=""
for _ in $(seq 100); do
  tds_port="$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$work/tds.out")"
  [ -n "$tds_port" ] && break
  kill -0 "$tds_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$tds_port" ]; then cat "$work/tds.err" >&2; echo "test.sh: TDS server did not start" >&2; exit 1; fi
echo "test.sh: stand-in SQL Server on 127.0.0.1:$tds_port"

export QTOOL_TEST_PG_HOST=127.0.0.1 QTOOL_TEST_PG_PORT="$pg_port"
export QTOOL_TEST_PG_USER="$pg_user" QTOOL_TEST_PG_PASSWORD="$pg_password" QTOOL_TEST_PG_DB="$pg_db"
export QTOOL_TEST_PG_SUPERUSER="$pg_superuser" QTOOL_TEST_PG_SUPERUSER_PASSWORD="$pg_superuser_password"
export QTOOL_TEST_TDS_HOST=127.0.0.1 QTOOL_TEST_TDS_PORT="$tds_port"
export QTOOL_REQUIRE_ALL_DATABASES=1
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# A test that corrupts the heap and crashes can deadlock in Qt Test's
# stack dump and hold the run until its timeout; let it die at once.
export QTEST_DISABLE_STACK_DUMP=1
# Keep the operator's own ODBC data sources and engine aliases untouched.
export ODBCINI="$work/odbc.ini" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"

tsan_run() {
  local pattern
  pattern="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
  echo "test.sh: the threaded tests under ThreadSanitizer"
  TSAN_OPTIONS="suppressions=$root/tests/sanitizer/tsan.supp:second_deadlock_stack=1" \
    ctest --test-dir "$tsan_build" --output-on-failure -j1 -R "$pattern" "$@"
}

set +e
if [ "$tsan_only" -eq 1 ]; then
  tsan_run "$@"
  exit $?
fi
ctest --test-dir "$build" --output-on-failure -j1 "$@"
status=$?
if [ "$quick" -eq 0 ]; then
  echo "test.sh: the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizer/ubsan.supp" \
    ctest --test-dir "$sanitize_build" --output-on-failure -j1 "$@"
  sanitize_status=$?
  tsan_run "$@"
  tsan_status=$?
  echo "test.sh: fuzz targets, ${QTOOL_FUZZ_SECONDS:-5} s each"
  QTOOL_FUZZ_BUILD_DIR="$sanitize_build" tests/fuzz/run.sh "${QTOOL_FUZZ_SECONDS:-5}"
  fuzz_status=$?
  [ "$status" -eq 0 ] && status=$sanitize_status
  [ "$status" -eq 0 ] && status=$tsan_status
  [ "$status" -eq 0 ] && status=$fuzz_status
fi
set -e
exit "$status"
