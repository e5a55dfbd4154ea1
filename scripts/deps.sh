# Installs the Debian packages a step needs, only those missing.
# Sourced by the other scripts: `need_packages pkg...`.

have_package() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "error: need root (or sudo) to run: $*" >&2; return 1
  fi
}

apt_updated=0
need_packages() {
  local missing=()
  for p in "$@"; do
    have_package "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # wine32 and its friends live in the i386 architecture, the aarch64
  # build's libraries in arm64.
  local arch
  for arch in i386 arm64; do
    if printf '%s\n' "${missing[@]}" | grep -q ":$arch\$" &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "== adding the $arch architecture" >&2
      as_root dpkg --add-architecture "$arch"
      apt_updated=0
    fi
  done
  if [ "$apt_updated" -eq 0 ]; then
    echo "== apt-get update" >&2
    as_root apt-get update -qq
    apt_updated=1
  fi
  echo "== installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What the native build and its tests need.
NATIVE_PACKAGES=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev)
# The command-line renderer reads and writes pictures; its tests decode PNG with zlib.
NATIVE_PACKAGES+=(libpng-dev libjpeg62-turbo-dev zlib1g-dev)
# Its options are read with CLI11 (header only), EXIF orientation with libexif.
NATIVE_PACKAGES+=(libcli11-dev libexif-dev)
# `mirol join` decodes, scales, resamples and encodes with FFmpeg's libraries;
# its tests make clips and read them back with the ffmpeg and ffprobe tools.
NATIVE_PACKAGES+=(libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg)

# What the 32-bit Windows module and its tests under wine need: the mingw-w64
# cross compiler, wine with its 32-bit half, and the locales the tests run in.
WIN32_PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 locales)

# Generates a UTF-8 locale (e.g. zh_TW.UTF-8) when `locale -a` lacks it.
need_locale() {
  local name=$1 language=${1%%.*}
  locale -a 2>/dev/null | grep -qixE "${language}\.utf-?8" && return 0
  need_packages locales
  echo "== generating the $name locale" >&2
  if grep -qE "^# *$name UTF-8" /etc/locale.gen 2>/dev/null; then
    as_root sed -i -E "s/^# *($name UTF-8)/\1/" /etc/locale.gen
  elif ! grep -qE "^$name UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >&2
}

# The aarch64 build: Debian's cross compiler, qemu to run what it builds, and
# the arm64 libraries beside the host's (multiarch), the C and C++ runtime
# the programs run with under qemu included. The frei0r header and CLI11 are
# headers for every architecture, named with the native packages.
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64
  libgtest-dev:arm64 libbenchmark-dev:arm64 libpng-dev:arm64 libjpeg62-turbo-dev:arm64 zlib1g-dev:arm64
  libexif-dev:arm64)
# FFmpeg's libraries, for the tool's video joining; Debian 12's arm64
# packages install beside the amd64 ones.
ARM64_PACKAGES+=(libavformat-dev:arm64 libavcodec-dev:arm64 libavutil-dev:arm64 libswscale-dev:arm64
  libswresample-dev:arm64 libavfilter-dev:arm64)

# The frei0r transition: its header, and melt with libpng for its tests.
FREI0R_PACKAGES=(frei0r-plugins-dev melt libpng-dev)
# The Debian package: cpack works out its dependencies with dpkg-shlibdeps.
PACKAGE_PACKAGES=(dpkg-dev)
# The Kdenlive project test renders with Kdenlive's own kdenlive_render.
KDENLIVE_PACKAGES=(kdenlive)

# The libFuzzer targets: clang, and its fuzzer and sanitizer runtimes (only
# recommended by clang's packages, so named here).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
