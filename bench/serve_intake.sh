#!/usr/bin/env bash
# The store service's intake against n27 listen alone: the same push of COUNT packets (the
# sample session of samples/rt/new_protocol.hex cycled) from SCALES simulated scales, each
# with its own scale number, to `n27 listen` and to `n27 serve` in turns, ROUNDS times each,
# both on a fresh ticket store with the same sync mode and the standard edition. serve runs
# with its other jobs idle: its scales in step with an empty store (each a scale simulator of
# its own), the clock check done before the push and not due again for a day, the backup not
# due, no compare, no [http], no [chain]. The figure is the processor time the listening
# process spends while the push runs (user and system, every thread, from /proc), so that
# starting up is left out; the medians are compared. Goal: serve at most 1.05 x listen.
# Then, once each, INSTRUCTIONS packets (0: none) under callgrind, which counts the intake's
# own thread (everything under IntakeService::Serve) and does not move with the load.
#   bench/serve_intake.sh [BUILD] [COUNT]   (defaults: build, 40000; INSTRUCTIONS 4000)
#   ROUNDS=5 SCALES=8 SYNC=full INSTRUCTIONS=0 bench/serve_intake.sh
set -euo pipefail

build=${1:-build}
count=${2:-40000}
rounds=${ROUNDS:-3}
scales=${SCALES:-4}
sync=${SYNC:-normal}
instructions=${INSTRUCTIONS:-4000}
here=$(cd "$(dirname "$0")/.." && pwd)
n27=$build/tools/n27/n27
plugin=$build/plugin/libVXScaleN27.so
goal=1.05

for needed in "$n27" "$plugin"; do
  [ -e "$needed" ] || { echo "serve-intake: $needed not found; build n27 and VXScaleN27 first" >&2; exit 2; }
done
case $count in '' | *[!0-9]* | 0) echo "serve-intake: not a count: $count" >&2; exit 2 ;; esac
case $scales in '' | *[!0-9]* | 0) echo "serve-intake: SCALES is not a count: $scales" >&2; exit 2 ;; esac
case $instructions in '' | *[!0-9]*) echo "serve-intake: INSTRUCTIONS is not a count: $instructions" >&2; exit 2 ;; esac
case $sync in full | normal) ;; *) echo "serve-intake: SYNC must be full or normal: $sync" >&2; exit 2 ;; esac

