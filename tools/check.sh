#!/usr/bin/env bash
# Builds the programs and runs the whole test suite as released (g++,
# statically linked); cross-builds the Windows programs and runs the
# command-line tests against them under Wine; builds the web page and runs
# its browser tests against the programs just built; and runs the whole suite
# again built by clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# together with bounded runs of the fuzz targets. Installs first what the tests need and a
# fresh machine may lack (Debian and its derivatives).
set -euo pipefail
cd "$(dirname "$0")/.."

# clang's own folder of run-time libraries, named by its version; where
# clang isn't there yet, a path that exists nowhere, so that its packages
# are installed with it.
clang_resources=$(clang++ -print-resource-dir 2>/dev/null || echo /nonexistent/clang)

# command or file to look for, then the Debian package that brings it
needed=(
  "cmake cmake"
  "g++ g++"
  "clang++ clang"
  "strace strace"
  "mount.exfat-fuse exfat-fuse"
  "mkfs.exfat exfatprogs"
  "bmptopnm netpbm"
  "convert-im6.q16 imagemagick"
  "groff groff-base"
  "gzip gzip"
  "dpkg-deb dpkg"
  "dpkg-buildflags dpkg-dev"
  "/usr/share/keyrings/debian-archive-keyring.gpg debian-archive-keyring"
  "lintian lintian"
  "git git"
  "x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64"
  "wine wine"
  "/usr/lib/wine/wine64 wine64"
  "/usr/include/gtest/gtest.h libgtest-dev"
  "/usr/include/png.h libpng-dev"
  "/usr/include/zlib.h zlib1g-dev"
  "/usr/include/jpeglib.h libjpeg62-turbo-dev"
  "cjpeg libjpeg-turbo-progs"
  "$clang_resources/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
  "/usr/lib/wasm32-wasi/libc.a wasi-libc"
  "/usr/lib/llvm-14/bin/wasm-ld lld-14"
  "/usr/lib/wasm32-wasi/libc++.a libc++-14-dev-wasm32"
  "/usr/lib/wasm32-wasi/libc++abi.a libc++abi-14-dev-wasm32"
  "$clang_resources/lib/wasi/libclang_rt.builtins-wasm32.a libclang-rt-14-dev-wasm32"
  "chromium chromium"
  "firefox-esr firefox-esr"
  "node nodejs"
  "npm npm"
)
missing=()
for pair in "${needed[@]}"; do
  read -r what package <<<"$pair"
  if [[ $what == /* ]]; then
    [ -e "$what" ] || missing+=("$package")
  else
    command -v "$what" >/dev/null 2>&1 || missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "check.sh: please install: ${missing[*]}" >&2
    exit 1
  fi
  echo "check.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The decoders' packages at the revision the archive has: where an older
# one is installed, whose source the archive may no longer hold, the
# Windows and web builds would compile a newer one than Linux links.
outdated=()
for package in zlib1g-dev libpng-dev libjpeg62-turbo-dev; do
  installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
  candidate=$(apt-cache policy "$package" 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [ -n "$installed" ] && [ -n "$candidate" ] && [ "$candidate" != "(none)" ] \
     && dpkg --compare-versions "$candidate" gt "$installed"; then
    outdated+=("$package")
  fi
done
if [ ${#outdated[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
  echo "check.sh: updating ${outdated[*]} to the archive's revision"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${outdated[@]}" >/dev/null
fi

# The Windows and web builds compile zlib, libpng and libjpeg-turbo from
# Debian's sources, at the versions of the -dev packages above: their
# configure fetches them with apt-get source (dpkg-dev's dpkg-source
# unpacks them, the archive's keyring checks them) into the build tree,
# with a package list of its own, and leaves the system's apt state as it
# is (cmake/debian_decoders.cmake).

# The browser tests' own packages, as the lockfile pins them (no browser:
# they drive the system's Chromium and Firefox ESR).
(cd web/tests && npm ci --no-audit --no-fund --loglevel=error)

cmake --workflow --preset check
cmake --workflow --preset windows
cmake --workflow --preset wine
cmake --workflow --preset web
cmake --workflow --preset sanitize
