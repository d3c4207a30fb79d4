#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time from its seed corpus in
# fuzz/corpus/<name> and prints its executions. Fails on any crash or sanitizer report; the
# input that caused it stays in BUILD (crash-*, leak-*, timeout-*), ready to become a
# corpus file and a regression test.
# Usage: scripts/run-fuzz.sh BUILD SECONDS
set -uo pipefail
build=$(realpath "$1") seconds=$2 root=$(realpath "$(dirname "$0")/..")
status=0
summary=()
for target in "$build"/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  corpus=$build/corpus/$name log=$build/fuzz-$name.log
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "== fuzz $name (${seconds} s)"
  (cd "$build" && "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/$name-" \
      "$corpus" "${seeds[@]}") >"$log" 2>&1
  result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ $result -ne 0 ] || grep -q "ERROR: \(AddressSanitizer\|LeakSanitizer\|libFuzzer\)\|runtime error:" "$log"; then
    echo "fuzz $name: FAILED (exit $result); the report:" >&2
    grep -A30 "ERROR:\|runtime error:" "$log" | head -60 >&2
    status=1
    summary+=("$name: failed after ${runs:-?} executions")
  else
    summary+=("$name: ${runs:-?} executions, no finding")
  fi
done
printf 'fuzz: %s\n' "${summary[@]}"
exit $status
