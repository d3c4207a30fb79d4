#!/usr/bin/env bash
# Runs n27 over the samples (every subcommand that scripts/n27-outputs.sh runs: encode,
# decode-records, decode, ...) and takes a memory backup from the scale simulator, its task
# folders and trace under folders with non-ASCII names, once with the Linux build and once
# with the Windows build under Wine, and fails on any byte that differs between the two.
#   scripts/compare-windows-outputs.sh WINDOWS_BUILD LINUX_BUILD OUT
# WINEPREFIX must name the Windows build's Wine prefix.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 WINDOWS_BUILD LINUX_BUILD OUT" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
windows=$(realpath "$1")/bin linux=$(realpath "$2") out=$(realpath -m "$3")
rm -rf "$out" && mkdir -p "$out"

# n27.exe under Wine, called as the Linux program is. Under load Wine now and then fails to
# start a program: the run then ends non-zero with nothing on stdout or stderr, so such a run
# is tried again (a real run that ends so gives the same on each try); only the last try's
# output is passed on.
cat >"$out/n27-wine" <<WRAPPER
#!/bin/sh
got=\$(mktemp) err=\$(mktemp)
for try in 1 2 3; do
  wine "$windows/n27.exe" "\$@" >"\$got" 2>"\$err"
  status=\$?
  if [ \$status -eq 0 ] || [ -s "\$got" ] || [ -s "\$err" ]; then break; fi
done
cat "\$got"
cat "\$err" >&2
rm -f "\$got" "\$err"
exit \$status
WRAPPER
chmod +x "$out/n27-wine"

echo "compare-windows-outputs: n27 over the samples, Linux" >&2
"$root/scripts/n27-outputs.sh" "$linux/tools/n27/n27" "$linux/plugin/libVXScaleN27.so" "$root/samples" "$out/linux"
echo "compare-windows-outputs: n27 over the samples, Windows under Wine" >&2
"$root/scripts/n27-outputs.sh" "$out/n27-wine" "$windows/libVXScaleN27.dll" "$root/samples" "$out/windows"

# A backup of the simulator's memory (the Linux simulator, so both read the same scale).
"$linux/tools/n27/n27" scale-sim --listen 127.0.0.1:0 --memory-size 32768 >"$out/scale-sim.out" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null; wait $simulator 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "listening on" "$out/scale-sim.out" && break; sleep 0.1; done
address=$(sed -n 's/.*listening on \([0-9.]*:[0-9]*\).*/\1/p' "$out/scale-sim.out")
[ -n "$address" ] || { echo "compare-windows-outputs: the scale simulator did not start" >&2; cat "$out/scale-sim.out" >&2; exit 3; }
# The task folders under a folder named in German and the trace under one named in Chinese:
# the backup, and every frame of the trace but its time, are the same bytes on both sides.
latin=Grüße han=中文
backup() {  # n27 program, side, plug-in
  mkdir -p "$out/$2/backup/$latin" "$out/$2/backup/$han"
  "$1" --plugin "$3" backup --scale "$address" --task compare --device N27-1 --work "$out/$2/backup/$latin" \
    --trace "$out/$2/backup/$han/trace.jsonl" \
    >/dev/null 2>"$out/$2/backup.err" || { echo "compare-windows-outputs: the $2 backup failed" >&2; cat "$out/$2/backup.err" >&2; exit 1; }
  sed 's/"time":"[^"]*",//' "$out/$2/backup/$han/trace.jsonl" >"$out/$2/backup/$han/frames.jsonl"
  rm "$out/$2/backup/$han/trace.jsonl"
}
backup "$linux/tools/n27/n27" linux "$linux/plugin/libVXScaleN27.so"
backup "$out/n27-wine" windows "$windows/libVXScaleN27.dll"
[ -s "$out/linux/backup/$han/frames.jsonl" ] || { echo "compare-windows-outputs: the backup traced no frame" >&2; exit 1; }
# Messages name the folder they ran in, which differs between the two sides.
rm -f "$out/linux/backup.err" "$out/windows/backup.err"

if diff -r "$out/linux" "$out/windows" >"$out/differences.txt"; then
  echo "compare-windows-outputs: $(find "$out/linux" -type f | wc -l) files, byte-identical on Linux and under Wine" >&2
else
  echo "compare-windows-outputs: Linux and Windows differ ($out/differences.txt):" >&2
  head -40 "$out/differences.txt" >&2
  exit 1
fi
