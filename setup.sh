#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what the project needs, builds, and then
#   ./setup.sh demo    runs the demo against the embedded local service
#   ./setup.sh test    runs every test: a release build, then address+undefined and thread
#                      sanitizer builds, then the fuzzers for a bounded time
#   ./setup.sh build   only installs and builds (release)
#   ./setup.sh package builds the Debian packages tzsdk and tzsdk-dev into build/package/packages
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev file
  clang libclang-rt-14-dev
  libboost-dev libssl-dev openssl
  libspdlog-dev libfmt-dev nlohmann-json3-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libpng-dev libglx-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-nice gstreamer1.0-pulseaudio
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  curl python3
  libpulse-dev espeak-ng
  libsdl2-dev
)
# Only the tests need these: a virtual X server for the demo's window, a user's keys and
# resizing (xdotool), a dump of what the server shows (xwd, in x11-apps), and gst-inspect-1.0,
# which tells the package test the plugin file of each GStreamer element.
TEST_PACKAGES=(xvfb xdotool x11-apps gstreamer1.0-tools)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {  # packages...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

JOBS=${JOBS:-$(nproc)}

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

release() { configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; }

run_tests() {  # dir, ctest args...
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
}

cmd=${1:-test}
if [ "$cmd" = test ]; then
  install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
else
  install_packages "${PACKAGES[@]}"
fi
case "$cmd" in
  build)
    release
    ;;
  package)
    # Its own build without the tests: the packages need only the libraries and the tools.
    configure_and_build build/package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZSDK_BUILD_TESTS=OFF
    rm -rf build/package/packages  # no packages of an earlier version left beside the new ones
    (cd build/package && cpack -G DEB)
    echo "setup: packages (install with: sudo apt install ./<file>.deb ...)"
    ls -1 "$PWD"/build/package/packages/*.deb
    ;;
  demo)
    release
    shift || true
    ./build/release/tools/demo/tzsdk-demo "$@"
    ;;
  test)
    release
    run_tests build/release
    # Clang here, GCC for the other builds: both compilers see every file.
    echo "setup: address and undefined-behaviour sanitizers (clang)"
    CC=clang CXX=clang++ configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DTZSDK_SANITIZE=address,undefined \
      -DCMAKE_CXX_FLAGS=-O1 -DTZSDK_BUILD_TOOLS=ON
    # The leak checker of this clang misreads the dynamic TLS blocks of libraries loaded at run
    # time (GStreamer's plugins, and what libav's brings in) under this glibc, and now and then
    # crashes at exit ("Tracer caught signal 11" after "DTLS 16 at …"): it is told not to track them.
    ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan
    echo "setup: thread sanitizer (threaded areas)"
    configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DTZSDK_SANITIZE=thread \
      -DCMAKE_CXX_FLAGS=-O1
    # No grace sleep at exit: the library stops its own threads there (the exit tests check it).
    TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 atexit_sleep_ms=0" \
      run_tests build/tsan -L threaded
    echo "setup: fuzzers (${FUZZ_SECONDS:-60} s each)"
    CC=clang CXX=clang++ configure_and_build build/fuzz -DCMAKE_BUILD_TYPE=Debug \
      -DTZSDK_SANITIZE=address,undefined -DTZSDK_BUILD_FUZZ=ON -DTZSDK_BUILD_TESTS=OFF \
      -DTZSDK_BUILD_TOOLS=OFF
    for fuzzer in build/fuzz/fuzz/tzsdk_fuzz_*; do
      [ -x "$fuzzer" ] || continue
      name=$(basename "$fuzzer")
      mkdir -p "build/fuzz/corpus/$name"
      "$fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=5 -rss_limit_mb=2048 \
        "build/fuzz/corpus/$name" "fuzz/corpus/${name#tzsdk_fuzz_}" 2>&1 | tail -n 3
    done
    ;;
  *)
    echo "usage: $0 [demo|test|build|package]" >&2
    exit 2
    ;;
esac
