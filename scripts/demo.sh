#!/usr/bin/env bash
# The main job: installs what is missing, builds the command-line renderer and
# renders the built-in pictures (a test card peeling off a gridded gradient)
# into demo/ as numbered frames, one contact sheet and a short video
# (demo/peel.mp4). Extra arguments go to `mirol demo`, for example
# --corner bottom-right or --reverse; those two also shape the video.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need_packages "${NATIVE_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
echo "== building mirol" >&2
# The tool alone: no tests or benchmarks, so none of their packages.
cmake --preset native -DMIROL_TESTS=OFF -DMIROL_BENCHMARKS=OFF >/dev/null
cmake --build --preset native -j "$jobs" --target mirol_tool >/dev/null
echo "== rendering the demo" >&2
# The folder is the demo's own, so a second run replaces the first.
build/native/tools/mirol demo -o demo --force "$@"
echo "== joining the two pictures into a video" >&2
# Two seconds of each picture with a one-second peel between them, in a
# video any player plays (H.264, yuv420p).
peel=()
while [ $# -gt 0 ]; do
  case "$1" in
    --corner) peel+=("$1" "${2:-}"); shift ;;
    --corner=*|--reverse) peel+=("$1") ;;
  esac
  shift
done
build/native/tools/mirol join demo/first.png demo/second.png -o demo/peel.mp4 --still 2 --force --quiet "${peel[@]}"
echo "Look at demo/sheet.png first: twelve frames of the peel side by side."
echo "Then play demo/peel.mp4: the same peel as a video."
