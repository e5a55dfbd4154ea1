# The Debian packages each script needs, and the helper that installs the
# missing ones. Sourced by the other scripts:
#   need_packages "${NATIVE_PACKAGES[@]}" "${NATIVE_TEST_PACKAGES[@]}"
#
# Each list names what one step needs and nothing more, one package a line
# with what needs it, so that a new dependency is one added line in the list
# of the step that needs it. scripts/fresh_system_test.sh runs the demo on a
# brand-new Debian 12 system, so a package missing from NATIVE_PACKAGES fails
# there.

# Configuring and building the native products (the native and sanitize
# presets): what the demo installs, as it builds without the tests and
# benchmarks (MIROL_TESTS and MIROL_BENCHMARKS off).
NATIVE_PACKAGES=(
  # the toolchain
  cmake
  g++
  make
  pkg-config
  # the command-line tool reads PNG and JPEG and writes PNG
  libpng-dev
  libjpeg62-turbo-dev
  # its options are read with CLI11 (header only)
  libcli11-dev
  # EXIF orientation with libexif (found with pkg-config)
  libexif-dev
  # `mirol join` decodes, scales, resamples and encodes with FFmpeg's libraries
  libavformat-dev
  libavcodec-dev
  libavutil-dev
  libswscale-dev
  libswresample-dev
  # and deinterlaces and turns pictures upright with libavfilter
  libavfilter-dev
  # the frei0r transition's header, frei0r.h
  frei0r-plugins-dev
  # the native MLT transition's headers and library (mlt-framework-7, found with pkg-config)
  libmlt-dev
  # the Python module: built with pybind11 for Debian's python3, on NumPy arrays
  pybind11-dev
  python3-dev
  python3-numpy
)

# Building and running the native tests and benchmarks, beyond what the
# products need.
NATIVE_TEST_PACKAGES=(
  # the unit tests and the frame benchmark
  libgtest-dev
  libbenchmark-dev
  # the Python module's tests, and the PyAV example they run
  python3-pytest
  python3-av
  # the tool's tests decode PNG with zlib
  zlib1g-dev
  # the frei0r transition's tests run it inside melt
  melt
  # the join tests make clips and read them back with the ffmpeg and ffprobe tools
  ffmpeg
  # the GStreamer test runs the frei0r transition through gst-plugins-bad's
  # frei0r wrapper with gst-launch-1.0, videotestsrc and videoconvert (base),
  # pngenc, multifilesink and y4menc (good)
  gstreamer1.0-tools
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad
  # the join tests play its copied H.264 through GStreamer's decodebin, whose
  # H.264 decoder is in gst-libav (avdec_h264)
  gstreamer1.0-libav
  # ... and in a <video> element of Debian's headless Chromium
  chromium
)

# The tests that change the machine or need packages installed for them
# alone (MIROL_SYSTEM_TESTS), which only the full ./scripts/test.sh runs.
SYSTEM_TEST_PACKAGES=(
  # the Debian package test: cpack works out the dependencies with dpkg-shlibdeps,
  # and finds the files to look at with file
  dpkg-dev
  file
  # the Kdenlive test drives Kdenlive's own GUI and renders what it saved with
  # kdenlive_render; Debian's kdenlive leaves out the QML shapes its mixes
  # are drawn with
  kdenlive
  qml-module-qtquick-shapes
  # ... on an X server of its own (Xvfb), with its own session bus and Qt's
  # accessibility bus (dbus-daemon, at-spi2-core) read through pyatspi from
  # Debian's python3; keys and clicks with xdotool, the root window's
  # accessibility address set with xprop, screenshots with ImageMagick's import
  xvfb
  dbus-daemon
  at-spi2-core
  python3-pyatspi
  xdotool
  x11-utils
  imagemagick
)

# The 32-bit Windows module (the win32 preset) and its tests under wine.
WIN32_PACKAGES=(
  # the cross compiler
  g++-mingw-w64-i686
  # wine with its 32-bit half, from the i386 architecture
  wine
  wine32:i386
  # the tests also run the module under the zh_TW.UTF-8 locale (need_locale)
  locales
)

# The aarch64 build (the aarch64 preset) and its tests under qemu: Debian's
# cross compiler, qemu, and the arm64 libraries beside the host's (multiarch),
# the C and C++ runtime the programs run with under qemu included. The frei0r
# header and CLI11 are headers for every architecture, named with
# NATIVE_PACKAGES.
ARM64_PACKAGES=(
  g++-aarch64-linux-gnu
  qemu-user
  libc6:arm64
  libstdc++6:arm64
  libgtest-dev:arm64
  libbenchmark-dev:arm64
  libpng-dev:arm64
  libjpeg62-turbo-dev:arm64
  zlib1g-dev:arm64
  libexif-dev:arm64
  # FFmpeg's libraries, for the tool's video joining; Debian 12's arm64
  # packages install beside the amd64 ones
  libavformat-dev:arm64
  libavcodec-dev:arm64
  libavutil-dev:arm64
  libswscale-dev:arm64
  libswresample-dev:arm64
  libavfilter-dev:arm64
)

# The libFuzzer targets (the fuzz preset), beyond NATIVE_PACKAGES: clang, and
# its fuzzer and sanitizer runtimes, only recommended by clang's packages.
FUZZ_PACKAGES=(
  clang
  libclang-rt-14-dev
)

# The fresh-system test: a minimal Debian root made from the machine's archive.
FRESH_SYSTEM_PACKAGES=(
  debootstrap
)

# Several apt runs may overlap on one machine: wait for the lock, don't fail.
APT_GET=(apt-get -o DPkg::Lock::Timeout=900)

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
    as_root "${APT_GET[@]}" update -qq
    apt_updated=1
  fi
  echo "== installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive "${APT_GET[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}" >&2
}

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
