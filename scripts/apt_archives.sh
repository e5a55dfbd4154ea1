#!/usr/bin/env bash
# Prints "URI SUITE", one a line, for every enabled deb entry with the main
# component in an apt configuration folder's sources: sources.list and
# sources.list.d/*.list in the one-line format, sources.list.d/*.sources in
# the deb822 format (the one-line files first). Options in brackets, comments,
# deb-src entries and stanzas with "Enabled: no" are left out.
#
#   scripts/apt_archives.sh [FOLDER]    # default /etc/apt
set -euo pipefail
dir=${1:-/etc/apt}

for f in "$dir/sources.list" "$dir"/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
    awk '$1 == "deb" { for (i = 4; i <= NF; i++) if ($i == "main") { print $2, $3; break } }'
done
for f in "$dir"/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '
    function flush(   u, s, nu, ns, i, j, deb, main, enabled) {
      deb = (" " tolower(f["types"]) " ") ~ / deb /
      main = (" " f["components"] " ") ~ / main /
      enabled = tolower(f["enabled"]); gsub(/[ \t]/, "", enabled)
      if (deb && main && enabled != "no") {
        nu = split(f["uris"], u); ns = split(f["suites"], s)
        for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
      }
      delete f; key = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (key != "") f[key] = f[key] " " $0; next }
    {
      key = tolower(substr($0, 1, index($0, ":") - 1))
      f[key] = substr($0, index($0, ":") + 1)
    }
    END { flush() }' "$f"
done
