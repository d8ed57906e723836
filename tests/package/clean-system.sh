#!/usr/bin/env bash
# Installs the qtool package on a clean Debian 12 and runs it there: a
# debootstrap --variant=minbase tree, apt-get install ./qtool_*.deb (which
# must bring every dependency), qtool-export --version, an export of the
# packaged demo, the window offscreen, and a screenshot of the window under
# Xvfb drawn with the fonts the package brought.
#
#   tests/package/clean-system.sh [QTOOL_DEB] [SCREENSHOT.png]
#
# Without a .deb it runs scripts/package.sh first. Root only (debootstrap,
# chroot, mounts). Not part of .ci/run: the first run downloads the base
# system (about 45 MB, a few minutes) and every run installs Qt, the ODBC
# drivers and the CJK fonts into a fresh copy (about 150 MB of packages,
# cached after the first run; some 700 MB of disk while it runs).
# The base tree and the package cache are kept in $QTOOL_CLEAN_CACHE
# (default ~/.cache/qtool-clean-system), outside the repository.
set -euo pipefail
root_dir="$(cd "$(dirname "$0")/../.." && pwd)"
deb="${1:-}"
shot="${2:-}"
cache="${QTOOL_CLEAN_CACHE:-$HOME/.cache/qtool-clean-system}"
mirror="${QTOOL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

if [ "$(id -u)" -ne 0 ]; then
  echo "clean-system.sh: run as root (debootstrap, chroot)" >&2; exit 1
fi
for tool in debootstrap Xvfb convert; do
  command -v "$tool" >/dev/null || { echo "clean-system.sh: needs $tool (apt-get install debootstrap xvfb imagemagick; openbox and xdotool for a fuller screenshot)" >&2; exit 1; }
done
if [ -z "$deb" ]; then
  deb="$("$root_dir/scripts/package.sh" --no-check | tail -n 1)"
fi
deb="$(readlink -f "$deb")"

mkdir -p "$cache/archives/partial"
base="$cache/bookworm-minbase.tar"
if [ ! -f "$base" ]; then
  echo "clean-system.sh: debootstrap --variant=minbase bookworm (once, cached in $base)"
  tmp="$(mktemp -d)"
  debootstrap --variant=minbase bookworm "$tmp/root" "$mirror"
  tar -C "$tmp/root" -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$tmp"
fi

work="$(mktemp -d)"
sys="$work/root"
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for m in var/cache/apt/archives tmp/.X11-unix dev/pts dev sys proc; do
    mountpoint -q "$sys/$m" 2>/dev/null && umount -l "$sys/$m"
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$sys"
tar -C "$sys" -xf "$base"
mount -t proc proc "$sys/proc"
mount --rbind /sys "$sys/sys"
mount --rbind /dev "$sys/dev"
mount --bind "$cache/archives" "$sys/var/cache/apt/archives"
cp /etc/resolv.conf "$sys/etc/resolv.conf"
cp "$deb" "$sys/tmp/"
in_sys() { chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "clean-system.sh: apt-get install ./$(basename "$deb")"
in_sys apt-get update -q
in_sys env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"

fail() { echo "clean-system.sh: FAIL: $*" >&2; exit 1; }

echo "clean-system.sh: qtool-export --version"
version="$(in_sys qtool-export --version 2>&1)"
echo "$version"
[[ "$version" == "qtool-export "[0-9]* ]] || fail "qtool-export --version printed: $version"

echo "clean-system.sh: the desktop entry and its icon"
in_sys sh -c 'ls /usr/share/applications/*.desktop /usr/share/icons/hicolor/scalable/apps/qtool.svg /usr/share/man/man1/qtool.1.gz /usr/share/bash-completion/completions/qtool-export'

echo "clean-system.sh: exporting the packaged demo"
in_sys qtool-export --settings /usr/share/qtool/demo/qtool.ini \
  --query "select * from Employee" --format xls -o /tmp/employees.xls
in_sys qtool-export --settings /usr/share/qtool/demo/qtool.ini \
  --query "select * from ClockIn" --format txt -o /tmp/clockin.txt
rows="$(wc -l < "$sys/tmp/clockin.txt")"
[ -s "$sys/tmp/employees.xls" ] || fail "no worksheet written"
[ "$rows" -gt 100000 ] || fail "the demo's clock-ins gave $rows lines"
echo "clean-system.sh: demo exported ($rows lines of clock-ins)"

echo "clean-system.sh: qtool-export with no settings anywhere must fail"
set +e
out="$(in_sys qtool-export --query "select 1" --format txt -o /tmp/x.txt 2>&1)"
rc=$?
set -e
echo "$out"
[ "$rc" -eq 1 ] && [[ "$out" == *"no settings file"* ]] || fail "qtool-export without settings: exit $rc"

echo "clean-system.sh: qtool offscreen, on the demo"
set +e
in_sys env QT_QPA_PLATFORM=offscreen timeout 10 qtool > "$work/qtool.log" 2>&1
rc=$?
set -e
cat "$work/qtool.log"
# 124: still running when the time was up, i.e. it opened and stayed open.
[ "$rc" -eq 124 ] || fail "qtool ended with $rc within 10 s"
grep -q "/usr/share/qtool/demo/demo.db" "$sys/root/.odbc.ini" || fail "the window did not register the demo"

if [ -n "$shot" ]; then
  echo "clean-system.sh: screenshot under Xvfb"
  mkdir -p "$work/fb" "$sys/tmp/.X11-unix"
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x800x24 -fbdir "$work/fb" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 2
  mount --bind /tmp/.X11-unix "$sys/tmp/.X11-unix"
  # A window manager draws the title bar, where the window names the demo.
  if command -v openbox >/dev/null; then
    DISPLAY="$display" openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
  fi
  in_sys env DISPLAY="$display" LANG=C.UTF-8 timeout 40 qtool >/dev/null 2>&1 &
  qtool_pid=$!
  sleep 6
  # With xdotool: open the query window ("維護" → "導出數據"), unfold the
  # table tree (descriptions from the demo's objects.ini) and run a query,
  # so that the picture shows Chinese text in every kind of widget.
  if command -v xdotool >/dev/null; then
    x() { DISPLAY="$display" xdotool "$@"; }
    x mousemove 47 36 click 1; sleep 1
    x mousemove 72 61 click 1; sleep 3
    x mousemove 16 149 click 1; sleep 1
    x mousemove 35 169 click 1; sleep 1
    x mousemove 700 220 click 1
    x type --delay 20 "select * from Employee"
    x key F5; sleep 4
    x mousemove 640 760
    sleep 1
  fi
  convert "xwd:$work/fb/Xvfb_screen0" "$shot"
  kill "$qtool_pid" 2>/dev/null || true
  wait "$qtool_pid" || true
  echo "clean-system.sh: screenshot in $shot"
fi
echo "clean-system.sh: PASS"
