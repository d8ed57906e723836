#!/usr/bin/env bash
# Installs what building, running and testing qtool need on Debian 12.
# Safe to run again: it installs only what is missing.
#
#   scripts/setup.sh            build + run
#   scripts/setup.sh --tests    also what the test suite needs (LibreOffice)
set -euo pipefail

with_tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo="sudo"; else
    echo "setup.sh: run as root (or install sudo)" >&2; exit 1
  fi
fi

packages=(
  # build
  cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
  unixodbc-dev libicu-dev libsqlite3-dev libpq-dev libisal-dev zlib1g-dev python3
  # run: Qt platform plugins, ODBC driver manager and drivers, CJK fonts
  qt6-qpa-plugins qt6-translations-l10n unixodbc odbcinst tdsodbc odbc-postgresql libsqliteodbc
  fonts-noto-cjk locales xvfb xauth
)
if [ "$with_tests" -eq 1 ]; then
  # PostgreSQL server for the engine tests (postgres_fdw comes with it, for
  # the second, sharded server), sqlite3 for inspecting
  # fixtures, LibreOffice to check that it opens the written .XLS files,
  # openpyxl to read the written .XLSX files back, unzip to check their
  # archives, python3-tds as a second client of the stand-in SQL Server.
  # clang for the sanitizer build and the fuzz targets, clang-format for
  # the format check.
  packages+=(postgresql postgresql-client sqlite3 libreoffice-calc-nogui python3-openpyxl unzip python3-tds
             clang libclang-rt-14-dev clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The program and its tests run under the Traditional-Chinese locale; the
# date formatter's tests also under the American one.
generate=0
for loc in zh_TW en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
    echo "setup.sh: generating ${loc}.UTF-8"
    if grep -q "${loc}.UTF-8 UTF-8" /etc/locale.gen; then
      $sudo sed -i "s/^# *${loc}.UTF-8 UTF-8/${loc}.UTF-8 UTF-8/" /etc/locale.gen
    else
      echo "${loc}.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    generate=1
  fi
done
if [ "$generate" -eq 1 ]; then
  $sudo locale-gen
fi

# The Debian packages register their drivers; put back any that went missing.
register_driver() {  # name template
  local name="$1" template="$2"
  if ! odbcinst -q -d -n "$name" >/dev/null 2>&1; then
    if [ -f "$template" ]; then
      echo "setup.sh: registering ODBC driver $name"
      $sudo odbcinst -i -d -f "$template" >/dev/null
    else
      echo "setup.sh: warning: ODBC driver $name is not registered" >&2
    fi
  fi
}
register_driver FreeTDS /usr/share/tdsodbc/odbcinst.ini
register_driver "PostgreSQL Unicode" /usr/share/psqlodbc/odbcinst.ini.template
register_driver SQLite3 /usr/share/sqliteodbc/unixodbc.ini

echo "setup.sh: ready"
