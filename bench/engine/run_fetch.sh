#!/usr/bin/env bash
# Engine fetch benchmark: 1,000,000 rows through Query from SQLite and, when
# QTOOL_TEST_PG_* are set, PostgreSQL; cached (as the window) and straight
# from the cursor (as qtool-export, "uni").
#   bench/engine/run_fetch.sh   (build directory: $QTOOL_BUILD_DIR as configured, or a
#   Release build in build-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rows="${QTOOL_BENCH_ROWS:-1000000}"
if [ -n "${QTOOL_BUILD_DIR:-}" ]; then
  build="$QTOOL_BUILD_DIR"   # built already, as it is
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target bench_engine_fetch >/dev/null
bin="$build/bench/bench_engine_fetch"

work="$(mktemp -d /tmp/qtool-engine-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export ODBCINI="$work/odbc.ini" LC_ALL=C.UTF-8

python3 "$root/bench/make_big_sqlite.py" "$work/big.db" "$rows"
printf '[bench_sqlite]\nDriver=SQLite3\nDatabase=%s\nStepAPI=1\n\n' "$work/big.db" >"$ODBCINI"
sql="SELECT id, name, amount, note FROM big ORDER BY id"
targets=("sqlite|bench_sqlite||")

if [ -n "${QTOOL_TEST_PG_HOST:-}" ]; then
  printf '[bench_pg]\nDriver=PostgreSQL Unicode\nServername=%s\nPort=%s\nDatabase=%s\nUseDeclareFetch=1\nFetch=4096\n\n' \
    "$QTOOL_TEST_PG_HOST" "$QTOOL_TEST_PG_PORT" "$QTOOL_TEST_PG_DB" >>"$ODBCINI"
  PGPASSWORD="$QTOOL_TEST_PG_PASSWORD" /usr/lib/postgresql/15/bin/psql -q -h "$QTOOL_TEST_PG_HOST" \
    -p "$QTOOL_TEST_PG_PORT" -U "$QTOOL_TEST_PG_USER" -d "$QTOOL_TEST_PG_DB" <<SQL
DROP TABLE IF EXISTS big;
CREATE TABLE big (id INTEGER, name VARCHAR(20), amount DOUBLE PRECISION, note VARCHAR(40));
INSERT INTO big SELECT i, (ARRAY['陳大文','林小美','王承恩','Lin','Chen'])[i % 5 + 1], i * 1.25,
  'note:' || (i % 977) FROM generate_series(1, $rows) AS g(i);
SQL
  targets+=("postgresql|bench_pg|$QTOOL_TEST_PG_USER|$QTOOL_TEST_PG_PASSWORD")
fi

for t in "${targets[@]}"; do
  IFS='|' read -r name dsn user password <<<"$t"
  for mode in "" "uni" "uni touch" "touch"; do
    # shellcheck disable=SC2086
    printf '%-10s %-10s ' "$name" "${mode:-normal}"
    "$bin" "$dsn" "$user" "$password" "$sql" $mode
  done
done
