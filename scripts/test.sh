#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./scripts/test.sh            everything: the 32-bit Windows module under wine,
#                                the native build, the aarch64 build under qemu,
#                                the sanitizer build, the fuzzers
#   ./scripts/test.sh --native   only the native products and their tests
#                                (no wine, mingw-w64 or clang needed), without
#                                the tests that change the machine's packages
#                                (MIROL_SYSTEM_TESTS)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

native_only=0
case "${1:-}" in
  "") ;;
  --native) native_only=1 ;;
  *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
if [ "$native_only" -eq 1 ]; then
  need_packages "${NATIVE_PACKAGES[@]}" "${NATIVE_TEST_PACKAGES[@]}"
  echo "== native build" >&2
  cmake --preset native -DMIROL_TESTS=ON -DMIROL_BENCHMARKS=ON -DMIROL_SYSTEM_TESTS=OFF >/dev/null
  cmake --build --preset native -j "$jobs"
  echo "== native tests" >&2
  ctest --preset native -j "$jobs"
  echo "== native tests passed" >&2
  exit 0
fi

need_packages "${NATIVE_PACKAGES[@]}" "${NATIVE_TEST_PACKAGES[@]}" "${SYSTEM_TEST_PACKAGES[@]}" \
  "${WIN32_PACKAGES[@]}" "${ARM64_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
need_locale zh_TW.UTF-8

echo "== win32 build (MIROL.ZKE and its Windows test host)" >&2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== native build" >&2
# With the tests that install the Debian package and drive Kdenlive.
cmake --preset native -DMIROL_TESTS=ON -DMIROL_BENCHMARKS=ON -DMIROL_SYSTEM_TESTS=ON >/dev/null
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
# The README's quick start on a brand-new Debian 12 system. Developers may
# leave it out with MIROL_SKIP_FRESH_SYSTEM=1; CI always runs it.
if [ "${MIROL_SKIP_FRESH_SYSTEM:-0}" = 1 ] && [ "${CI:-}" != true ]; then
  echo "== fresh-system test skipped (MIROL_SKIP_FRESH_SYSTEM=1)" >&2
else
  echo "== the demo on a fresh Debian 12 system" >&2
  ./scripts/fresh_system_test.sh
fi
echo "== all tests passed" >&2
