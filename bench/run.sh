#!/usr/bin/env bash
# Export benchmarks: qtool-export against the yardstick (bench_yardstick:
# bound row arrays through the same data source, CP950, the same value
# texts) and against the databases' own command-line clients, on the
# 8-column attendance table (bench/make_attendance.py). Prints a Markdown
# table for bench/README.md on stdout; progress goes to stderr.
#
#   bench/run.sh
#
# Knobs (environment):
#   QTOOL_BENCH_RUNS=3         timed runs per command (after one warm-up)
#   QTOOL_BENCH_PG=1           PostgreSQL too: a throw-away server on a free
#                              loopback port, stopped on exit
#   QTOOL_BENCH_SQLITE=0       leave SQLite out
#   QTOOL_BENCH_ROWS=1000000   rows of the attendance table
#   QTOOL_BENCH_LONG_MB=16     size of the one long text value (0: no such case)
#   QTOOL_BENCH_LOCALE=zh_TW.UTF-8   locale of every run (dates, times)
#   QTOOL_BENCH_DATE, _TIME, _AM, _PM   the short-date and long-time
#                              patterns (Qt notation) and day periods for the
#                              yardstick, for a locale not known below
#   QTOOL_BUILD_DIR=build-bench   a Release build, made here when missing
#   QTOOL_BENCH_NO_BUILD=1     use the build as it is
#   QTOOL_BENCH_KEEP=1         keep the work folder (outputs, databases)
# Needs python3 and sqlite3; with QTOOL_BENCH_PG=1 the PostgreSQL server and
# psql. No hyperfine or GNU time: paired_runs.py times the runs itself and
# takes the peak memory from wait4.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTOOL_BUILD_DIR:-$root/build-bench}"
rows="${QTOOL_BENCH_ROWS:-1000000}"
runs="${QTOOL_BENCH_RUNS:-3}"
long_bytes=$(( ${QTOOL_BENCH_LONG_MB:-16} * 1024 * 1024 ))
loc="${QTOOL_BENCH_LOCALE:-zh_TW.UTF-8}"

for tool in python3 sqlite3; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing (scripts/setup.sh --tests)" >&2; exit 1; }
done

if [ "${QTOOL_BENCH_NO_BUILD:-0}" != 1 ]; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTOOL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target qtool-export bench_yardstick >/dev/null
fi

# The patterns qtool derives for the locale (short date, long time with
# Qt's zh_TW "B" turned into AP); the run checks the yardstick's lines
# against qtool-export's, byte for byte.
case "$loc" in
  zh_TW*) fmt=("yyyy/M/d" "APh:mm:ss" "上午" "下午") ;;
  en_US*) fmt=("M/d/yy" "h:mm:ss AP" "AM" "PM") ;;
  C*|POSIX) fmt=("yyyy-MM-dd" "HH:mm:ss" "AM" "PM") ;;
  *) fmt=("" "" "AM" "PM") ;;
esac
fmt=("${QTOOL_BENCH_DATE:-${fmt[0]}}" "${QTOOL_BENCH_TIME:-${fmt[1]}}" "${QTOOL_BENCH_AM:-${fmt[2]}}" "${QTOOL_BENCH_PM:-${fmt[3]}}")
if [ -z "${fmt[0]}" ] || [ -z "${fmt[1]}" ]; then
  echo "bench/run.sh: set QTOOL_BENCH_DATE and QTOOL_BENCH_TIME for $loc" >&2; exit 1
fi

