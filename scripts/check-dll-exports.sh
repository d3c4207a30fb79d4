#!/usr/bin/env bash
# Reads the plug-in DLL's export table with objdump -p and fails on any difference from the
# four entry points, each unmangled, FreeVXScaleTD at the address of FreeVXScaleRT.
#   scripts/check-dll-exports.sh OBJDUMP DLL
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OBJDUMP DLL" >&2; exit 2; }
table=$("$1" -p "$2") || { echo "check-dll-exports: cannot read $2" >&2; exit 2; }
# "[   i] +base[ ordinal] RVA Export RVA" lines give each entry's address by index; the
# "[   i] name" lines of the name table give each name's index.
exports=$(awk '
  /^Export Address Table -- Ordinal Base/ { section = "addresses"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
  /^$/ { section = "" }
  section == "addresses" && match($0, /\[ *[0-9]+\] \+base\[ *[0-9]+\] +[0-9a-f]+/) {
    n = split(substr($0, RSTART, RLENGTH), f, /[][ +]+/); rva[f[2]] = f[n] }
  section == "names" && match($0, /^\t\[ *[0-9]+\] [^ ]+$/) {
    index_ = $0; sub(/^\t\[ */, "", index_); sub(/\].*/, "", index_); names[index_] = $NF }
  END { for (i in names) print names[i], rva[i] }' <<<"$table" | sort)
expected="FreeVXScaleRT FreeVXScaleTD LoadVXScaleN27RT LoadVXScaleN27TD"
found=$(awk '{ print $1 }' <<<"$exports" | tr '\n' ' ' | sed 's/ $//')
status=0
if [ "$found" != "$expected" ]; then
  echo "check-dll-exports: $2 exports [$found], expected exactly [$expected]" >&2
  status=1
fi
address() { awk -v name="$1" '$1 == name { print $2 }' <<<"$exports"; }
if [ -z "$(address FreeVXScaleRT)" ] || [ "$(address FreeVXScaleRT)" != "$(address FreeVXScaleTD)" ]; then
  echo "check-dll-exports: FreeVXScaleTD ($(address FreeVXScaleTD)) is not at the address of FreeVXScaleRT ($(address FreeVXScaleRT))" >&2
  status=1
fi
[ $status -eq 0 ] && echo "check-dll-exports: $2 exports $found; FreeVXScaleTD = FreeVXScaleRT at $(address FreeVXScaleRT)"
exit $status
