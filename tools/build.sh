#!/usr/bin/env bash
# Builds Corvane, installing missing build tools first when that is possible.
#   tools/build.sh run   [engine args]  build the engine and start it
#   tools/build.sh test                 build everything and run every test
# Settings (environment): BUILD_TYPE (Release|Debug|Sanitize|Tsan|Fuzz; Fuzz builds with
# clang++ and adds the libFuzzer targets that tools/fuzz.sh runs), ARCH (native|x86-64|
# sse41-popcnt|avx2), BUILD_DIR, WERROR=1 to treat warnings as errors, NETWORK_URL (the
# download address the missing-network report names), VERSION (release version in the
# engine's identification; without it the build date is the version), BUILD_TARGETS to
# build only those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-run}
[ $# -gt 0 ] && shift

usage() {
  cat <<'EOF'
usage: tools/build.sh run [engine args]   build the engine and start it
       tools/build.sh test [ctest args]   build everything and run every test
       tools/build.sh build               build everything
Settings (environment): BUILD_TYPE (Release|Debug|Sanitize|Tsan|Fuzz), ARCH (native|
x86-64|sse41-popcnt|avx2), BUILD_DIR, WERROR=1, NETWORK_URL, VERSION, BUILD_TARGETS
(see README.md).
EOF
}
# Asked for help or given an unknown mode: answer before building anything.
case "$mode" in
  run|test|build) ;;
  -h|--help|help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

build_type=${BUILD_TYPE:-Release}
need=()
if [ "$build_type" = Fuzz ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  # libFuzzer and the sanitizer runtimes come in a package of their own.
  [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ||
    [ -e "$(clang++ -print-file-name=lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ||
    need+=(libclang-rt-dev)
fi
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
if [ "$mode" = test ] && [ ! -e /usr/src/googletest/CMakeLists.txt ] &&
   [ ! -e /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] &&
   [ ! -e /usr/lib/cmake/GTest/GTestConfig.cmake ]; then
  need+=(libgtest-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing ${need[*]}" >&2
    apt-get update -qq >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >&2
  else
    echo "Missing build tools. Run: sudo apt-get install -y ${need[*]}" >&2
    exit 1
  fi
fi

arch=${ARCH:-native}
build_dir=${BUILD_DIR:-$root/build/$(echo "$build_type-$arch" | tr 'A-Z' 'a-z')}
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${WERROR:-0}" = 1 ] && werror=ON
tests=OFF
[ "$mode" = test ] && tests=ON
fuzz=()
[ "$build_type" = Fuzz ] && fuzz=(-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON)

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DCORVANE_ARCH="$arch" \
      -DCORVANE_WERROR="$werror" -DCORVANE_TESTS="$tests" -DCORVANE_VERSION="${VERSION:-}" \
      "${fuzz[@]}" \
      ${NETWORK_URL:+"-DCORVANE_NETWORK_URL=$NETWORK_URL"} >&2
# BUILD_TARGETS (space separated) builds only those, e.g. the tests of a sanitizer run.
cmake --build "$build_dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS} >&2

case "$mode" in
  run) exec "$build_dir/corvane" "$@" ;;
  test)
    cd "$build_dir"
    exec ctest --output-on-failure -j "$jobs" "$@" ;;
  build) ;;
esac
