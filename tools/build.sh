#!/usr/bin/env bash
# Builds Corvane, installing missing build tools first when that is possible.
#   tools/build.sh run   [engine args]  build the engine and start it
#   tools/build.sh test                 build everything and run every test
#   tools/build.sh install              build the engine and install it under PREFIX
#                                       (/usr/local; DESTDIR stages it elsewhere)
#   tools/build.sh serve [port]         serve the browser build (build/wasm/www) on localhost
# Settings (environment): BUILD_TYPE (Release|Debug|Sanitize|Tsan|Fuzz; Fuzz builds with
# clang++ and adds the libFuzzer targets that tools/fuzz.sh runs), ARCH (native|x86-64|
# sse41-popcnt|avx2|avx512-vnni|armv8), BUILD_DIR, WERROR=1 to treat warnings as errors,
# NETWORK_URL (the download address the missing-network report names), VERSION (release
# version in the engine's identification; without it the date and commit,
# dev-YYYYMMDD-abc1234), TARGET (host, or
# windows for corvane.exe built with MinGW-w64 and run under Wine, or aarch64 for 64-bit ARM
# Linux run under qemu-user; a cross build's tests are the port tests; or wasm for the browser
# build in build/wasm/www, whose tests run in headless Chromium), BUILD_TARGETS to build only
# those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/install_packages.sh"
mode=${1:-run}
[ $# -gt 0 ] && shift

usage() {
  cat <<'EOF'
usage: tools/build.sh run [engine args]   build the engine and start it
       tools/build.sh test [ctest args]   build everything and run every test
       tools/build.sh build               build everything
       tools/build.sh install             build the engine, install it under PREFIX
                                          (default /usr/local), staged in DESTDIR if set
       tools/build.sh serve [port]        serve build/wasm/www on localhost (TARGET=wasm
                                          tools/build.sh build makes it)
Settings (environment): BUILD_TYPE (Release|Debug|Sanitize|Tsan|Fuzz), ARCH (native|
x86-64|sse41-popcnt|avx2|avx512-vnni|armv8), TARGET (host|windows|aarch64|wasm), BUILD_DIR,
WERROR=1, NETWORK_URL, VERSION, BUILD_TARGETS, PREFIX and DESTDIR (install)
(see docs/building.md).
EOF
}
# Asked for help or given an unknown mode: answer before building anything.
case "$mode" in
  run|test|build|install) ;;
  serve)
    command -v node >/dev/null 2>&1 || { echo "serve needs node: sudo apt-get install -y nodejs" >&2; exit 1; }
    exec node "$root/tools/web/serve.mjs" "${BUILD_DIR:-$root/build/wasm}/www" "${1:-${PORT:-8080}}" ;;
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
# The man page's and the PolyGlot settings' checks; without these tools (and root to install
# them) they are skipped.
if [ "$mode" = test ] && [ "${TARGET:-host}" = host ] && [ "$(id -u)" = 0 ]; then
  command -v python3 >/dev/null 2>&1 || need+=(python3)
  command -v lexgrog >/dev/null 2>&1 || need+=(man-db)
  command -v mandoc >/dev/null 2>&1 || need+=(mandoc)
  PATH="$PATH:/usr/games" command -v polyglot >/dev/null 2>&1 || need+=(polyglot)
fi
target=${TARGET:-host}
case "$target" in
  host) toolchain= ;;
  windows)
    toolchain=$root/cmake/toolchains/windows-x86-64.cmake
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
    if [ "$mode" != build ] && ! command -v wine >/dev/null 2>&1; then need+=(wine64 wine); fi ;;
  aarch64)
    toolchain=$root/cmake/toolchains/linux-aarch64.cmake
    command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-aarch64-linux-gnu)
    if [ "$mode" != build ] && ! command -v qemu-aarch64 >/dev/null 2>&1; then need+=(qemu-user); fi ;;
  wasm)
    command -v emcc >/dev/null 2>&1 || need+=(emscripten)
    # npm installs the page's packages, which the build bundles.
    command -v npm >/dev/null 2>&1 || need+=(npm)
    if [ "$mode" = test ]; then
      command -v chromium >/dev/null 2>&1 || [ -n "${CHROMIUM:-}" ] || need+=(chromium)
    fi ;;
  *) echo "TARGET must be host, windows, aarch64 or wasm" >&2; exit 2 ;;
