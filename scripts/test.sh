#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need_packages "${NATIVE_PACKAGES[@]}"
need_packages "${FREI0R_PACKAGES[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
echo "== native build" >&2
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== native tests" >&2
ctest --preset native -j "$jobs"
echo "== all tests passed" >&2
