#!/usr/bin/env bash
# n27 as a whole process, as an integrator runs it on a chain's files: decode of COUNT
# real-time packets and encode of COUNT items (bench/n27-inputs.py writes them), each timed
# against cat of the same input, the I/O floor no converter can beat, with the peak memory
# of both from GNU time.
#   bench/n27-throughput.sh [BUILD] [COUNT]   (defaults: build, 1000000)
set -euo pipefail

build=${1:-build}
count=${2:-1000000}
here=$(cd "$(dirname "$0")/.." && pwd)
n27=$build/tools/n27/n27
plugin=$build/plugin/libVXScaleN27.so
timer=/usr/bin/time

case $count in '' | *[!0-9]* | 0) echo "n27-throughput: not a count: $count" >&2; exit 2 ;; esac
for needed in "$n27" "$plugin"; do
  [ -e "$needed" ] || { echo "n27-throughput: $needed not found; build n27 first" >&2; exit 2; }
done
[ -x "$timer" ] || { echo "n27-throughput: GNU time ($timer) is not installed (scripts/install-deps.sh bench)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "n27-throughput: writing $count packets and $count items into $work" >&2
"$here/bench/n27-inputs.py" "$here/samples" "$count" "$work"

# Runs a command with stdout to /dev/null; prints its wall seconds (the shell's clock, finer
# than GNU time's hundredths) and its peak resident KiB (GNU time's).
measure() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  if ! "$timer" -f '%M' -o "$work/$name.kib" "$@" >/dev/null 2>"$work/$name.err"; then
    echo "n27-throughput: $name failed:" >&2
    tail -5 "$work/$name.err" >&2
    exit 3
  fi
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}') $(cat "$work/$name.kib")"
}

report() {
  local what=$1 unit=$2 goal=$3 input=$4 seconds kib catSeconds catKib
  shift 4
  read -r seconds kib < <(measure "$what" "$n27" --plugin "$plugin" --quiet "$@" "$input")
  read -r catSeconds catKib < <(measure "cat-$what" cat "$input")
  awk -v what="$what" -v unit="$unit" -v goal="$goal" -v count="$count" -v s="$seconds" -v k="$kib" \
      -v cs="$catSeconds" 'BEGIN {
    printf "ratio: n27 %s %.1f x floor (cat of the same input), goal at least %d %s/s: %.0f %s/s against %.0f; " \
           "peak %.0f MB for %d %s (goal under 64 MB)\n", what, s / cs, goal, unit, count / s, unit, count / cs,
           k / 1024, count, unit
  }'
}

report decode packets 200000 "$work/packets.hex" decode
report encode items 100000 "$work/items.json" encode --table Item
