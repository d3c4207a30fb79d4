#!/usr/bin/env bash
# The folder rules are kept by the include path: a source finds only the folders its target
# links. A quoted include that climbs out of its folder ("../x/y.h") would get past that, so
# none is allowed anywhere. Usage: scripts/check-includes.sh ROOT; exit 1 naming each one.
set -uo pipefail
root=${1:?usage: check-includes.sh ROOT}
found=$(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' "$root" \
  --exclude-dir='build*' --exclude-dir='.git')
if [ -n "$found" ]; then
  echo "an include that climbs out of its folder, past the folder rules:" >&2
  echo "$found" >&2
  exit 1
fi
