#!/usr/bin/env bash
# CPU cost of the exports as instructions (valgrind --tool=callgrind, the
# "Collected" total of the whole process, every thread): a figure that
# repeats on a busy machine. qtool-export on the native engines against
# the databases' own shells on the same rows, and the XLSX export against a
# C floor (bench/floor/xlsx_floor.c: libsqlite3 + libxlsxwriter in
# constant-memory mode, when libxlsxwriter-dev is installed). Prints a
# Markdown table on stdout.
#
#   bench/instructions.sh
#
# Knobs: QTOOL_BENCH_ROWS=65535, QTOOL_BENCH_PG=1 (PostgreSQL too, a
# throw-away server), QTOOL_BENCH_TDS=1 (SQL Server through FreeTDS: the
# stand-in server tests/fixtures/tds_server.py --db on the same table, at
# QTOOL_BENCH_TDS_ROWS=300000, against bench_yardstick's bound arrays;
# QTOOL_BENCH_SQLITE=0 leaves the SQLite part out),
# QTOOL_PG_SINGLE_ROW=1 (PostgreSQL's rows one result a row, not by COPY),
# QTOOL_BUILD_DIR=build-bench (a Release build, made when missing),
# QTOOL_BENCH_NO_BUILD=1, QTOOL_BENCH_KEEP=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTOOL_BUILD_DIR:-$root/build-bench}"
rows="${QTOOL_BENCH_ROWS:-65535}"
for tool in valgrind python3 sqlite3 cc pkg-config; do
  command -v "$tool" >/dev/null || { echo "bench/instructions.sh: $tool is missing" >&2; exit 1; }
