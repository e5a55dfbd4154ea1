#!/usr/bin/env bash
# scripts/apt_archives.sh on an apt folder holding both source formats with
# the entries it must leave out: the fresh-system test takes its archive from
# the first line of what it prints.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt_archives.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/sources.list.d"

cat >"$dir/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://a.example/debian bookworm main contrib # the release
deb-src http://a.example/debian bookworm main
deb http://third-party.example/apt stable extra
	deb   http://a.example/debian   bookworm-updates   non-free-firmware main
LIST
printf 'deb http://b.example/debian bookworm main' >"$dir/sources.list.d/b.list"   # no final newline
cat >"$dir/sources.list.d/debian.sources" <<'SOURCES'
Types: deb deb-src
URIs: http://c.example/debian http://d.example/debian
Suites: bookworm bookworm-updates
Components: contrib
 main


# switched off
Enabled: no
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main

types: deb-src
uris: http://source-only.example/debian
suites: bookworm
components: main

types: deb
uris: http://sec.example/debian-security
suites: bookworm-security
components: main
SOURCES
cat >"$dir/sources.list.d/off.sources.disabled" <<'SOURCES'
Types: deb
URIs: http://not-read.example/debian
Suites: bookworm
Components: main
SOURCES

expected='http://a.example/debian bookworm
http://a.example/debian bookworm-updates
http://b.example/debian bookworm
http://c.example/debian bookworm
http://c.example/debian bookworm-updates
http://d.example/debian bookworm
http://d.example/debian bookworm-updates
http://sec.example/debian-security bookworm-security'
actual=$("$script" "$dir")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: archives read from the apt sources" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

# A folder without sources names no archive, and that is no error.
empty=$(mktemp -d "$dir/empty.XXXXXX")
actual=$("$script" "$empty")
[ -z "$actual" ] || { echo "FAIL: archives from an empty folder: $actual" >&2; exit 1; }
echo "PASS"
