#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: every test binary and the export table check
# through ctest, then the comparison of n27's outputs with the Linux build's.
#   scripts/test-windows.sh WINDOWS_BUILD LINUX_BUILD [JOBS]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 WINDOWS_BUILD LINUX_BUILD [JOBS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1") linux=$(realpath "$2") jobs=${3:-2}
export WINEPREFIX="$build/wine" WINEDEBUG=-all
# One Wine server for the whole run: each program then starts in a fraction of a second
# instead of bringing up Wine anew. Made on first use, the prefix takes a few seconds.
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running for this prefix already
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
(cd "$build" && ctest --output-on-failure -j "$jobs")
"$root/scripts/compare-windows-outputs.sh" "$build" "$linux" "$build/compare"
