#!/usr/bin/env bash
# layering.sh on a small tree: each rule refuses what it should and lets
# the allowed neighbour pass.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qtool-layering.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
# file | its one line | 0: accepted, 1: refused
while IFS='|' read -r file line expected; do
  rm -rf "$work/src"
  mkdir -p "$work/src/$(dirname "$file")"
  printf '%s\n' "$line" > "$work/src/$file"
  got=0
  "$here/layering.sh" "$work/src" 2>/dev/null || got=1
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $file with '$line': expected $expected, got $got" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
engine/odbc/A.cpp|#include "engine/odbc/B.h"|0
engine/odbc/A.cpp|#include "engine/BackendRegistry.h"|0
engine/odbc/A.cpp|#include "engine/postgres/PgQueryText.h"|1
engine/sqlite/A.cpp|#include "engine/odbc/OdbcHandle.h"|1
engine/A.cpp|#include "engine/sqlite/SqliteBackend.h"|0
engine/A.cpp|#include "startup/ConnectionSettings.h"|1
export/CsvWriter.cpp|#include "export/ExportWriter.h"|0
export/CsvWriter.cpp|#include "export/cli/StatementRows.h"|1
export/TextWriter.cpp|#include "workbench/ui/QueryWindow.h"|1
export/CsvWriter.cpp|#include "export/ExportFormat.h"|1
export/WorksheetRowWriter.h|#include "export/ExportRun.h"|1
export/ExportRun.cpp|#include "export/CsvWriter.h"|0
export/cli/main.cpp|#include "export/CsvWriter.h"|0
export/cli/main.cpp|#include <QWidget>|1
common/A.h|class Session;|1
common/A.h|Database* db = nullptr;|1
common/A.h|// what Database::cancel() throws|0
common/A.h|class EngineError;|0
common/A.h|#include "engine/Query.h"|1
CASES
exit $((failures > 0))
