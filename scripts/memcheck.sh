#!/usr/bin/env bash
# Runs test binaries of a build (not sanitized) and the demo under valgrind's memcheck,
# with every n27 and simulator they start; any memory error or definite leak fails.
# Usage: scripts/memcheck.sh BUILD TEST_BINARY...
set -uo pipefail
build=$(realpath "$1"); shift
root=$(realpath "$(dirname "$0")/..")
valgrind=(valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite
          --errors-for-leak-kinds=definite --track-fds=no --trace-children=yes
          --suppressions="$root/scripts/memcheck.supp")
status=0
summary=()
check() {  # name, then the command
  local name=$1; shift
  local log=$build/memcheck-${name//\//-}.log
  echo "== memcheck $name"
  rm -f "$log".*.valgrind
  "${valgrind[@]}" --log-file="$log.%p.valgrind" "$@" >"$log" 2>&1
  local result=$?
  local reports
  reports=$(cat "$log".*.valgrind 2>/dev/null)
  if [ $result -ne 0 ] || [ -n "$reports" ]; then
    echo "memcheck $name: FAILED (exit $result)" >&2
    tail -40 "$log" >&2
    echo "$reports" >&2
    status=1
    summary+=("$name: failed")
  else
    summary+=("$name: no error, no leak")
  fi
}
for test in "$@"; do
  # The thread suite has its own checker (make tsan); under valgrind its threads would crawl.
  check "$test" "$build/$test" --gtest_filter=-Parallel*
done
check demo "$build/tools/n27/n27" --plugin "$build/plugin/libVXScaleN27.so" demo --samples "$root/samples"
printf 'memcheck: %s\n' "${summary[@]}"
exit $status
