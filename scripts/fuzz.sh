#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and fuzzes each for
# the given number of seconds (default 60), from its committed seed corpus:
# the frame entry, the frame interface (both styles, every pixel size),
# the command-line tool's picture loading, the join's
# timeline and the join's reading of an input from memory. Inputs that
# reach new code collect in build/fuzz/corpus/NAME and are reused by the next
# run; a finding is saved as build/fuzz/NAME-crash-* (or -leak-*, -timeout-*,
# -oom-*), its report is printed and the run fails. Each target's full log is
# build/fuzz/NAME.log.
#
#   ./scripts/fuzz.sh [seconds] [libFuzzer options...]
#   MIROL_FUZZ_TARGETS="image_load" ./scripts/fuzz.sh 600   # one target only
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
need_packages "${NATIVE_PACKAGES[@]}" "${NATIVE_TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

echo "== fuzz build (clang, libFuzzer)" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

# fuzz NAME MAX_LEN RSS_MB MALLOC_MB TIMEOUT_S [options]: one target, from
# fuzz/corpus/NAME. An input that takes more memory than RSS_MB, asks for
# more than MALLOC_MB in one allocation or runs longer than TIMEOUT_S is a
# finding like a crash (saved as -oom-* or -timeout-*).
fuzz() {
  local name=$1 maxLen=$2 rss=$3 malloc=$4 timeout=$5
  shift 5
  echo "== fuzzing ${name//_/ } for ${seconds}s" >&2
  mkdir -p "build/fuzz/corpus/$name"
  local log="build/fuzz/$name.log"
  if ! "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$maxLen" \
         -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" -timeout="$timeout" \
         -artifact_prefix="build/fuzz/$name-" -print_final_stats=1 "$@" \
         "build/fuzz/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "error: the ${name//_/ } fuzzer found a fault (log: $log)" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" >&2 ||
    tail -n 2 "$log" >&2
}

for target in ${MIROL_FUZZ_TARGETS:-frame_entry frame_draw image_load timeline media_input}; do
  case $target in
    # Rectangles up to 1088 x 1088: seven frames of 3.5 MB and the reference.
    frame_entry) fuzz frame_entry 64 2048 512 20 "$@" ;;
    # Frames up to 1088 x 1088 at 4 bytes: six of 4.7 MB, drawn three times.
    frame_draw) fuzz frame_draw 64 2048 512 20 "$@" ;;
    # Pictures: room for a handful of PNG chunks or a JPEG of a hundred scans.
    # A picture of 8 KB can be at most a few hundred MB of pixels (the
    # loader refuses files far too short for their size), so more than that
    # is a bomb the loader let through.
    image_load) fuzz image_load 8192 2048 1024 10 "$@" ;;
    # The timeline: a handful of numbers; any plan is worked out at once.
    # (The process itself is FFmpeg's libraries under the sanitizers.)
    timeline) fuzz timeline 256 2048 64 2 "$@" ;;
    # Inputs of up to 16 KB in any container: eight pictures and a tenth of
    # a second of sound decoded from each. The decoders' frames are bounded
    # by the sizes a file can claim, so more than that is a file the reading
    # let grow without bound.
    media_input) fuzz media_input 16384 2048 1024 10 "$@" ;;
    *) echo "error: no fuzz target $target" >&2; exit 2 ;;
  esac
done
