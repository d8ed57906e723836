#!/usr/bin/env bash
# Export benchmarks against the yardstick (bench_yardstick: SQLGetData row by
# row, CP950, colon-separated; the floor).  Builds a 1,000,000-row SQLite
# database, and a PostgreSQL one when QTOOL_BENCH_PG=1 (a throw-away server on
# a free loopback port, stopped on exit).
#   bench/run.sh            (build directory: build-bench, or $QTOOL_BUILD_DIR)
# Needs hyperfine and GNU time (/usr/bin/time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTOOL_BUILD_DIR:-$root/build-bench}"
rows="${QTOOL_BENCH_ROWS:-1000000}"
runs="${QTOOL_BENCH_RUNS:-5}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTOOL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target qtool-export bench_yardstick >/dev/null

work="$(mktemp -d /tmp/qtool-bench.XXXXXX)"
pg_ctl=""; pgdata="$work/pg"; as_pg=()
cleanup() {
  set +e
  if [ -n "$pg_ctl" ] && [ -f "$pgdata/postmaster.pid" ]; then "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
export ODBCINI="$work/odbc.ini" XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8
: >"$ODBCINI"

python3 "$root/bench/make_big_sqlite.py" "$work/big.db" "$rows"
printf '[db Info]\r\nDriver=SQLite\r\nDBName=big.db\r\nAliasName=QOVA\r\n' >"$work/sqlite.ini"

results="$work/results.md"
: >"$results"
measure() {   # name settings yardstick-connection
  local name="$1" ini="$2" conn="$3"
  local all="SELECT id, name, amount, note FROM big ORDER BY id"
  local cut="$all LIMIT 65535"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-txt.json" \
    -n yardstick "$build/bench/bench_yardstick '$conn' '$all' $work/y.txt" \
    -n qtool-export "$build/qtool-export --settings $ini --query '$all' --format txt -o $work/q.txt" >&2
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name-xls.json" \
    -n yardstick "$build/bench/bench_yardstick '$conn' '$cut' $work/y65535.txt" \
    -n qtool-export "$build/qtool-export --settings $ini --query '$cut' --format xls -o $work/q.xls" >&2
  /usr/bin/time -v "$build/qtool-export" --settings "$ini" --query "$all" --format txt -o "$work/m.txt" 2>"$work/$name-time.txt"
  python3 - "$name" "$work" >>"$results" <<'PY'
import json, re, statistics, sys
name, work = sys.argv[1], sys.argv[2]
def medians(kind):
    r = json.load(open(f"{work}/{name}-{kind}.json"))["results"]
    return {x["command"]: statistics.median(x["times"]) for x in r}
t, x = medians("txt"), medians("xls")
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"{work}/{name}-time.txt").read()).group(1))
print(f"| {name} | text export / yardstick | {t['qtool-export'] / t['yardstick']:.2f} | yardstick median {t['yardstick']:.2f} s |")
print(f"| {name} | worksheet export (65,535 rows) / yardstick | {x['qtool-export'] / x['yardstick']:.2f} | yardstick median {x['yardstick']:.3f} s |")
print(f"| {name} | peak memory, text export of all rows | {rss / 1024:.1f} MB | limit 64 MB |")
PY
}

measure sqlite "$work/sqlite.ini" "Driver=SQLite3;Database=$work/big.db;StepAPI=1"

if [ "${QTOOL_BENCH_PG:-0}" = 1 ]; then
  pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
  pg_ctl="$pgbin/pg_ctl"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$work"; as_pg=(runuser -u postgres --); fi
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdata" -U postgres -E UTF8 --locale=C.UTF-8 --auth=trust >/dev/null
  "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -l "$work/pg.log" -w -o "-c listen_addresses=127.0.0.1 -p $port -k $work" start >/dev/null
  "${as_pg[@]}" "$pgbin/psql" -q -h "$work" -p "$port" -U postgres -d postgres -c "CREATE DATABASE qova" \
    -c "\\c qova" \
    -c "CREATE TABLE big AS SELECT i AS id, (ARRAY['陳大文','林小美','王承恩','Lin','Chen'])[1 + i % 5]::varchar(20) AS name,
        i * 1.25::double precision AS amount, ('note:' || (i % 977))::varchar(40) AS note FROM generate_series(1, $rows) AS i"
  printf '[db Info]\r\nDriver=PostgreSQL\r\nServerName=127.0.0.1,%s\r\nDBName=qova\r\nUserName=postgres\r\nAliasName=QOVA\r\n' "$port" >"$work/pg.ini"
  measure postgresql "$work/pg.ini" "Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=$port;Database=qova;Uid=postgres;UseDeclareFetch=1;Fetch=4096"
fi

echo "| database | measure | ratio / figure | note |"
echo "|---|---|---|---|"
cat "$results"