work="$(mktemp -d /tmp/qtool-bench.XXXXXX)"
pg_ctl=""; pgdata="$work/pg"; as_pg=()
cleanup() {
  set +e
  if [ -n "$pg_ctl" ] && [ -f "$pgdata/postmaster.pid" ]; then "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null; fi
  if [ "${QTOOL_BENCH_KEEP:-0}" = 1 ]; then echo "bench/run.sh: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
chmod 755 "$work"
export ODBCINI="$work/odbc.ini" XDG_CONFIG_HOME="$work/config" LC_ALL="$loc" LANG="$loc"
: >"$ODBCINI"

# A native engine shows as a link to the database's own client library.
native=()
needed="$(ldd "$build/qtool-export" 2>/dev/null || true)"
if grep -q 'libsqlite3\.so' <<<"$needed"; then native+=(SQLite); fi
if grep -q 'libpq\.so' <<<"$needed"; then native+=(PostgreSQL); fi
native_text="${native[*]:-}"
cat >"$work/run.env" <<EOF
ROWS=$rows
LONG_BYTES=$long_bytes
LOCALE=$loc
DATE=${fmt[0]}
TIME=${fmt[1]}
AM=${fmt[2]}
PM=${fmt[3]}
NATIVE=${native_text:+native for ${native_text// / and } (the build links its client library), ODBC otherwise}${native_text:-ODBC (the build links no database client library)}
EOF

# Settings files: the default engine, and the same with Access=ODBC.
settings() {  # file lines...
  local file="$1"; shift
  { printf '[db Info]\r\n'; printf '%s\r\n' "$@"; } >"$work/$file.ini"
  { printf '[db Info]\r\n'; printf '%s\r\n' "$@" "Access=ODBC"; } >"$work/$file-odbc.ini"
}

dbs=()
if [ "${QTOOL_BENCH_SQLITE:-1}" = 1 ]; then
  SECONDS=0
  python3 "$root/bench/make_attendance.py" sqlite "$work/big.db" "$rows" "$long_bytes"
  echo "bench/run.sh: SQLite data made in $SECONDS s" >&2
  settings sqlite "Driver=SQLite" "DBName=big.db" "AliasName=QOVA"
  dbs+=(sqlite)
fi

if [ "${QTOOL_BENCH_PG:-0}" = 1 ]; then
  pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -z "$pgbin" ] || ! command -v psql >/dev/null; then
    echo "bench/run.sh: QTOOL_BENCH_PG=1 needs the PostgreSQL server and psql (scripts/setup.sh --tests)" >&2; exit 1
  fi
  pg_ctl="$pgbin/pg_ctl"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$work"; as_pg=(runuser -u postgres --); fi
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdata" -U postgres -E UTF8 --locale=C.UTF-8 --auth=trust >/dev/null
  "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -l "$work/pg.log" -w -o "-c listen_addresses=127.0.0.1 -p $port -k $work" start >/dev/null
  echo "bench/run.sh: PostgreSQL data, $rows rows" >&2
  SECONDS=0
  psql=(psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres)
  "${psql[@]}" -d postgres -c "CREATE DATABASE qova"
  "${psql[@]}" -d qova -c "CREATE TABLE attendance (id integer NOT NULL, emp_no varchar(10), name varchar(10),
      work_date date, punch_time timestamp, hours numeric(10,2), rate double precision, note varchar(60))" \
    -c "CREATE TABLE longtext (id integer, body text)"
  python3 "$root/bench/make_attendance.py" pg-copy "$rows" | "${psql[@]}" -d qova -c "COPY attendance FROM STDIN"
  python3 "$root/bench/make_attendance.py" pg-long "$long_bytes" | "${psql[@]}" -d qova -c "COPY longtext FROM STDIN"
  "${psql[@]}" -d qova -c "VACUUM ANALYZE"
  echo "bench/run.sh: PostgreSQL data made in $SECONDS s" >&2
  printf 'HOST=127.0.0.1\nPORT=%s\n' "$port" >"$work/pg.env"
  settings postgresql "Driver=PostgreSQL" "ServerName=127.0.0.1,$port" "DBName=qova" "UserName=postgres" \
    "AliasName=QOVA"
  dbs+=(postgresql)
fi

[ "${#dbs[@]}" -gt 0 ] || { echo "bench/run.sh: no database chosen" >&2; exit 1; }
python3 "$root/bench/paired_runs.py" "$work" "$build" "$runs" "${dbs[@]}"
