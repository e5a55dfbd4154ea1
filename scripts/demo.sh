#!/usr/bin/env bash
# The main job: installs what is missing, builds the command-line renderer and
# renders the built-in pictures (a test card peeling off a gridded gradient)
# into demo/ as numbered frames and one contact sheet. Extra arguments go to
# `mirol demo`, for example --corner bottom-right or --reverse.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need_packages "${NATIVE_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
echo "== building mirol" >&2
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target mirol_tool >/dev/null
echo "== rendering the demo" >&2
# The folder is the demo's own, so a second run replaces the first.
build/native/tools/mirol demo -o demo --force "$@"
echo "Look at demo/sheet.png first: twelve frames of the peel side by side."
