#!/usr/bin/env bash
# Builds the Debian package from this build tree, installs it as a user would
# (apt-get install ./mirol_*.deb), uses the tool from PATH, the Python module
# from Debian's python3 and the frei0r and native MLT transitions from MLT's
# default folders, then removes the package and checks
# that none of its files is left. The package is removed on every way out.
#
# Usage: deb_package_test.sh BUILD_DIR
# Exit status 77 (skipped) when not root or when a mirol package is already
# installed, which this test must not replace.
set -euo pipefail
build_dir=$1

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package needs root" >&2
  exit 77
fi
if dpkg-query -W -f='${Status}' mirol 2>/dev/null | grep -q 'installed'; then
  echo "SKIP: a mirol package is already installed; this test would replace and remove it" \
    "(remove it with: apt-get purge mirol)" >&2
  exit 77
fi
for tool in cpack dpkg-shlibdeps apt-get melt; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/mirol-deb-XXXXXX)
installed=0
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"; }
cleanup() {
  if [ "$installed" -eq 1 ]; then apt_get purge mirol >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
. "$(dirname "$0")/pack_package.sh"
pack_package
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "mirol_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends" >&2
for lib in libc6 libpng16-16 libjpeg62-turbo python3 python3-numpy; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
# Only the products: the tests, benchmarks and fuzzers stay out.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
expected=$(printf '%s\n' /usr/bin/mirol /usr/lib/frei0r-1/mirol_peel.so \
  "$(pkg-config --variable=moduledir mlt-framework-7)/libmltmirol.so" \
  "$(pkg-config --variable=mltdatadir mlt-framework-7)/mirol/transition_mirol_peel.yml" \
  /usr/share/kdenlive/transitions/mirol_peel.xml /usr/share/kdenlive/transitions/mirol_peel_mlt.xml \
  /usr/share/doc/mirol/README.md /usr/share/doc/mirol/docs/tool.md \
  /usr/lib/python3/dist-packages/mirol/__init__.py)
while read -r f; do grep -qx "$f" "$work/files" || fail "package lacks $f"; done <<<"$expected"
if grep -Ei 'test|bench|fuzz|replay' "$work/files"; then fail "package holds test programs"; fi

echo "== apt-get install $(basename "$deb")" >&2
installed=1
apt_get install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }

# A user's environment: no FREI0R_PATH, no library path, a home of its own so
# that ~/.frei0r-1 plays no part.
user_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8)
mkdir -p "$work/home" "$work/out"
[ "$("${user_env[@]}" sh -c 'command -v mirol')" = /usr/bin/mirol ] || fail "mirol is not /usr/bin/mirol on PATH"
got=$("${user_env[@]}" mirol --version) || fail "mirol --version"
[ "$got" = "mirol $version" ] || fail "mirol --version said '$got', expected 'mirol $version'"
(cd "$work/out" && "${user_env[@]}" mirol render -o frame_%d.png --frames 3) ||
  fail "mirol render from PATH"
for k in 0 1 2; do [ -s "$work/out/frame_$k.png" ] || fail "mirol render wrote no frame_$k.png"; done
# A slideshow of two of those frames, as a newcomer's first join.
(cd "$work/out" && "${user_env[@]}" mirol join frame_0.png frame_2.png -o peel.mp4 --still 1 --duration 0.4 -q) ||
  fail "mirol join from PATH"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames \
  -of csv=p=0 "$work/out/peel.mp4") || fail "ffprobe cannot read the joined video"
[ "$frames" = "h264,40" ] || fail "mirol join wrote '$frames', expected h264,40 (1.6 s at 25 fps)"
cmp -s "$work/out/frame_0.png" "$work/out/frame_1.png" && fail "the middle frame equals the first"

# The Python module from Debian's python3, with no PYTHONPATH: a frame of
# the peel between black and white, neither of them.
got=$(cd "$work/out" && "${user_env[@]}" python3 -c '
import mirol, numpy as np
black, white = np.zeros((36, 64, 3), np.uint8), np.full((36, 64, 3), 255, np.uint8)
frame = mirol.peel(black, white, 0.5)
print(mirol.__file__, mirol.__version__, 0 < frame.mean() < 255)') || fail "python3 -c 'import mirol'"
[ "$got" = "/usr/lib/python3/dist-packages/mirol/__init__.py $version True" ] ||
  fail "python3 imported mirol as '$got'"

"${user_env[@]}" melt -query transitions >"$work/query" 2>&1 || fail "melt -query transitions"
grep -q 'frei0r\.mirol_peel' "$work/query" || fail "melt does not list frei0r.mirol_peel without FREI0R_PATH"
# The native transition from MLT's own folders, with its metadata: a mix of
# two colours, its middle frame neither colour.
grep -qx '  - mirol_peel' "$work/query" || fail "melt does not list mirol_peel without MLT_REPOSITORY"
"${user_env[@]}" melt -query transition=mirol_peel >"$work/meta" 2>&1 || fail "melt -query transition=mirol_peel"
grep -q '^identifier: mirol_peel$' "$work/meta" || fail "melt finds no metadata for mirol_peel"
(cd "$work/out" && "${user_env[@]}" melt -quiet color:red out=9 color:blue out=9 -mix 9 -mixer mirol_peel \
  -consumer avformat:mix%02d.png vcodec=png width=64 height=36 >/dev/null 2>&1) ||
  fail "melt with mirol_peel from MLT's folders"
for k in 01 05 11; do [ -s "$work/out/mix$k.png" ] || fail "melt with mirol_peel wrote no mix$k.png"; done
cmp -s "$work/out/mix05.png" "$work/out/mix01.png" && fail "the mix's middle frame is the first colour"
cmp -s "$work/out/mix05.png" "$work/out/mix11.png" && fail "the mix's middle frame is the second colour"

echo "== apt-get purge mirol" >&2
apt_get purge mirol >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed=0
if dpkg-query -W -f='${Status}' mirol 2>/dev/null | grep -q 'installed'; then fail "mirol still installed"; fi
while read -r f; do [ ! -e "$f" ] || fail "$f is left after removal"; done <"$work/files"
for d in /usr/share/doc/mirol /usr/share/kdenlive/transitions/mirol_peel.xml /usr/lib/python3/dist-packages/mirol; do
  [ ! -e "$d" ] || fail "$d is left after removal"
done
echo "PASS: $(basename "$deb") installs, works from PATH, python3 and MLT's folders, and removes cleanly" >&2
