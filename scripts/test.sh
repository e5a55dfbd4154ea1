#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" "${FREI0R_PACKAGES[@]}" \
  "${FUZZ_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
need_locale zh_TW.UTF-8

jobs=$(nproc 2>/dev/null || echo 2)
echo "== win32 build (MIROL.ZKE and its Windows test host)" >&2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== native build" >&2
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== native tests" >&2
# The Windows module's tests under wine must run, not skip.
MIROL_REQUIRE_WIN32=1 ctest --preset native -j "$jobs"
echo "== aarch64 build (cross-compiled, tests under qemu-aarch64)" >&2
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
echo "== aarch64 tests" >&2
# The comparison with the native build's frames must run, not skip.
MIROL_REQUIRE_NATIVE=1 ctest --preset aarch64 -j "$jobs"
echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)" >&2
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
echo "== tests under the sanitizers" >&2
MIROL_REQUIRE_WIN32=1 ctest --preset sanitize -j "$jobs"
./scripts/fuzz.sh "${MIROL_FUZZ_SECONDS:-60}"
echo "== all tests passed" >&2
