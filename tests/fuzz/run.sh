#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each one for a bounded time on a copy of its seed
# corpus, so the repository's seeds stay as they are.
#   tests/fuzz/run.sh [seconds per target]     (default 60; CI uses a few)
# Build folder: build-fuzz, or $QTOOL_FUZZ_BUILD_DIR. Exits non-zero when a
# target finds a crash; the input that caused it is left in the work folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
seconds="${1:-60}"
build="${QTOOL_FUZZ_BUILD_DIR:-build-fuzz}"

# A folder configured before (scripts/test.sh shares its sanitizer build)
# keeps its options; a new one builds the core and the targets only.
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQTOOL_FUZZ=ON -DQTOOL_SANITIZE=address,undefined \
    -DQTOOL_BUILD_TESTS=OFF -DQTOOL_BUILD_BENCH=OFF -DQTOOL_BUILD_APPS=OFF >/dev/null
fi
targets=(fuzz_settings fuzz_descriptions fuzz_queryrule fuzz_cp950 fuzz_parameters fuzz_sqlfile fuzz_engineini
         fuzz_pgvalues fuzz_sqlitevalues fuzz_valuetext fuzz_odbcini
         fuzz_settingscheck fuzz_csv fuzz_xlsx fuzz_textfile
         fuzz_gridcopy fuzz_history fuzz_pgquerytext fuzz_scriptsplitter)
cmake --build "$build" -j2 --target "${targets[@]}"

work="$(mktemp -d /tmp/qtool-fuzz.XXXXXX)"
status=0
for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  corpus="$work/$t"
  mkdir -p "$corpus"
  cp "$seeds"/* "$corpus"/
  log="$work/$t.log"
  if "$build/tests/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$t-" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    echo "$t: ${runs:-?} executions, no findings"
  else
    echo "$t: FAILED, see $log" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
if [ "$status" -eq 0 ]; then rm -rf "$work"; fi
exit "$status"
