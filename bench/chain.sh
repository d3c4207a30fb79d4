#!/usr/bin/env bash
# A chain of stores against one PostgreSQL server of its own (initdb in a scratch folder, a
# unix socket there, as the postgres user when run as root): STORES store services with SCALES
# simulated scales each (bench/chain_load.cpp), and the figures it prints.
#   bench/chain.sh [BUILD] [STORES] [SCALES] [SESSIONS]   (defaults: build 50 4 5)
#   OUTAGE_SECONDS=60 ITEMS=1000 RATIO_TICKETS=50000 bench/chain.sh
set -euo pipefail

build=${1:-build}
stores=${2:-50}
scales=${3:-4}
sessions=${4:-5}
load=$build/bench/chain-load
[ -x "$load" ] || { echo "chain: $load not found; build the chain-load target first" >&2; exit 2; }
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bin" ] && [ -x "$bin/initdb" ] || { echo "chain: no PostgreSQL server binaries (apt-get install postgresql)" >&2; exit 2; }

work=$(mktemp -d)
chmod 755 "$work"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$work"
  as=(runuser -u postgres --)
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
echo "$password" >"$work/pw"
[ ${#as[@]} -eq 0 ] || chown postgres: "$work/pw"
"${as[@]}" "$bin/initdb" -D "$work/data" -U n27 -A scram-sha-256 --pwfile="$work/pw" -E UTF8 --locale=C >"$work/initdb.log"
start="${as[*]} $bin/pg_ctl -D $work/data -w -l $work/server.log -o \"-p $port -k $work -c listen_addresses='' -c max_connections=$((2 * stores + 20))\" start"
stop="${as[*]} $bin/pg_ctl -D $work/data -m fast -w stop"
trap 'eval "$stop" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
eval "$start" >/dev/null
passfile=$(mktemp)
echo "*:*:*:n27:$password" >"$passfile"
chmod 600 "$passfile"
trap 'eval "$stop" >/dev/null 2>&1 || true; rm -rf "$work" "$passfile"' EXIT
url="postgresql://n27@/postgres?host=$work&port=$port&passfile=$passfile"
# The store whose forwarding is set against one client inserting the same rows.
ratio_tickets=${RATIO_TICKETS:-50000}
if [ -x "$build/bench/tickets-store" ]; then
  "$build/bench/tickets-store" "$work/ratio.db" "$ratio_tickets" >/dev/null
  export RATIO_STORE=$work/ratio.db
fi
echo "chain: $stores stores of $scales scales against PostgreSQL $("$bin/postgres" --version | awk '{print $3}') in $work" >&2
PG_STOP="$stop >/dev/null" PG_START="$start >/dev/null" "$load" "$url" "$stores" "$scales" "$sessions"
