#!/usr/bin/env bash
# Runs n27 over the samples in every edition, and over the items in every charset the host
# converts, and writes each command's stdout, stderr and exit status under OUT, so that two
# builds' outputs can be compared with `diff -r`.
# Usage: scripts/n27-outputs.sh N27 PLUGIN SAMPLES OUT
# Fails (exit 1) when `n27 commands` lists no table for an edition: that edition's outputs
# would be its command list alone, and two builds that both list none would compare equal.
set -uo pipefail
n27=$(realpath "$1") plugin=$(realpath "$2") out=$4
# Everything runs inside OUT on a copy of the samples, so no path in a message differs
# between two runs made from different folders.
mkdir -p "$out" && rm -rf "$out/_samples" && cp -r "$3" "$out/_samples" && cd "$out" || exit 2
samples=_samples out=.
run() {  # name, then n27's arguments
  local name=$1; shift
  "$n27" --plugin "$plugin" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? >"$out/$name.rc"
}
for edition in standard Norvale Brisken; do
  run "commands-$edition" commands --edition "$edition"
  tables=$(sed -n 's/.*"table":"\([^"]*\)".*/\1/p' "$out/commands-$edition.out" | sort -u)
  if [ -z "$tables" ]; then
    echo "n27-outputs.sh: n27 commands --edition $edition listed no table (exit $(cat "$out/commands-$edition.rc")):" \
      "$(head -c 500 "$out/commands-$edition.err")" >&2
    exit 1
  fi
  for table in $tables; do
    for file in "$samples"/*.json; do
      base=$(basename "$file" .json)
      run "encode-$edition-$table-$base" encode --edition "$edition" --table "$table" "$file"
      grep -o '"records":\[[^]]*\]' "$out/encode-$edition-$table-$base.out" | grep -o '[0-9a-f]\{8,\}' \
        >"$out/records-$edition-$table-$base.hex"
      run "decode-records-$edition-$table-$base" decode-records --edition "$edition" --table "$table" \
        "$out/records-$edition-$table-$base.hex"
    done
    for control in 0 1 2 3 4; do
      run "default-$edition-$table-$control" default --edition "$edition" --table "$table" --control "$control"
    done
    run "fields-$edition-$table" fields --table "$table"
    # The table's own sample: the first that gave it records; check and explain take that.
    for records in "$out"/records-"$edition-$table"-*.hex; do
      [ -s "$records" ] || continue
      base=${records##*/records-$edition-$table-} base=${base%.hex}
      run "check-$edition-$table" check --edition "$edition" --table "$table" "$samples/$base.json"
      run "explain-$edition-$table" explain --edition "$edition" --table "$table" "$(head -1 "$records")"
      break
    done
  done
  for file in "$samples"/rt/*.hex; do
    base=$(basename "$file" .hex)
    run "decode-$edition-$base" decode --edition "$edition" "$file"
    run "decode-scale-$edition-$base" decode --edition "$edition" --scale "$(cat "$samples/rt/scale.json")" "$file"
    grep -v "^#" "$file" | grep -v "^ *$" | head -1 >"$out/comm-$edition-$base.hex"
    run "comm-$edition-$base" comm --edition "$edition" "$out/comm-$edition-$base.hex"
    run "explain-packet-$edition-$base" explain --packet --edition "$edition" "$(cat "$out/comm-$edition-$base.hex")"
  done
done

# Every charset the host converts, as the refusal of another names them: the items in it and back.
run charset-refused encode --table Item --charset NO-SUCH-CHARSET "$samples/items.json"
charsets=$(sed -n 's/.*(it converts \(.*\))$/\1/p' "$out/charset-refused.err" | tr -d ',')
if [ -z "$charsets" ]; then
  echo "n27-outputs.sh: the refused charset named no list: $(head -c 500 "$out/charset-refused.err")" >&2
  exit 1
fi
for charset in $charsets; do
  run "encode-charset-$charset" encode --table Item --charset "$charset" "$samples/items.json"
  grep -o '"records":\[[^]]*\]' "$out/encode-charset-$charset.out" | grep -o '[0-9a-f]\{8,\}' >"$out/records-charset-$charset.hex"
  run "decode-records-charset-$charset" decode-records --table Item --charset "$charset" "$out/records-charset-$charset.hex"
done
