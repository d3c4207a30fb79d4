#!/usr/bin/env bash
# Fetches and unpacks Debian source packages with apt-get source, for the libraries the
# Windows build compiles itself. Everything stays under the build folder: a private apt
# state (its own source list made from this machine's Debian entries, its own lists and
# cache), and the unpacked sources. The machine's apt state is not touched.
#   scripts/fetch-deb-source.sh BUILD_DIR PACKAGE...
# Prints the unpacked folder of each package, one a line.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR PACKAGE..." >&2; exit 2; }
build=$(realpath -m "$1"); shift
state="$build/apt-source"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$build/sources"

# The machine's own Debian entries (one-line and deb822 forms), as source entries.
list="$state/sources.list"
: > "$list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file" >> "$list"
done
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  # Each stanza's URIs, suites and components, when its types include deb.
  awk 'BEGIN { RS=""; FS="\n" }
       { types=""; uris=""; suites=""; comps=""; signed="";
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^Types:/) types=$i; else if ($i ~ /^URIs:/) uris=$i;
           else if ($i ~ /^Suites:/) suites=$i; else if ($i ~ /^Components:/) comps=$i;
           else if ($i ~ /^Signed-By:/) signed=$i }
         if (types !~ /(^|[ :])deb( |$)/ || uris == "" || suites == "") next;
         sub(/^URIs:[ ]*/, "", uris); sub(/^Suites:[ ]*/, "", suites); sub(/^Components:[ ]*/, "", comps);
         sub(/^Signed-By:[ ]*/, "", signed);
         n = split(uris, u, " "); m = split(suites, s, " ");
         for (a = 1; a <= n; a++) for (b = 1; b <= m; b++)
           printf "deb-src%s %s %s %s\n", (signed != "" ? " [signed-by=" signed "]" : ""), u[a], s[b], comps }' "$file" >> "$list"
done
[ -s "$list" ] || { echo "fetch-deb-source: no apt entries on this machine to make source entries from" >&2; exit 3; }

apt_options=(-o "Dir::State=$state" -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
             -o "Dir::Etc::SourceList=$list" -o "Dir::Etc::SourceParts=$state/parts"
             -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1" -qq)
# The lists are kept between runs; a day-old set is fetched again.
if [ -z "$(find "$state/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
  echo "fetch-deb-source: updating the source lists in $state" >&2
  apt-get "${apt_options[@]}" update >&2
fi

for package in "$@"; do
  existing=$(find "$build/sources" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)
  if [ -z "$existing" ]; then
    echo "fetch-deb-source: fetching the source package $package" >&2
    (cd "$build/sources" && apt-get "${apt_options[@]}" source "$package" >&2)
    existing=$(find "$build/sources" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)
  fi
  [ -n "$existing" ] || { echo "fetch-deb-source: no source of $package was unpacked" >&2; exit 3; }
  echo "$existing"
done
