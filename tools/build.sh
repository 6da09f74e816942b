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
# those, PGO=1 for a host Release build with clang laid out by a profile of a training run,
# with thin link-time optimisation, in build/release-<arch>-pgo (the engine and the generator;
# the trainer comes from the default build).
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
WERROR=1, NETWORK_URL, VERSION, BUILD_TARGETS, PREFIX and DESTDIR (install), PGO=1
(host Release build of the engine and the generator with clang++, profile-guided and with
thin LTO, in build/release-<arch>-pgo; about 2.5 times the build time) (see docs/building.md).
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
pgo=${PGO:-0}
case "$pgo" in
  0) ;;
  1)
    if [ "${TARGET:-host}" != host ] || [ "$build_type" != Release ]; then
      echo "PGO=1 builds only TARGET=host with BUILD_TYPE=Release" >&2
      exit 2
    fi
    command -v clang++ >/dev/null 2>&1 || need+=(clang)
    command -v llvm-profdata >/dev/null 2>&1 || need+=(llvm)
    command -v ld.lld >/dev/null 2>&1 || need+=(lld) ;;
  *) echo "PGO must be 0 or 1" >&2; exit 2 ;;
esac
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
suffix=
[ "$pgo" = 1 ] && suffix=-pgo
build_dir=${BUILD_DIR:-$root/build/$(echo "$prefix$build_type-$arch$suffix" | tr 'A-Z' 'a-z')}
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

# PGO=1, first stage: an instrumented engine and generator in <build>/instrumented play a
# training run that covers both evaluations and the generator's own loop; their counts,
# merged, lay out the real build. The profile is named by its contents, so a new one
# recompiles everything, and it is trained again only when the instrumented programs change.
# BUILD_TARGETS=corvane trains and builds the engine alone.
pgo_profile() {
  local gen=$build_dir/instrumented prof=$build_dir/profile profdata stamp raw log major
  local programs=(corvane tools/corvane_datagen)
  [ "$(echo ${BUILD_TARGETS:-})" = corvane ] && programs=(corvane)
  major=$(clang++ -dumpversion | cut -d. -f1)
  profdata=$(command -v "llvm-profdata-$major" || command -v llvm-profdata)
  cmake -S "$root" -B "$gen" -DCMAKE_BUILD_TYPE=Release -DCORVANE_ARCH="$arch" \
        -DCORVANE_WERROR="$werror" -DCORVANE_TESTS=OFF -DCORVANE_VERSION="${VERSION:-}" \
        -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_PGO=generate \
        ${NETWORK_URL:+"-DCORVANE_NETWORK_URL=$NETWORK_URL"} >&2
  cmake --build "$gen" -j "$jobs" --target "${programs[@]##*/}" >&2
  stamp=$(cd "$gen" && cat "${programs[@]}" | sha256sum | cut -c1-16)
  if [ -e "$prof/trained-by-$stamp" ] && ls "$prof"/corvane-*.profdata >/dev/null 2>&1; then
    ls "$prof"/corvane-*.profdata | head -1
    return
  fi
  rm -rf "$prof"
  mkdir -p "$prof"
  raw=$prof/raw/%p.profraw
  log=$prof/training.log
  echo "PGO: training run (log in $log)" >&2
  (
    export LLVM_PROFILE_FILE=$raw
    datagen=
    [ ${#programs[@]} = 2 ] && datagen=$gen/tools/corvane_datagen
    "$gen/corvane" bench 16 1 11 default depth classical
    [ -z "$datagen" ] || "$datagen" --out "$prof/games-classical" --positions 400 --workers 1 --seed 1
    # Without the default network in data/ there is nothing built in to train the other path on.
    if [ -e "$root/data/nn-62ef826d1a6d.nnue" ]; then
      "$gen/corvane" bench 16 1 11 default depth NNUE
      [ -z "$datagen" ] || "$datagen" --out "$prof/games-nnue" --positions 400 --workers 1 \
        --seed 2 --network nn-62ef826d1a6d.nnue
    fi
  ) < /dev/null > "$log" 2>&1 || { tail -20 "$log" >&2; echo "PGO: the training run failed" >&2; exit 1; }
  "$profdata" merge -o "$prof/merged.profdata" "$prof"/raw/*.profraw >&2
  local name
  name=$prof/corvane-$(sha256sum < "$prof/merged.profdata" | cut -c1-12).profdata
  mv "$prof/merged.profdata" "$name"
  rm -rf "$prof/raw" "$prof/games-classical" "$prof/games-nnue"
  touch "$prof/trained-by-$stamp"
  echo "$name"
}
# Installing needs only the engine.
[ "$mode" = install ] && BUILD_TARGETS=${BUILD_TARGETS:-corvane}
# The profile serves the engine and the generator; the trainer built so ran at a third of the
# default build's speed (clang's float code and thin LTO), so it comes from the default build.
[ "$pgo" = 1 ] && [ "$mode" = build ] && BUILD_TARGETS=${BUILD_TARGETS:-corvane corvane_datagen}
pgo_flags=()
if [ "$pgo" = 1 ]; then
  profile=$(pgo_profile)
  pgo_flags=(-DCMAKE_CXX_COMPILER=clang++ -DCORVANE_PGO="$profile")
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DCORVANE_ARCH="$arch" \
      -DCORVANE_WERROR="$werror" -DCORVANE_TESTS="$tests" -DCORVANE_VERSION="${VERSION:-}" \
      ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
      "${fuzz[@]}" "${pgo_flags[@]}" \
      ${NETWORK_URL:+"-DCORVANE_NETWORK_URL=$NETWORK_URL"} >&2
# BUILD_TARGETS (space separated) builds only those, e.g. the tests of a sanitizer run.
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
