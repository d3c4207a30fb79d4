#!/usr/bin/env bash
# scripts/n27-outputs.sh on a plug-in that does not load, so that `n27 commands` lists no
# table in any edition: the script must fail and say which edition, instead of writing the
# command list alone, which a second such build would match.
# Usage: outputs_without_tables_test.sh SOURCE_DIR N27
set -u
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
: >"$work/not-a-plugin.so"
"$1/scripts/n27-outputs.sh" "$2" "$work/not-a-plugin.so" "$1/samples" "$work/out" 2>"$work/stderr"
status=$?
if [ "$status" -eq 0 ]; then
  echo "n27-outputs.sh ended with exit 0 although n27 listed no table" >&2
  exit 1
fi
if ! grep -q 'n27 commands --edition standard listed no table' "$work/stderr"; then
  echo "n27-outputs.sh (exit $status) did not say that the standard edition listed no table; it said:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
