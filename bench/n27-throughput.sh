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

# Runs a command with stdout to /dev/null; leaves its wall seconds (the shell's clock, finer
# than GNU time's hundredths) in $work/NAME.seconds and its peak resident KiB (GNU time's) in
# $work/NAME.kib. Fails, its error in $work/NAME.err, when the command fails.
measure() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  "$timer" -f '%M' -o "$work/$name.kib" "$@" >/dev/null 2>"$work/$name.err" || return 1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}' >"$work/$name.seconds"
}

# A run that fails (an input n27 refuses, say) is reported as such and the next one runs;
# the script's status says so at the end.
failed=0
report() {
  local what=$1 unit=$2 goal=$3 input=$4
  shift 4
  if ! measure "$what" "$n27" --plugin "$plugin" --quiet "$@" "$input" || ! measure "cat-$what" cat "$input"; then
    echo "ratio: n27 $what: no figure, $count $unit failed: $(grep -hv '^Command exited' "$work"/*"$what".err | tail -1)"
    failed=1
    return
  fi
  awk -v what="$what" -v unit="$unit" -v goal="$goal" -v count="$count" -v s="$(cat "$work/$what.seconds")" \
      -v k="$(cat "$work/$what.kib")" -v cs="$(cat "$work/cat-$what.seconds")" 'BEGIN {
    printf "ratio: n27 %s %.1f x floor (cat of the same input), goal at least %d %s/s: %.0f %s/s against %.0f; " \
           "peak %.0f MB for %d %s (goal under 64 MB)\n", what, s / cs, goal, unit, count / s, unit, count / cs,
           k / 1024, count, unit
  }'
}

report decode packets 200000 "$work/packets.hex" decode
report encode items 100000 "$work/items.json" encode --table Item
exit $failed
