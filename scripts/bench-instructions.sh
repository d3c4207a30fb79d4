#!/usr/bin/env bash
# Instructions per packet of the real-time intake, counted by callgrind: for every sale
# (new, old and Norvale protocol; ASCII and CP1252 texts) the executor as the host drives
# it, its floor (the same ticket objects and the callback contract's records, reply and
# CRC) and the host objects alone, each over a fixed number of sales so the figures repeat
# exactly; then the executor's ratio over each. The machine's load does not move them.
# Then n27's whole-process decode and encode, in instructions per packet and per item.
#   scripts/bench-instructions.sh [BUILD] [SALES]   (defaults: build, 1000 sales)
# Environment: JOBS, the callgrind runs at once (default 4).
set -euo pipefail

build=${1:-build}
sales=${2:-1000}
jobs=${JOBS:-4}
loops=$build/bench/realtime-loops
sale_names=(new/ascii new/cp1252 old/ascii old/cp1252 Norvale/ascii Norvale/cp1252)
sides=(executor floor objects)

if ! command -v valgrind >/dev/null; then
  echo "bench-instructions: valgrind is not installed (scripts/install-deps.sh bench installs it)" >&2
  exit 2
fi
if [ ! -x "$loops" ]; then
  echo "bench-instructions: $loops not found; build it first (cmake --build $build --target realtime-loops)" >&2
  exit 2
fi
case $sales in '' | *[!0-9]* | 0) echo "bench-instructions: not a count of sales: $sales" >&2; exit 2 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One callgrind run, collecting only inside the loop; writes its instructions per packet
# into $work/<sale>.<side> (the sale's slash as an underscore).
count() {
  local sale=$1 side=$2 base
  base=$work/${sale/\//_}.$side
  if ! valgrind --tool=callgrind --callgrind-out-file="$base.out" --collect-atstart=no \
      --toggle-collect='*MeasuredLoop*' "$loops" "$sale" "$side" "$sales" >"$base.stdout" 2>"$base.log"; then
    echo "bench-instructions: $sale $side failed under callgrind:" >&2
    cat "$base.log" >&2
    return 1
  fi
  awk -v sales="$sales" -v packets="$(awk '{print $1; exit}' "$base.stdout")" \
    '/^(summary|totals):/ {printf "%.0f\n", $2 / (sales * packets); exit}' "$base.out" >"$base"
}
export -f count
export work loops sales

for sale in "${sale_names[@]}"; do
  for side in "${sides[@]}"; do echo "$sale $side"; done
done | xargs -P "$jobs" -n 2 bash -c 'count "$0" "$1"'

echo "instructions per packet, $sales sales each, counted by callgrind"
printf '%-16s %10s %10s %10s %9s %11s\n' sale executor floor objects x_floor x_objects
for sale in "${sale_names[@]}"; do
  base=$work/${sale/\//_}
  executor=$(cat "$base.executor") floor=$(cat "$base.floor") objects=$(cat "$base.objects")
  printf '%-16s %10d %10d %10d %9s %11s\n' "$sale" "$executor" "$floor" "$objects" \
    "$(awk -v a="$executor" -v b="$floor" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="$executor" -v b="$objects" 'BEGIN {printf "%.2f", a / b}')"
done
for sale in "${sale_names[@]}"; do
  base=$work/${sale/\//_}
  awk -v sale="$sale" -v a="$(cat "$base.executor")" -v b="$(cat "$base.floor")" \
    'BEGIN {printf "ratio: intake %-14s %.2f x floor (host objects + callback records), goal at most 1.10: %d instructions/packet against %d\n", sale, a / b, a, b}'
done

# n27 as a whole process: two runs of different sizes, so that starting the process and
# loading the plug-in cancel out of the instructions per packet or item.
n27=$build/tools/n27/n27
plugin=$build/plugin/libVXScaleN27.so
if [ ! -x "$n27" ]; then
  echo "bench-instructions: $n27 not found; n27's figures left out" >&2
  exit 0
fi
small=1000 large=3000
for size in $small $large; do
  mkdir "$work/n27-$size"
  "$(dirname "$0")/../bench/n27-inputs.py" "$(dirname "$0")/../samples" "$size" "$work/n27-$size"
done
n27_instructions() {
  local out=$work/n27.out
  valgrind --tool=callgrind --callgrind-out-file="$out" "$n27" --plugin "$plugin" --quiet "$@" >/dev/null 2>"$work/n27.log" ||
    { echo "bench-instructions: n27 $* failed under callgrind:" >&2; tail -5 "$work/n27.log" >&2; exit 3; }
  awk '/^(summary|totals):/ {print $2; exit}' "$out"
}
per_unit() {
  local what=$1 unit=$2 file=$3
  shift 3
  local few many
  few=$(n27_instructions "$@" "$work/n27-$small/$file")
  many=$(n27_instructions "$@" "$work/n27-$large/$file")
  awk -v what="$what" -v unit="$unit" -v few="$few" -v many="$many" -v n=$((large - small)) \
    'BEGIN {printf "n27 %s: %.0f instructions per %s, the whole process\n", what, (many - few) / n, unit}'
}
per_unit decode packet packets.hex decode
per_unit encode item items.json encode --table Item
