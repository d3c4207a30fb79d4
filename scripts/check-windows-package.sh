#!/usr/bin/env bash
# Checks the Windows zip `make package-windows` made: it holds n27.exe, the plug-in, libvxhost,
# docs and samples and no runtime DLL of the toolchain; no module imports one (objdump -p);
# and under Wine the plug-in loads by its full path from a folder of its own, with only
# libvxhost.dll beside it, into n27.exe started from a third folder.
#   scripts/check-windows-package.sh WINDOWS_BUILD
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 WINDOWS_BUILD" >&2; exit 2; }
build=$(realpath "$1")
shopt -s nullglob
zips=("$build"/packages/n27-*-windows-x86_64.zip)
[ ${#zips[@]} -eq 1 ] || { echo "check-windows-package: expected one zip in $build/packages, found ${#zips[@]}" >&2; exit 1; }
zip=${zips[0]}
scratch=$(mktemp -d)
export WINEPREFIX="$build/wine" WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running for this prefix already
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true  # makes the prefix on first use, quietly
fail() { echo "check-windows-package: $*" >&2; exit 1; }

(cd "$scratch" && cmake -E tar xf "$zip")
unpacked=$scratch/$(basename "$zip" .zip)
for file in n27.exe libVXScaleN27.dll libvxhost.dll docs/n27.md samples/items.json; do
  [ -f "$unpacked/$file" ] || fail "$(basename "$zip") lacks $file"
done
for module in "$unpacked"/*.exe "$unpacked"/*.dll; do
  imports=$(x86_64-w64-mingw32-objdump -p "$module" | awk '/DLL Name:/ { print $3 }' | sort -u | tr '\n' ' ')
  echo "check-windows-package: $(basename "$module") imports $imports"
  if grep -qiE 'libstdc\+\+|libgcc|winpthread' <<<"$imports"; then fail "$(basename "$module") needs a runtime DLL of the toolchain"; fi
  # The version resource's texts are UTF-16.
  strings -el "$module" | grep -qx ProductVersion || fail "$(basename "$module") has no version resource"
done
[ -z "$(find "$unpacked" -iname 'lib*-[0-9].dll')" ] || fail "the zip carries a runtime DLL of the toolchain"
"$(dirname "$0")/check-dll-exports.sh" x86_64-w64-mingw32-objdump "$unpacked/libVXScaleN27.dll"

plugins=$scratch/plugin-only elsewhere=$scratch/elsewhere
mkdir -p "$plugins" "$elsewhere"
cp "$unpacked/libVXScaleN27.dll" "$unpacked/libvxhost.dll" "$plugins/"
plugin="Z:$plugins/libVXScaleN27.dll"
cd "$elsewhere"
wine "$unpacked/n27.exe" --plugin "$plugin" --version | tr -d '\r' | tee version.txt
grep -qx "plug-in $plugin" version.txt || fail "n27.exe does not name the plug-in given"
wine "$unpacked/n27.exe" --plugin "$plugin" commands | tr -d '\r' >commands.json || fail "n27.exe could not drive the plug-in"
[ -s commands.json ] || fail "the plug-in listed no table commands"
wine "$unpacked/n27.exe" --plugin "$plugin" --quiet demo --samples "Z:$unpacked/samples" >demo.json || fail "the demo failed"
echo "check-windows-package: the plug-in from $plugins ran the demo in n27.exe: $(head -c 120 demo.json)"
