#!/usr/bin/env bash
# make bench: runs every benchmark of BUILD, n27's whole-process throughput, its table
# transfer, its tickets and the store service's intake, then prints once more, together,
# every line that states a ratio against a floor ("ratio: ..."), all taken from this one run.
#   scripts/bench-all.sh [BUILD] [COUNT]   COUNT: n27's packets and items (default 1000000);
#   TICKETS_COUNT: the tickets of n27 tickets' store (default 1000000)
set -euo pipefail

build=${1:-build}
count=${2:-1000000}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

shopt -s nullglob
benchmarks=("$build"/bench/bench_*)
if [ ${#benchmarks[@]} -eq 0 ]; then
  echo "bench-all: no benchmarks in $build/bench; build them first" >&2
  exit 2
fi
# A benchmark that fails is named and the others still run; the status says so at the end.
status=0
run() {
  "$@" | tee -a "$log" || { echo "bench-all: $* failed" >&2; status=1; }
}
for benchmark in "${benchmarks[@]}"; do
  [ -x "$benchmark" ] || continue
  echo "== ${benchmark##*/}"
  run "$benchmark"
done
echo "== n27 as a whole process"
run "$(dirname "$0")/../bench/n27-throughput.sh" "$build" "$count"
echo "== n27 transfer against a raw client"
run "$(dirname "$0")/../bench/transfer.sh" "$build"
echo "== n27 tickets against SQLite's shell"
run "$(dirname "$0")/../bench/tickets.sh" "$build" "${TICKETS_COUNT:-1000000}"
echo "== n27 serve's intake against n27 listen alone"
run "$(dirname "$0")/../bench/serve_intake.sh" "$build"

echo
echo "== every ratio against its floor, from this run"
# Colour codes off: a benchmark with its own console reporter writes them even into a pipe.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^ratio: |[ (]ratio [0-9]' || echo "(no benchmark stated a ratio)"
exit $status
