#!/usr/bin/env bash
# Builds the programs and runs the whole test suite, after installing what
# the tests need and a fresh machine may lack (Debian and its derivatives).
set -euo pipefail
cd "$(dirname "$0")/.."

# command to look for, then the Debian package that brings it
needed=(
  "cmake cmake"
  "g++ g++"
  "strace strace"
  "bmptopnm netpbm"
)
missing=()
for pair in "${needed[@]}"; do
  read -r command package <<<"$pair"
  command -v "$command" >/dev/null 2>&1 || missing+=("$package")
done
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "check.sh: please install: ${missing[*]}" >&2
    exit 1
  fi
  echo "check.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --workflow --preset check
