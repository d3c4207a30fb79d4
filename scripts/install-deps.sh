#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present.
#   scripts/install-deps.sh            the Linux build, its tests and tools (with Chromium and the npm
#                                      modules of the dashboard's browser test, tests/browser)
#   scripts/install-deps.sh windows    also the Windows cross-build and Wine to test it
#   scripts/install-deps.sh bench      also what the benchmarks measure with: callgrind's
#                                      instruction counts and GNU time's peak memory
#   scripts/install-deps.sh fuzz       also clang and its libFuzzer runtime
#   scripts/install-deps.sh memcheck   also valgrind
#   scripts/install-deps.sh package    also what makes and checks the Debian package
set -euo pipefail
# libpq-dev: head office's client; postgresql: the server the chain's tests start of their own.
packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libpugixml-dev nlohmann-json3-dev rapidjson-dev libcli11-dev uuid-dev libsqlite3-dev libasio-dev
          libsystemd-dev libtomlplusplus-dev libcpp-httplib-dev prometheus libpq-dev postgresql python3 chromium)
case "${1:-}" in
  "") ;;
  # googletest: the sources the Windows tests are built from; dpkg-dev: apt-get source
  # unpacks the pugixml and sqlite3 source packages with it; tcl: SQLite's source tree makes
  # its amalgamation with tclsh.
  windows) packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
                      googletest dpkg-dev tcl) ;;
  bench) packages+=(valgrind time sqlite3) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  memcheck) packages+=(valgrind) ;;
  # dpkg-dev: cpack's dpkg-shlibdeps; file: cpack tells binaries by it; systemd and man-db:
  # systemd-analyze verify, which also looks up the unit's manual page; lintian.
  package) packages+=(dpkg-dev file systemd man-db lintian) ;;
  *) echo "usage: $0 [windows|bench|fuzz|memcheck|package]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages; run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# The dashboard's browser test drives the system's Chromium with playwright-core, pinned by
# tests/browser/package-lock.json and installed there by npm ci; it never downloads a browser.
# Node.js is not among the Debian packages: playwright-core needs Node.js 20 or later, newer
# than Debian 12's. npm ci writes node_modules/.package-lock.json last: when that is missing
# or older than the lock file (a checkout changed the pins), the modules are installed anew.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
installed="$browser_tests/node_modules/.package-lock.json"
if ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: no npm: the dashboard's browser tests need Node.js 20 or later with npm; they are left out" >&2
elif [ ! -f "$installed" ] || [ "$browser_tests/package-lock.json" -nt "$installed" ]; then
  echo "install-deps: npm ci in tests/browser"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$browser_tests" --no-audit --no-fund
fi