done
if [ "${QTOOL_BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTOOL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target qtool-export bench_yardstick >/dev/null
fi

work="$(mktemp -d /tmp/qtool-instr.XXXXXX)"
pg_ctl=""; pgdata="$work/pg"; as_pg=(); tds_pid=""
cleanup() {
  set +e
  if [ -n "$tds_pid" ]; then kill -TERM "$tds_pid"; wait "$tds_pid"; fi
  if [ -n "$pg_ctl" ] && [ -f "$pgdata/postmaster.pid" ]; then "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null; fi
  if [ "${QTOOL_BENCH_KEEP:-0}" = 1 ]; then echo "bench/instructions.sh: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
chmod 755 "$work"
export ODBCINI="$work/odbc.ini" XDG_CONFIG_HOME="$work/config" LC_ALL=zh_TW.UTF-8 LANG=zh_TW.UTF-8
: >"$ODBCINI"
# shellcheck disable=SC2046
# The floor needs libxlsxwriter-dev, which the build no longer does.
have_floor=0
if pkg-config --exists xlsxwriter; then
  cc -O2 "$root/bench/floor/xlsx_floor.c" -o "$work/xlsx_floor" $(pkg-config --cflags --libs xlsxwriter sqlite3)
  have_floor=1
fi

# Instructions of one command: the "Collected" line of callgrind's output.
collected() {  # name command...
  local name="$1"; shift
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" "$@" >"$work/$name.out" 2>"$work/$name.err" \
    || { echo "bench/instructions.sh: $name failed" >&2; cat "$work/$name.err" >&2; exit 1; }
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/$name.err"
}
ratio() { python3 -c "import sys; print(f'{int(sys.argv[1]) / int(sys.argv[2]):.2f}×')" "$1" "$2"; }
millions() { python3 -c "import sys; print(f'{int(sys.argv[1]) / 1e6:,.0f} M')" "$1"; }

sql="select * from attendance where id <= $rows"
echo "| database | export | qtool-export | floor | floor command | ratio | target |"
echo "|---|---|---|---|---|---|---|"
row() {  # database export qtool floor floor-name target
  echo "| $1 | $2 | $(millions "$3") | $(millions "$4") | $5 | $(ratio "$3" "$4") | $6 |"
}

if [ "${QTOOL_BENCH_SQLITE:-1}" = 1 ]; then
  python3 "$root/bench/make_attendance.py" sqlite "$work/big.db" "$rows" 0 >&2
  printf '[db Info]\r\nDriver=SQLite\r\nDBName=big.db\r\nAliasName=QOVA\r\n' >"$work/sqlite.ini"
  qx=("$build/qtool-export" --settings "$work/sqlite.ini" --query "$sql")
  shell_text=$(collected sqlite-shell-text sqlite3 -separator : "$work/big.db" "$sql")
  shell_csv=$(collected sqlite-shell-csv sqlite3 -csv -header "$work/big.db" "$sql")
  floor_xlsx=""
  if [ "$have_floor" = 1 ]; then
    floor_xlsx=$(collected sqlite-floor-xlsx "$work/xlsx_floor" "$work/big.db" "$sql" "$work/floor.xlsx")
  fi
  row SQLite "text (.TXT)" "$(collected sqlite-txt "${qx[@]}" -o "$work/s.txt")" "$shell_text" "sqlite3 -separator :" "≤ 1.0×"
  row SQLite "worksheet (.XLS)" "$(collected sqlite-xls "${qx[@]}" -o "$work/s.xls")" "$shell_text" "sqlite3 -separator :" "≤ 1.2×"
  row SQLite "CSV" "$(collected sqlite-csv "${qx[@]}" -o "$work/s.csv")" "$shell_csv" "sqlite3 -csv -header" "≤ 1.0×"
  if [ -n "$floor_xlsx" ]; then
    row SQLite "XLSX" "$(collected sqlite-xlsx "${qx[@]}" -o "$work/s.xlsx")" "$floor_xlsx" "xlsx_floor" "≤ 1.2×"
  else
    echo "| SQLite | XLSX | $(millions "$(collected sqlite-xlsx "${qx[@]}" -o "$work/s.xlsx")") | — | xlsx_floor (needs libxlsxwriter-dev) | — | — |"
  fi
fi

if [ "${QTOOL_BENCH_TDS:-0}" = 1 ]; then
  # Only the client runs under callgrind: the stand-in server's Python CPU
  # (most of the wall time) is not counted, as a real server's would not be.
  tds_rows="${QTOOL_BENCH_TDS_ROWS:-300000}"
  python3 "$root/bench/make_attendance.py" sqlite "$work/tds.db" "$tds_rows" 0 >&2
  python3 "$root/tests/fixtures/tds_server.py" --port 0 --db "$work/tds.db" >"$work/tds.out" 2>"$work/tds.err" &
  tds_pid=$!
  tds_port=""
  for _ in $(seq 100); do
    tds_port="$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$work/tds.out")"
    [ -n "$tds_port" ] && break
    sleep 0.1
  done
  [ -n "$tds_port" ] || { cat "$work/tds.err" >&2; echo "bench/instructions.sh: TDS server did not start" >&2; exit 1; }
  printf '[db Info]\r\nServerName=127.0.0.1,%s\r\nDBName=qova\r\nUserName=qtool\r\nPwd=x\r\nAliasName=QOVA\r\n' \
    "$tds_port" >"$work/tds.ini"
  # The data source start-up registers, which the yardstick reads through.
  "$build/qtool-export" --settings "$work/tds.ini" --query "SELECT 1" -o "$work/register.txt" >/dev/null
  # As the program's SQL Server session: autocommit off.
  ys=("$build/bench/bench_yardstick" --no-autocommit --date yyyy/M/d --time APh:mm:ss --am 上午 --pm 下午 QOVA qtool x)
  for what in "text (.TXT):txt:$tds_rows:1.15" "worksheet (.XLS):xls:65535:1.2"; do
    IFS=: read -r title ext n target <<<"$what"
    tsql="select * from attendance where id <= $n"
    floor=$(collected "tds-yardstick-$ext" "${ys[@]}" "$tsql" "$work/tds-yardstick-$ext.txt")
    got=$(collected "tds-$ext" "$build/qtool-export" --settings "$work/tds.ini" --query "$tsql" -o "$work/t.$ext")
    row "SQL Server (FreeTDS), $n rows" "$title" "$got" "$floor" "bench_yardstick --no-autocommit" "≤ ${target}×"
  done
  if cmp -s "$work/t.txt" "$work/tds-yardstick-txt.txt"; then echo "(text: the same bytes as the yardstick's)"
  else echo "(text: **differs** from the yardstick's)"; fi
fi

if [ "${QTOOL_BENCH_PG:-0}" = 1 ]; then
  pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  pg_ctl="$pgbin/pg_ctl"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$work"; as_pg=(runuser -u postgres --); fi
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdata" -U postgres -E UTF8 --locale=C.UTF-8 --auth=trust >/dev/null
  "${as_pg[@]}" "$pg_ctl" -D "$pgdata" -l "$work/pg.log" -w -o "-c listen_addresses=127.0.0.1 -p $port -k $work" start >/dev/null
  psql=(psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres)
  "${psql[@]}" -d postgres -c "CREATE DATABASE qova"
  "${psql[@]}" -d qova -c "CREATE TABLE attendance (id integer NOT NULL, emp_no varchar(10), name varchar(10),
      work_date date, punch_time timestamp, hours numeric(10,2), rate double precision, note varchar(60))"
  python3 "$root/bench/make_attendance.py" pg-copy "$rows" | "${psql[@]}" -d qova -c "COPY attendance FROM STDIN"
  printf '[db Info]\r\nDriver=PostgreSQL\r\nServerName=127.0.0.1,%s\r\nDBName=qova\r\nUserName=postgres\r\nAliasName=QOVA\r\n' "$port" >"$work/pg.ini"
  qx=("$build/qtool-export" --settings "$work/pg.ini" --query "$sql")
  # The client binary itself: /usr/bin/psql is Debian's pg_wrapper, a Perl
  # script that execs it, and callgrind (no --trace-children) would count
  # nothing of it.
  shell=$(collected pg-shell "$pgbin/psql" -X -A -F: -t -h 127.0.0.1 -p "$port" -U postgres -d qova -c "$sql")
  shell_csv=$(collected pg-shell-csv "$pgbin/psql" -X --csv -h 127.0.0.1 -p "$port" -U postgres -d qova -c "$sql")
  row PostgreSQL "text (.TXT)" "$(collected pg-txt "${qx[@]}" -o "$work/p.txt")" "$shell" "psql -X -A -F: -t" "≤ 1.0×"
  row PostgreSQL "worksheet (.XLS)" "$(collected pg-xls "${qx[@]}" -o "$work/p.xls")" "$shell" "psql -X -A -F: -t" "≤ 1.15×"
  row PostgreSQL "CSV" "$(collected pg-csv "${qx[@]}" -o "$work/p.csv")" "$shell_csv" "psql -X --csv" "≤ 1.0×"
  row PostgreSQL "XLSX" "$(collected pg-xlsx "${qx[@]}" -o "$work/p.xlsx")" "$shell" "psql -X -A -F: -t" "—"
fi
