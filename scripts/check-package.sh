#!/usr/bin/env bash
# Checks the Debian package `make package` made, as it is installed: unpacked into a scratch
# root (dpkg -x, so the machine is left as it was), its n27 is run from there with the
# plug-in and libvxhost it finds beside itself, its systemd unit verified, lintian run on it.
#   scripts/check-package.sh BUILD
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
build=$(realpath "$1")
shopt -s nullglob
debs=("$build"/packages/n27_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check-package: expected one n27 .deb in $build/packages, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
fail() { echo "check-package: $*" >&2; exit 1; }

# n27 as installed: it names the installed plug-in, loads libvxhost from the package (no
# library of the build), and runs the demo on the installed samples from another folder.
n27=$root/usr/bin/n27
private=$(dirname "$(find "$root/usr/lib" -name libVXScaleN27.so -print -quit)")  # usr/lib/<multiarch>/n27
version=$(env -u LD_LIBRARY_PATH "$n27" --version)
echo "$version"
plugin=$(sed -n 's/^plug-in //p' <<<"$version")
[ "$(realpath -m "$plugin")" = "$private/libVXScaleN27.so" ] || fail "n27 would load $plugin, not the installed plug-in"
vxhost=$(env -u LD_LIBRARY_PATH ldd "$n27" | awk '$1 == "libvxhost.so" { print $3 }')
[ "$(realpath -m "$vxhost")" = "$private/libvxhost.so" ] || fail "n27 finds libvxhost at $vxhost, not the installed one"
(cd "$scratch" && env -u LD_LIBRARY_PATH "$n27" --quiet demo --samples "$root/usr/share/n27/samples" >demo.json) ||
  fail "the installed n27 demo failed"
echo "check-package: the installed n27 ran the demo: $(head -c 200 "$scratch/demo.json")"

# What the package gives beside the program: a manual page per subcommand and a completion
# that bash reads.
for sub in $(env -u LD_LIBRARY_PATH "$n27" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }'); do
  [ -f "$root/usr/share/man/man1/n27-$sub.1.gz" ] || fail "no manual page for n27 $sub"
done
bash -n "$root/usr/share/bash-completion/completions/n27" || fail "the bash completion does not parse"

# The unit as systemd reads it, pointed at the unpacked n27 (systemd-analyze checks that the
# program is there and its manual page too), and its exposure kept where the hardening puts
# it (0 is the most locked down, 100 the least; it is about 30).
unit=$scratch/n27.service
sed "s|^ExecStart=/usr/bin/n27|ExecStart=$n27|" "$root/usr/lib/systemd/system/n27.service" >"$unit"
MANPATH=$root/usr/share/man systemd-analyze verify "$unit" || fail "systemd-analyze verify found faults in the unit"
systemd-analyze security --offline=yes --threshold=40 "$unit" | tail -1 || fail "the unit is less locked down than it was"
sh -n <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst) || fail "postinst does not parse"

# Lintian: errors fail, warnings are shown.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian found errors"
echo "check-package: $(basename "$deb") is in order"