work=$(mktemp -d)
simulators=()
listening=  # the process the push goes to, while it runs
cleanup() {
  for pid in "${simulators[@]}" $listening; do kill "$pid" 2>/dev/null || true; done
  for pid in "${simulators[@]}" $listening; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

[ "$instructions" -eq 0 ] || command -v valgrind >/dev/null ||
  { echo "serve-intake: valgrind is not installed (scripts/install-deps.sh bench), or set INSTRUCTIONS=0" >&2; exit 2; }
# Each scale's share of a count of packets, the session cycled, into FILE; prints the packets
# all scales push together.
packets_into() {
  local total=$1 file=$2 share
  share=$(( (total + scales - 1) / scales ))
  "$here/bench/n27-inputs.py" "$here/samples" "$share" "$work" >/dev/null
  mv "$work/packets.hex" "$file"
  rm -f "$work/items.json"
  echo $((share * scales))
}
count=$(packets_into "$count" "$work/push.hex")
ticks=$(getconf CLK_TCK)

# Waits until FILE has a line matching the sed expression and prints what it captured.
await() {
  local file=$1 expression=$2 what=$3 found=
  for _ in $(seq 300); do
    found=$(sed -n "$expression" "$file" | head -1)
    [ -n "$found" ] && { echo "$found"; return; }
    sleep 0.1
  done
  echo "serve-intake: $what did not start: $(tail -3 "$file")" >&2
  exit 3
}
# Processor seconds the process has used so far, every thread's, those that ended too.
cpu_seconds() { awk -v hz="$ticks" '{sub(/^.*\) /, ""); print ($12 + $13) / hz}' "/proc/$1/stat"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The scales serve keeps in step: a simulator each, never sent anything (the store is empty).
ports=()
for k in $(seq "$scales"); do
  "$n27" --plugin "$plugin" --quiet scale-sim --listen 127.0.0.1:0 >"$work/scale-$k.out" 2>&1 &
  simulators+=($!)
  ports+=("$(await "$work/scale-$k.out" 's/^scale simulator listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "scale simulator $k")")
done

# The backup's time of day half a day away, so it is never due while this runs.
backup_at=$(date -d '+12 hours' +%H:%M)

# What runs the listening process: nothing, or callgrind counting the intake's thread.
launcher=()
sales=$work/push.hex

# Pushes the sales from every scale at once to PORT while the process PID listens, and
# appends the processor seconds it used meanwhile to NAME.seconds.
push() {
  local name=$1 pid=$2 port=$3 before after
  before=$(cpu_seconds "$pid")
  "$n27" --plugin "$plugin" --quiet scale-sim --push "127.0.0.1:$port" --sales "$sales" --scales "$scales" \
    --scale-number 1 >"$work/$name.push" 2>>"$work/$name.err" || { echo "serve-intake: the push to $name failed: $(tail -3 "$work/$name.err")" >&2; exit 3; }
  after=$(cpu_seconds "$pid")
  awk -v a="$before" -v b="$after" 'BEGIN {printf "%.4f\n", b - a}' >>"$work/$name.seconds"
  # A figure only counts when every packet was acknowledged.
  if grep -qv '"givenUp":0[,}]' "$work/$name.push"; then
    echo "serve-intake: $name left packets unacknowledged: $(grep -v '"givenUp":0[,}]' "$work/$name.push" | head -1)" >&2
    exit 3
  fi
}
stop() {
  kill -INT "$1"
  wait "$1" || { echo "serve-intake: $2 ended with a failure: $(tail -3 "$work/$2.log")" >&2; exit 3; }
  listening=
}

run_listen() {
  local round=$1 pid port
  "${launcher[@]}" "$n27" --plugin "$plugin" --quiet listen --udp 127.0.0.1:0 --db "$work/listen-$round.db" --sync "$sync" \
    >"$work/listen.out" 2>"$work/listen.log" &
  pid=$!
  listening=$pid
  port=$(await "$work/listen.log" 's/^n27 listen: listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "n27 listen")
  push listen "$pid" "$port"
  stop "$pid" listen
}

run_serve() {
  local round=$1 pid port config=$work/store-$round.toml
  {
    printf '[store]\nid = "0042"\nedition = "standard"\ndatabase = "%s"\nwork = "%s"\n' "$work/serve-$round.db" "$work/work-$round"
    printf '[intake]\naddress = "127.0.0.1:0"\nsync = "%s"\n' "$sync"
    printf '[schedules]\nclock_check_seconds = 86400\nbackup_at = "%s"\ncompare_every_seconds = 0\n' "$backup_at"
    for k in $(seq "$scales"); do
      printf '[[scale]]\nname = "scale-%d"\naddress = "127.0.0.1:%s"\nDeviceID = "%d"\n' "$k" "${ports[$((k - 1))]}" "$k"
    done
  } >"$config"
  "${launcher[@]}" "$n27" --plugin "$plugin" serve --config "$config" >"$work/serve.out" 2>"$work/serve.log" &
  pid=$!
  listening=$pid
  port=$(await "$work/serve.log" 's/.*sales on UDP port \([0-9]*\).*/\1/p' "n27 serve")
  # The first sync and clock check of every scale, before the push.
  if [ ${#launcher[@]} -eq 0 ]; then sleep 2; else sleep 10; fi
  push serve "$pid" "$port"
  stop "$pid" serve
}

echo "serve-intake: $count packets from $scales scales, --sync $sync, $rounds rounds, load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for round in $(seq "$rounds"); do
  # Turns of who goes first, so that a change of load hits both alike.
  if [ $((round % 2)) -eq 1 ]; then run_listen "$round"; run_serve "$round"; else run_serve "$round"; run_listen "$round"; fi
  echo "serve-intake: round $round: listen $(tail -1 "$work/listen.seconds") s, serve $(tail -1 "$work/serve.seconds") s," \
       "load $(cut -d' ' -f1 /proc/loadavg)" >&2
done

listen=$(median <"$work/listen.seconds")
serve=$(median <"$work/serve.seconds")
awk -v l="$listen" -v s="$serve" -v goal="$goal" -v count="$count" -v scales="$scales" -v rounds="$rounds" -v sync="$sync" 'BEGIN {
  printf "ratio: n27 serve intake %.2f x floor (n27 listen alone, the same push), goal at most %.2f: %.2f against %.2f " \
         "processor us a packet (medians of %d; %d packets from %d scales, --sync %s)\n", s / l, goal, s / count * 1e6,
         l / count * 1e6, rounds, count, scales, sync
}'

[ "$instructions" -gt 0 ] || exit 0
sales=$work/instructions.hex
packets=$(packets_into "$instructions" "$sales")
for name in listen serve; do
  launcher=(valgrind --tool=callgrind --collect-atstart=no "--toggle-collect=*IntakeService::Serve*"
            "--callgrind-out-file=$work/$name.callgrind")
  "run_$name" instructions
  awk '/^(summary|totals):/ {print $2; exit}' "$work/$name.callgrind" >"$work/$name.instructions"
done
awk -v l="$(cat "$work/listen.instructions")" -v s="$(cat "$work/serve.instructions")" -v goal="$goal" -v count="$packets" \
    -v scales="$scales" -v sync="$sync" 'BEGIN {
  printf "ratio: n27 serve intake instructions %.3f x floor (n27 listen alone, the same push), goal at most %.2f: %.0f against %.0f " \
         "a packet (callgrind, the intake thread; %d packets from %d scales, --sync %s)\n", s / l, goal, s / count, l / count, count,
         scales, sync
}'
