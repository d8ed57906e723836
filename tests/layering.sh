#!/usr/bin/env bash
# Fails when a file includes a folder that is not below its own:
#   common <- engine <- statement, startup, export <- workbench <- shell
# export/cli (qtool-export) sits beside the shell and takes no widgets.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
allowed() {
  case "$1" in
    common)     echo "common" ;;
    engine)     echo "common engine" ;;
    statement)  echo "common statement" ;;
    startup)    echo "common engine startup" ;;
    export)     echo "common engine export" ;;
    export/cli) echo "common engine statement startup export" ;;
    workbench)  echo "common engine statement startup export workbench" ;;
    shell)      echo "common engine statement startup export workbench shell" ;;
  esac
}
status=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  layer="${rel%%/*}"
  [[ "$rel" == export/cli/* ]] && layer="export/cli"
  ok=" $(allowed "$layer") "
  while IFS= read -r inc; do
    target="${inc%%/*}"
    if [[ "$ok" != *" $target "* ]]; then
      echo "$rel includes \"$inc\": $layer may not include $target" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([a-z]*\/[^"]*\)".*/\1/p' "$file")
  if [ "$layer" = "export/cli" ] && grep -q '#include <QtWidgets\|#include <QApplication>\|#include <QWidget>' "$file"; then
    echo "$rel: qtool-export takes no widgets" >&2
    status=1
  fi
done < <(find "$src" -name '*.cpp' -o -name '*.h')
exit "$status"
