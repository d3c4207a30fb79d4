#!/usr/bin/env bash
# n27 tickets over a store of COUNT tickets against SQLite's own shell running the very
# SELECT n27 runs, output to /dev/null: all tickets, a --since that finds the last 2 %, one
# --scale (an eighth). The two run in turns, REPETITIONS times each; the medians of their
# wall times are compared, and n27's peak memory (GNU time's) is given with its goal.
#   bench/tickets.sh [BUILD] [COUNT]   (defaults: build, $TICKETS_COUNT or 1000000)
#   REPETITIONS=5 bench/tickets.sh
set -euo pipefail

build=${1:-build}
count=${2:-${TICKETS_COUNT:-1000000}}
repetitions=${REPETITIONS:-3}
n27=$build/tools/n27/n27
plugin=$build/plugin/libVXScaleN27.so
fill=$build/bench/tickets-store
timer=/usr/bin/time

case $count in '' | *[!0-9]* | 0) echo "tickets: not a count: $count" >&2; exit 2 ;; esac
for needed in "$n27" "$plugin" "$fill"; do
  [ -e "$needed" ] || { echo "tickets: $needed not found; build n27 and tickets-store first" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "tickets: SQLite's shell (sqlite3) is not installed" >&2; exit 2; }
[ -x "$timer" ] || { echo "tickets: GNU time ($timer) is not installed (scripts/install-deps.sh bench)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/tickets.db
echo "tickets: making a store of $count tickets in $work" >&2
since=$("$fill" "$db" "$count")

# Runs a command with stdout to /dev/null; appends its wall seconds to $work/NAME.seconds and
# its peak resident KiB to $work/NAME.kib.
measure() {
  local name=$1 start end
  shift
  start=$EPOCHREALTIME
  "$timer" -f '%M' -a -o "$work/$name.kib" "$@" >/dev/null 2>>"$work/$name.err" || return 1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}' >>"$work/$name.seconds"
}
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The SELECT of TicketStore::VisitTickets for a store of this version, the filter's values
# written in.
columns="SELECT id, flow_no, scale, store, ticket_no, received, sender, object, suspect FROM tickets"
failed=0
report() {  # name, what the line calls it, the SELECT's WHERE clause, then n27's options
  local name=$1 what=$2 where=$3
  shift 3
  for _ in $(seq "$repetitions"); do
    if ! measure "$name" "$n27" --plugin "$plugin" tickets --db "$db" "$@" ||
       ! measure "sqlite3-$name" sqlite3 -readonly "$db" "$columns$where ORDER BY id"; then
      echo "ratio: n27 tickets $what: no figure, a run failed: $(grep -hv '^Command exited' "$work"/*"$name".err | tail -1)"
      failed=1
      return
    fi
  done
  awk -v what="$what" -v count="$count" -v reps="$repetitions" -v s="$(median "$work/$name.seconds")" \
      -v cs="$(median "$work/sqlite3-$name.seconds")" -v k="$(sort -g "$work/$name.kib" | tail -1)" \
      -v ck="$(sort -g "$work/sqlite3-$name.kib" | tail -1)" 'BEGIN {
    printf "ratio: n27 tickets %s %.2f x floor (sqlite3 on the same SELECT), goal at most 1.5: %.3f s against %.3f s " \
           "(medians of %d); peak %.0f MB for %d tickets (goal under 64 MB), sqlite3 %.0f MB\n", what, s / cs, s, cs, reps,
           k / 1024, count, ck / 1024
  }'
}

report all "all" ""
report since "--since (the last 2 %)" " WHERE id >= (SELECT min(id) FROM tickets INDEXED BY tickets_by_received WHERE received >= '$since') AND received >= '$since'" --since "$since"
report scale "--scale (1 of 8 scales)" " WHERE scale = 3" --scale 3
exit $failed
