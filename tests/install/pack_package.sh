# Sourced by the package tests: fail, and pack_package, which packs the build
# tree with cpack into $work/pack and sets deb (the one package file) and
# version (its Version field). Needs build_dir and work set.

fail() { echo "FAIL: $*" >&2; exit 1; }

pack_package() {
  echo "== cpack" >&2
  cpack --config "$build_dir/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
  local debs=("$work"/pack/mirol_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one mirol_*.deb, found: ${debs[*]}"
  deb=${debs[0]}
  version=$(dpkg-deb -f "$deb" Version)
}
