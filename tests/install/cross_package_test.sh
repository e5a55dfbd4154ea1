#!/usr/bin/env bash
# The Debian package of a cross build: cpack packs it from this build tree,
# it is named and marked for the target's architecture, its dependencies come
# from dpkg-shlibdeps, it holds the products only, all of them built for the
# target processor, and the tool unpacked from it runs under the emulator
# and renders. It is not installed: this machine is not the target.
#
# Usage: cross_package_test.sh BUILD_DIR DEB_ARCH ELF_MACHINE EMULATOR...
# (ELF_MACHINE is the ELF header's e_machine, 183 for aarch64.)
set -euo pipefail
build_dir=$1 arch=$2 machine=$3
shift 3
emulator=("$@")

work=$(mktemp -d /tmp/mirol-cross-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
. "$(dirname "$0")/pack_package.sh"
pack_package
[ "$(basename "$deb")" = "mirol_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends" >&2
for lib in libc6 libstdc++6 libpng16-16 libjpeg62-turbo; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
for f in /usr/bin/mirol /usr/lib/frei0r-1/mirol_peel.so /usr/share/kdenlive/transitions/mirol_peel.xml \
         /usr/share/doc/mirol/README.md; do
  grep -qx "$f" "$work/files" || fail "package lacks $f"
done
if grep -Ei 'test|bench|fuzz|replay' "$work/files"; then fail "package holds test programs"; fi

dpkg-deb -x "$deb" "$work/root"
elves=0
while read -r f; do
  [ "$(head -c 4 "$work/root$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  got=$(od -An -tu2 -j18 -N2 "$work/root$f" | tr -d ' ')
  [ "$got" = "$machine" ] || fail "$f is built for ELF machine $got, not $machine"
  elves=$((elves + 1))
done <"$work/files"
[ "$elves" -ge 3 ] || fail "only $elves programs and libraries in the package"

# The unpacked tool finds its library beside it, as installed.
tool=("${emulator[@]}" "$work/root/usr/bin/mirol")
got=$("${tool[@]}" --version) || fail "mirol --version"
[ "$got" = "mirol $version" ] || fail "mirol --version said '$got', expected 'mirol $version'"
mkdir "$work/out"
(cd "$work/out" && "${tool[@]}" render -o frame_%d.png --frames 3 --quiet) || fail "mirol render"
for k in 0 1 2; do [ -s "$work/out/frame_$k.png" ] || fail "mirol render wrote no frame_$k.png"; done
cmp -s "$work/out/frame_0.png" "$work/out/frame_1.png" && fail "the middle frame equals the first"
echo "PASS: $(basename "$deb") holds the $arch products, and its tool renders" >&2
