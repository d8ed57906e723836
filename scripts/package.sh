#!/usr/bin/env bash
# Builds the Debian package of qtool with CPack and checks it (desktop
# entry, AppStream data, lintian). The last line of the output is the path
# of the .deb.
#   scripts/package.sh              (build directory: build-package, or $QTOOL_PACKAGE_BUILD_DIR)
#   scripts/package.sh --no-check   without the checks
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${QTOOL_PACKAGE_BUILD_DIR:-build-package}"

check=1
for arg in "$@"; do
  case "$arg" in
    --no-check) check=0 ;;
    *) echo "usage: $0 [--no-check]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh >&2
# What packaging needs besides the build: dpkg-shlibdeps (dpkg-dev), file,
# help2man for the manual pages, and the checkers.
tools=(dpkg-dev file help2man fakeroot)
if [ "$check" -eq 1 ]; then
  tools+=(desktop-file-utils appstream lintian)
fi
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "package.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >&2
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# Debian's hardening flags (stack protector, fortify, relro, now, PIE).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQTOOL_BUILD_TESTS=OFF -DQTOOL_BUILD_BENCH=OFF -DQTOOL_MANPAGES=ON >&2
cmake --build "$build" -j2 >&2
rm -f "$build"/qtool_*.deb
(cd "$build" && cpack -G DEB >&2)
deb="$(ls "$root/$build"/qtool_*.deb 2>/dev/null || ls "$build"/qtool_*.deb)"
deb="$(readlink -f "$deb")"

if [ "$check" -eq 1 ]; then
  # The entries as installed, taken from the package itself.
  staging="$(mktemp -d)"
  trap 'rm -rf "$staging"' EXIT
  dpkg-deb -x "$deb" "$staging"
  echo "package.sh: desktop-file-validate" >&2
  desktop-file-validate "$staging"/usr/share/applications/*.desktop >&2
  # --no-net: the screenshots' addresses are not checked from a build machine.
  echo "package.sh: appstreamcli validate --pedantic" >&2
  appstreamcli validate --pedantic --no-net "$staging"/usr/share/metainfo/*.metainfo.xml >&2
  echo "package.sh: lintian" >&2
  lintian --fail-on error --suppress-tags-from-file "$root/packaging/lintian-accepted" "$deb" >&2
fi
echo "$deb"
