#!/usr/bin/env bash
# Times the native MLT transition mirol_peel in melt against Kdenlive's
# Dissolve (MLT's luma transition without a map), in the same run, with the
# frei0r transition beside them: a 150-frame mix of two 1920x1080 25 fps
# inputs, the whole output inside the transition. Inputs as users have them:
# two H.264 yuv420p clips, and two PNG pictures. Consumers: avformat writing
# raw video to /dev/null (so that the transition's share shows), and an mp4
# with libx264 at preset fast. Prints each time (the best of the rounds) and
# its ratio to the Dissolve's.
#   bench/melt_peel_bench.sh [build folder] [rounds]   (default build/native, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
rounds=${2:-3}
module=$build/mlt/libmltmirol.so
frei0r_dir=$build/frei0r
[ -f "$module" ] && [ -f "$frei0r_dir/mirol_peel.so" ] ||
  { echo "error: build first: $module and $frei0r_dir/mirol_peel.so" >&2; exit 1; }
command -v melt >/dev/null || { echo "error: melt is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# MLT reads one module folder and one data folder: both made of links to
# MLT's own, with the build's module and its metadata beside them.
mkdir -p "$work/modules" "$work/data/mirol"
ln -s "$(pkg-config --variable=moduledir mlt-framework-7)"/* "$work/modules/"
ln -s "$(realpath "$module")" "$work/modules/"
ln -s "$(pkg-config --variable=mltdatadir mlt-framework-7)"/* "$work/data/"
ln -s "$(realpath mlt/transition_mirol_peel.yml)" "$work/data/mirol/"
export MLT_REPOSITORY=$work/modules MLT_DATA=$work/data
export FREI0R_PATH=$(realpath "$frei0r_dir")

echo "== making two 1920x1080 25 fps 6 s clips and two pictures" >&2
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=6 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/a.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "mandelbrot=size=1920x1080:rate=25,trim=duration=6" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/b.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 "$work/a.png"
ffmpeg -v error -nostdin -y -f lavfi -i "mandelbrot=size=1920x1080" -frames:v 1 "$work/b.png"

mixers=("luma" "mirol_peel style=exact" "mirol_peel style=smooth"
        "frei0r.mirol_peel style=exact" "frei0r.mirol_peel style=smooth")
names=("Dissolve (luma)" "mirol_peel exact" "mirol_peel smooth"
       "frei0r.mirol_peel exact" "frei0r.mirol_peel smooth")

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || { echo "error: $*" >&2; exit 1; }
  t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

echo "nproc $(nproc)"
for input in mp4 png; do
  for consumer in raw x264; do
    case $consumer in
      raw) out=(-consumer avformat:/dev/null f=rawvideo vcodec=rawvideo an=1 real_time=-1) ;;
      x264) out=(-consumer "avformat:$work/out.mp4" vcodec=libx264 preset=fast an=1 real_time=-1) ;;
    esac
    declare -A times=()
    for ((r = 1; r <= rounds; r++)); do
      echo "== $input, $consumer: round $r of $rounds" >&2
      for i in "${!mixers[@]}"; do
        # The mixers' own words, split on purpose.
        # shellcheck disable=SC2206
        mixer=(${mixers[$i]})
        [ "${mixer[0]}" = frei0r.mirol_peel ] && mixer+=("progress=0=0;-1=1")
        times[$i]+=" $(seconds melt -quiet -profile atsc_1080p_25 "$work/a.$input" out=149 \
          "$work/b.$input" out=149 -mix 150 -mixer "${mixer[@]}" "${out[@]}")"
      done
    done
    echo "-- $input inputs, $consumer output, 150 frames at 1920x1080 (best of $rounds)"
    # shellcheck disable=SC2086
    dissolve=$(best ${times[0]})
    for i in "${!mixers[@]}"; do
      # shellcheck disable=SC2086
      t=$(best ${times[$i]})
      awk -v n="${names[$i]}" -v t="$t" -v d="$dissolve" 'BEGIN { printf "%-26s %6.2f s  %5.2f x Dissolve\n", n, t, t / d }'
    done
    unset times
  done
done
