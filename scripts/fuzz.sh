#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and fuzzes the frame
# entry for the given number of seconds (default 60), from the committed seed
# corpus. Inputs that reach new code collect in build/fuzz/corpus/frame_entry
# and are reused by the next run; a finding is saved as build/fuzz/crash-*
# (or leak-*, timeout-*), its report is printed and the run fails. The full
# fuzzer log is build/fuzz/frame_entry.log.
#
#   ./scripts/fuzz.sh [seconds] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
need_packages "${NATIVE_PACKAGES[@]}" "${FREI0R_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

echo "== fuzz build (clang, libFuzzer)" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

echo "== fuzzing the frame entry for ${seconds}s" >&2
mkdir -p build/fuzz/corpus/frame_entry
log=build/fuzz/frame_entry.log
if ! build/fuzz/fuzz/fuzz_frame_entry -max_total_time="$seconds" -max_len=64 \
       -artifact_prefix=build/fuzz/ -print_final_stats=1 "$@" \
       build/fuzz/corpus/frame_entry fuzz/corpus/frame_entry >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "error: the frame entry fuzzer found a fault (log: $log)" >&2
  exit 1
fi
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" >&2 ||
  tail -n 2 "$log" >&2
