#!/usr/bin/env bash
# Builds every release archive, into dist/ or the folder given:
#   pixtools-VERSION-linux-x86_64.tar.gz    the statically linked programs, the
#                                           manual pages, LICENSE, README.md, NEWS.md
#   pixtools_VERSION_amd64.deb              the Debian package, as Debian's policy
#                                           asks (linked dynamically, built with
#                                           dpkg-buildflags' flags)
#   pixtools-VERSION-windows-x86_64.zip     the Windows programs, LICENSE.txt,
#                                           README.txt and the manual pages as text
#   pixtools-VERSION.tar.gz                 the source of the commit checked out
#                                           (only in a git checkout)
# The same commit gives the same bytes in any directory: time stamps come
# from SOURCE_DATE_EPOCH, by default the last commit's date. Needs Debian's
# dpkg-dev and g++-mingw-w64-x86-64 (tools/check.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath -m "${1:-$root/dist}")
cd "$root"

version=$(sed -n 's/^project(pixtools VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
in_git=false
if git rev-parse --show-toplevel 2>/dev/null | grep -qx "$root"; then in_git=true; fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # Outside git, the source archive carries the commit's date in this file.
  if $in_git; then SOURCE_DATE_EPOCH=$(git log -1 --format=%ct); else SOURCE_DATE_EPOCH=$(cat packaging/source-date-epoch); fi
fi
export SOURCE_DATE_EPOCH
jobs=$(nproc 2>/dev/null || echo 2)
# CMake takes these from the environment on a first configure; a packager's
# shell often has them set (dpkg-buildflags --export), and they would then
# change the static and Windows builds, or break the mingw link with -z.
# Each build takes its flags from its preset; the Debian one sets them below.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
mkdir -p "$dist"

# package PRESET GENERATOR: a fresh build of the preset, and its package.
package() {
  local build="build/dist/$1"
  rm -rf "$build"
  cmake --preset "$1" -B "$build" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  (cd "$build" && cpack -G "$2" >/dev/null)
  cp "$build"/pixtools*."${3}" "$dist/"
}

package release TGZ tar.gz
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) package debian DEB deb
)
package windows ZIP zip
if $in_git; then
  git archive --format=tar --prefix="pixtools-$version/" HEAD | gzip -9 -n > "$dist/pixtools-$version.tar.gz"
fi
ls -1 "$dist"