esac
if [ "$target" != host ] && [ "$mode" = test ] && [ ! -e /usr/src/googletest/CMakeLists.txt ]; then
  need+=(googletest)
fi
install_packages "${need[@]}"

arch=${ARCH:-native}
[ "$target" = aarch64 ] && arch=${ARCH:-armv8}
prefix=
[ "$target" != host ] && prefix=$target-
build_dir=${BUILD_DIR:-$root/build/$(echo "$prefix$build_type-$arch" | tr 'A-Z' 'a-z')}
if [ "$target" = wasm ]; then
  build_dir=${BUILD_DIR:-$root/build/wasm}
  toolchain=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
  # Debian's emscripten optimiser needs Debian's acorn, which another node may not see.
  export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
fi
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ "${WERROR:-0}" = 1 ] && werror=ON
tests=OFF
[ "$mode" = test ] && tests=ON
fuzz=()
[ "$build_type" = Fuzz ] && fuzz=(-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON)

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DCORVANE_ARCH="$arch" \
      -DCORVANE_WERROR="$werror" -DCORVANE_TESTS="$tests" -DCORVANE_VERSION="${VERSION:-}" \
      ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
      "${fuzz[@]}" \
      ${NETWORK_URL:+"-DCORVANE_NETWORK_URL=$NETWORK_URL"} >&2
# BUILD_TARGETS (space separated) builds only those, e.g. the tests of a sanitizer run.
# Installing needs only the engine.
[ "$mode" = install ] && BUILD_TARGETS=${BUILD_TARGETS:-corvane}
cmake --build "$build_dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS} >&2
if [ "$target" = wasm ]; then
  # The page's and browser tests' packages, pinned by web/package-lock.json; then the page.
  stamp=$root/web/node_modules/.corvane-package-lock.json
  if ! cmp -s "$root/web/package-lock.json" "$stamp"; then
    (cd "$root/web" && npm ci --no-audit --no-fund >&2 && cp package-lock.json "$stamp")
  fi
  node "$root/web/build.mjs" "$build_dir/www" >&2
fi

case "$mode" in
  run)
    case "$target" in
      wasm) exec node "$root/tools/web/serve.mjs" "$build_dir/www" "${PORT:-8080}" ;;
      windows) WINEDEBUG=${WINEDEBUG:--all} exec wine "$build_dir/corvane.exe" "$@" ;;
      aarch64) exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$build_dir/corvane" "$@" ;;
      *) exec "$build_dir/corvane" "$@" ;;
    esac ;;
  test)
    if [ "$target" = wasm ]; then
      # The bench test compares the browser's node count with the native engine's.
      if [ -z "${CORVANE_NATIVE:-}" ] && [ ! -x "$root/build/release-native/corvane" ]; then
        env -u TARGET -u BUILD_DIR -u ARCH -u BUILD_TYPE BUILD_TARGETS=corvane "$0" build
      fi
      cd "$root"
      # One file at a time: the speed checks must not share the cores with another browser.
      CORVANE_WWW="$build_dir/www" exec node --test --test-concurrency=1 "$@" tests/web/
    fi
    cd "$build_dir"
    exec ctest --output-on-failure -j "$jobs" "$@" ;;
  build) ;;
  install)
    # cmake --install honours DESTDIR from the environment.
    exec cmake --install "$build_dir" --prefix "${PREFIX:-/usr/local}" ;;
esac
