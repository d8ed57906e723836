#!/usr/bin/env bash
# Fails when a file includes a folder that is not below its own:
#   common <- engine <- statement, startup, export <- workbench <- shell
# export/cli (qtool-export) sits beside the shell and takes no widgets.
# Within a layer: a backend folder (engine/odbc, engine/postgres, …) includes
# no other backend's folder (what two share sits in engine/ or is reached
# through BackendRegistry), and export's writers never include export/cli,
# the format table or ExportRun, their callers. common names nothing of the engine.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
allowed() {
  case "$1" in
    common)     echo "common" ;;
    engine)     echo "common engine" ;;
    statement)  echo "common engine statement" ;;
    startup)    echo "common engine startup" ;;
    export)     echo "common engine export" ;;
    export/cli) echo "common engine statement startup export" ;;
    workbench)  echo "common engine statement startup export workbench" ;;
    shell)      echo "common engine statement startup export workbench shell" ;;
  esac
}
# The engine's own types; common sits below it.
engine_names='Database|BackendDatabase|Backend|Session|Cursor|Query|ResultSet|RowBlock|RowCache|FetchRunner|ConnectionProfile|ColumnInfo|TableName|FieldType|DatabaseKind'
status=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  layer="${rel%%/*}"
  [[ "$rel" == export/cli/* ]] && layer="export/cli"
  ok=" $(allowed "$layer") "
  backend=""
  [[ "$rel" == engine/*/* ]] && backend="${rel#engine/}" && backend="engine/${backend%%/*}"
  while IFS= read -r inc; do
    target="${inc%%/*}"
    if [[ "$ok" != *" $target "* ]]; then
      echo "$rel includes \"$inc\": $layer may not include $target" >&2
      status=1
    fi
    if [ -n "$backend" ] && [[ "$inc" == engine/*/* ]] && [[ "$inc" != "$backend"/* ]]; then
      echo "$rel includes \"$inc\": one backend's folder may not include another's" >&2
      status=1
    fi
    if [ "$layer" = "export" ] && [[ "$inc" == export/cli/* ]]; then
      echo "$rel includes \"$inc\": a writer may not include qtool-export, its caller" >&2
      status=1
    fi
    # A writer is made by the format table and run by ExportRun: it knows neither.
    if [[ "$rel" == export/*Writer.* ]] && [[ "$inc" == export/ExportRun.h || "$inc" == export/ExportFormat.h ]]; then
      echo "$rel includes \"$inc\": a writer may not include its caller" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([a-z]*\/[^"]*\)".*/\1/p' "$file")
  if [ "$layer" = "export/cli" ] && grep -q '#include <QtWidgets\|#include <QApplication>\|#include <QWidget>' "$file"; then
    echo "$rel: qtool-export takes no widgets" >&2
    status=1
  fi
  # Code only: a comment may say what calls it.
  if [ "$layer" = "common" ] && sed 's://.*::' "$file" | grep -qwE "$engine_names"; then
    echo "$rel names the engine: $(sed 's://.*::' "$file" | grep -owE "$engine_names" | sort -u | tr '\n' ' ')" >&2
    status=1
  fi
done < <(find "$src" -name '*.cpp' -o -name '*.h')
exit "$status"
