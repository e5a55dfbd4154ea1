#!/usr/bin/env bash
# Times `mirol join` against ffmpeg's own crossfade on the same job, in the
# same run: two 1920x1080 25 fps clips from the same "camera" (H.264 High
# from x264, a keyframe every 2 s, AAC at 48 kHz stereo), a 1-second
# transition (ffmpeg: xfade=transition=diagtr with acrossfade), x264 at the
# same CRF and preset for both, AAC sound. mirol runs as it does by default
# (copying the stretches outside the transition) and with --reencode
# (every frame decoded and encoded, as ffmpeg does). Prints each time, the
# ratios to ffmpeg's, and what mirol copied.
#   bench/join_bench.sh [SECONDS...]   clip lengths (default: 10 300)
#   ROUNDS=N                           rounds for each length (default 3 for
#                                      clips up to a minute, 1 beyond); the
#                                      best time of each counts
#   MIROL=path/to/mirol                (default build/native/tools/mirol)
set -euo pipefail
cd "$(dirname "$0")/.."
mirol=${MIROL:-build/native/tools/mirol}
[ -x "$mirol" ] || { echo "error: build first (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 300)
crf=18 preset=medium
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
frames() { ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

for length in "${lengths[@]}"; do
  rounds=${ROUNDS:-$([ "$length" -le 60 ] && echo 3 || echo 1)}
  offset=$((length - 1))
  echo "== making two 1920x1080 25 fps ${length} s clips" >&2
  for clip in a:testsrc2:440 b:testsrc:1000; do
    IFS=: read -r name source tone <<<"$clip"
    ffmpeg -v error -nostdin -y -f lavfi -i "$source=size=1920x1080:rate=25:duration=$length" \
      -f lavfi -i "sine=frequency=$tone:duration=$length:sample_rate=48000" -c:v libx264 -preset veryfast -crf 20 \
      -g 50 -pix_fmt yuv420p -c:a aac -ac 2 "$work/$name.mp4"
  done
  copy_times=() full_times=() ffmpeg_times=()
  for ((r = 1; r <= rounds; r++)); do
    echo "== ${length} s clips: round $r of $rounds" >&2
    copy_times+=("$(seconds "$mirol" join "$work/a.mp4" "$work/b.mp4" -o "$work/mirol.mp4" --duration 1 \
      --corner top-right --crf $crf --preset $preset --force --quiet)")
    full_times+=("$(seconds "$mirol" join "$work/a.mp4" "$work/b.mp4" -o "$work/full.mp4" --duration 1 \
      --corner top-right --crf $crf --preset $preset --force --quiet --reencode)")
    ffmpeg_times+=("$(seconds ffmpeg -v error -nostdin -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
      "[0:v][1:v]xfade=transition=diagtr:duration=1:offset=$offset,format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]" \
      -map "[v]" -map "[a]" -c:v libx264 -crf $crf -preset $preset -c:a aac "$work/ffmpeg.mp4")")
  done
  c=$(best "${copy_times[@]}") m=$(best "${full_times[@]}") f=$(best "${ffmpeg_times[@]}")
  summary=$("$mirol" join "$work/a.mp4" "$work/b.mp4" -o "$work/mirol.mp4" --duration 1 --corner top-right \
    --crf $crf --preset $preset --force 2>&1 | grep -o 'copied .*' || true)
  echo "-- two ${length} s clips, best of $rounds:"
  printf 'mirol join:              %7.2f s (%s frames; %s)\n' "$c" "$(frames "$work/mirol.mp4")" "$summary"
  printf 'mirol join --reencode:   %7.2f s (%s frames)\n' "$m" "$(frames "$work/full.mp4")"
  printf 'ffmpeg xfade+acrossfade: %7.2f s (%s frames)\n' "$f" "$(frames "$work/ffmpeg.mp4")"
  awk -v c="$c" -v m="$m" -v f="$f" 'BEGIN {
    printf "ratio mirol / ffmpeg:             %6.3f\n", c / f
    printf "ratio mirol --reencode / ffmpeg:  %6.3f\n", m / f }'
done
