#!/usr/bin/env bash
# Times `mirol join` against ffmpeg's own crossfade on the same job, in the
# same run: two 1920x1080, 25 fps, 10-second clips with sound, a 1-second
# transition (ffmpeg: xfade=transition=diagtr with acrossfade), x264 at the
# same CRF and preset, AAC sound. Prints both times and their ratio.
#   bench/join_bench.sh [rounds]     (default 3; the best time of each counts)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
mirol=build/native/tools/mirol
[ -x "$mirol" ] || { echo "error: build first (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
crf=18 preset=medium
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== making two 1920x1080 25 fps 10 s clips" >&2
ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:duration=10 -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p \
  -c:a aac "$work/a.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=size=1920x1080:rate=25:duration=10" \
  -f lavfi -i sine=frequency=1000:duration=10 -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p \
  -c:a aac "$work/b.mp4"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

mirol_times=() ffmpeg_times=()
for ((r = 1; r <= rounds; r++)); do
  echo "== round $r of $rounds" >&2
  mirol_times+=("$(seconds "$mirol" join "$work/a.mp4" "$work/b.mp4" -o "$work/mirol.mp4" --duration 1 \
    --corner top-right --crf $crf --preset $preset --force --quiet)")
  ffmpeg_times+=("$(seconds ffmpeg -v error -nostdin -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
    "[0:v][1:v]xfade=transition=diagtr:duration=1:offset=9,format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]" \
    -map "[v]" -map "[a]" -c:v libx264 -crf $crf -preset $preset -c:a aac "$work/ffmpeg.mp4")")
done
m=$(best "${mirol_times[@]}") f=$(best "${ffmpeg_times[@]}")
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
printf 'mirol join:              %5.2f s (%s frames)\n' "$m" "$(frames "$work/mirol.mp4")"
printf 'ffmpeg xfade+acrossfade: %5.2f s (%s frames)\n' "$f" "$(frames "$work/ffmpeg.mp4")"
awk -v m="$m" -v f="$f" 'BEGIN { printf "ratio mirol / ffmpeg:    %5.2f\n", m / f }'
