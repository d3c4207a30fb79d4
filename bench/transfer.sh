#!/usr/bin/env bash
# n27 transfer --op write of COUNT items to the scale simulator, against a raw client that
# sends the very packages (those `n27 encode` makes of the same items) over the same loopback
# to the same simulator and reads each reply, doing nothing else. Runs take turns, n27 and
# the raw client, REPETITIONS times (default 3) at each count; the figures are the medians.
# n27 is timed as a whole process (what a user waits for: loading the plug-in, reading and
# checking the items, making and sending the packages); the raw client's send loop alone.
# Before the timed runs one traced n27 run is checked to send exactly the raw client's packages.
#   bench/transfer.sh [BUILD] [COUNT...]   (defaults: build, 10000 100000)
set -euo pipefail

build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
repetitions=${REPETITIONS:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
n27=$build/tools/n27/n27
plugin=$build/plugin/libVXScaleN27.so
raw=$build/bench/transfer-raw-client
timer=/usr/bin/time
goal=1.20

for needed in "$n27" "$plugin" "$raw"; do
  [ -e "$needed" ] || { echo "transfer: $needed not found; build n27 and transfer-raw-client first" >&2; exit 2; }
done
[ -x "$timer" ] || { echo "transfer: GNU time ($timer) is not installed (scripts/install-deps.sh bench)" >&2; exit 2; }
for count in "${counts[@]}"; do
  case $count in '' | *[!0-9]* | 0) echo "transfer: not a count: $count" >&2; exit 2 ;; esac
done

work=$(mktemp -d)
simulator=
cleanup() {
  [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true
  [ -z "$simulator" ] || wait "$simulator" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$n27" --plugin "$plugin" --quiet scale-sim --listen 127.0.0.1:0 >"$work/simulator.out" 2>"$work/simulator.err" &
simulator=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^scale simulator listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/simulator.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "transfer: the scale simulator did not start: $(cat "$work/simulator.err")" >&2; exit 3; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for count in "${counts[@]}"; do
  folder=$work/$count
  mkdir "$folder"
  "$here/bench/n27-inputs.py" "$here/samples" "$count" "$folder"
  # The control value of a write (1), as n27 transfer gives it.
  "$n27" --plugin "$plugin" --quiet encode --table Item --control 1 "$folder/items.json" >"$folder/encoded.jsonl"
  # The floor is only fair when n27 sends what the raw client sends.
  "$n27" --plugin "$plugin" --quiet transfer --scale "127.0.0.1:$port" --table Item --op write --trace "$folder/trace.jsonl" \
    "$folder/items.json" >/dev/null
  if ! cmp -s <(grep '"dir":"send"' "$folder/trace.jsonl" | sed 's/.*"bytes":"\([0-9a-f]*\)".*/\1/') \
              <(sed 's/.*"package":"\([0-9a-f]*\)".*/\1/' "$folder/encoded.jsonl"); then
    echo "transfer: n27 transfer sent other packages than n27 encode makes of $count items" >&2
    exit 3
  fi
  rm "$folder/trace.jsonl"
  for ((run = 1; run <= repetitions; ++run)); do
    start=$EPOCHREALTIME
    "$timer" -f '%U %S %M' -o "$folder/n27.time" "$n27" --plugin "$plugin" --quiet transfer --scale "127.0.0.1:$port" \
      --table Item --op write "$folder/items.json" >/dev/null
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}' >>"$folder/n27.wall"
    awk '{print $1 + $2}' "$folder/n27.time" >>"$folder/n27.cpu"
    awk '{print $3}' "$folder/n27.time" >>"$folder/n27.kib"
    "$raw" 127.0.0.1 "$port" "$folder/encoded.jsonl" >"$folder/raw.out"
    awk '{print $2 >> wall; print $3 >> cpu}' wall="$folder/raw.wall" cpu="$folder/raw.cpu" "$folder/raw.out"
  done
  packages=$(awk '{print $1}' "$folder/raw.out")
  awk -v count="$count" -v packages="$packages" -v runs="$repetitions" -v goal="$goal" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
      -v nw="$(median <"$folder/n27.wall")" -v rw="$(median <"$folder/raw.wall")" \
      -v nc="$(median <"$folder/n27.cpu")" -v rc="$(median <"$folder/raw.cpu")" \
      -v kib="$(median <"$folder/n27.kib")" 'BEGIN {
    printf "ratio: n27 transfer --op write of %d items %.2f x floor (raw client sending the same %d packages), goal at most %.2f: " \
           "%.3f s against %.3f s wall, %.1f us a package against %.1f; processor %.3f s against %.3f; peak %.0f MB; " \
           "median of %d interleaved runs, load %s\n", count, nw / rw, packages, goal, nw, rw, nw / packages * 1e6,
           rw / packages * 1e6, nc, rc, kib / 1024, runs, load
  }'
done
