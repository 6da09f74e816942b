#!/usr/bin/env bash
# Builds the binaries a user downloads, each with the network built in, and packs each
# with the README, the license, the man page and the changelog (those present):
#   tools/release.sh VERSION        e.g. tools/release.sh 1.0
# Writes into build/release/ (RELEASE_DIR to change):
#   corvane-VERSION-linux-x86-64.tar.gz            any 64-bit x86 processor
#   corvane-VERSION-linux-x86-64-avx2.tar.gz       AVX2 and BMI2 (Haswell, Zen and later)
#   corvane-VERSION-linux-x86-64-avx512vnni.tar.gz AVX-512 with VNNI (Ice Lake, Zen 4 and later)
#   corvane-VERSION-windows-x86-64.zip             any 64-bit x86 processor
#   corvane-VERSION-windows-x86-64-avx2.zip        AVX2 and BMI2
#   corvane-VERSION-linux-aarch64.tar.gz           64-bit ARM (ARMv8-A)
#   SHA256SUMS
# Linux binaries are linked statically, so they run on any distribution; a binary started
# on a processor without its instructions names the one to use instead. Each binary that
# this machine can run (natively, under Wine or qemu-user, when present) plays a short
# bench first. Settings (environment): RELEASE_DIR, JOBS (parallel compile jobs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/install_packages.sh"

usage() {
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
version=$1
# It becomes part of file names and of "id name": the build's own rule, checked before any build.
if ! [[ "$version" =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]]; then
  echo "VERSION must be one word of letters, digits and . _ + -, not '$version'" >&2
  exit 2
fi
network=$root/data/nn-62ef826d1a6d.nnue
[ -f "$network" ] || { echo "$network is missing: a release needs the built-in network" >&2; exit 1; }

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-aarch64-linux-gnu)
command -v python3 >/dev/null 2>&1 || need+=(python3)
install_packages "${need[@]}"

out=${RELEASE_DIR:-$root/build/release}
work=$root/build/release-work/$version
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$out" "$work"
# The files go in with the last commit's time and no owner: the archives depend on the
# files alone.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)

# The documents every archive carries: those of README, license, man page, changelog and
# PolyGlot settings present.
docs=()
for f in README.md LICENSE docs/corvane.6 CHANGELOG.md tools/corvane.ini; do
  [ -f "$root/$f" ] && docs+=("$root/$f")
done

# flavour | target | ARCH | how this machine runs it (empty: it cannot)
flavours=(
  "linux-x86-64|host|x86-64|native"
  "linux-x86-64-avx2|host|avx2|native"
  "linux-x86-64-avx512vnni|host|avx512-vnni|native"
  "windows-x86-64|windows|x86-64|wine"
  "windows-x86-64-avx2|windows|avx2|wine"
  "linux-aarch64|aarch64|armv8|qemu-aarch64"
)

archives=()
for entry in "${flavours[@]}"; do
  IFS='|' read -r flavour target arch runner <<<"$entry"
  name=corvane-$version-$flavour
  build=$work/$flavour
  case "$target" in
    host) toolchain=; strip=strip; exe=corvane; link=-static ;;
    windows) toolchain=$root/cmake/toolchains/windows-x86-64.cmake
             strip=x86_64-w64-mingw32-strip; exe=corvane.exe; link= ;;
    aarch64) toolchain=$root/cmake/toolchains/linux-aarch64.cmake
             strip=aarch64-linux-gnu-strip; exe=corvane; link=-static ;;
  esac
  echo "== $name" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_ARCH="$arch" \
        -DCORVANE_VERSION="$version" -DCORVANE_TESTS=OFF \
        ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
        ${link:+"-DCMAKE_EXE_LINKER_FLAGS=$link"} >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" --target corvane >"$build.build.log" 2>&1 ||
    { tail -30 "$build.build.log" >&2; exit 1; }
  grep -q 'built-in network: .*nn-62ef826d1a6d.nnue' "$build.configure.log" ||
    { echo "$name: the build did not take the network in" >&2; exit 1; }

  stage=$work/stage/$name
  rm -rf "$stage"
  mkdir -p "$stage"
  cp "$build/$exe" "$stage/$exe"
  "$strip" "$stage/$exe"
  cp "${docs[@]}" "$stage/"

  # A short bench where this machine can run the binary; a processor without the build's
  # instructions gets the refusal, which is the check at work, not a fault.
  case "$runner" in
    native) run=("$stage/$exe") ;;
    wine) run=(); command -v wine >/dev/null 2>&1 && run=(env WINEDEBUG=-all wine "$stage/$exe") ;;
    qemu-aarch64) run=(); command -v qemu-aarch64 >/dev/null 2>&1 && run=(qemu-aarch64 "$stage/$exe") ;;
  esac
  if [ ${#run[@]} -gt 0 ]; then
    status=0
    result=$("${run[@]}" bench 16 1 6 2>&1 </dev/null) || status=$?
    if [ $status = 0 ] && grep -q '^Nodes searched' <<<"$result"; then
      echo "$name: $(grep '^Nodes searched' <<<"$result" | tr -s ' ') for bench 16 1 6" >&2
    elif [ $status = 1 ] && grep -q 'which this processor lacks' <<<"$result"; then
      echo "$name: not run here: $(grep 'which this processor lacks' <<<"$result" | tr -d '\r')" >&2
    else
      echo "$name: the bench failed (status $status):" >&2
      echo "$result" | tail -5 >&2
      exit 1
    fi
    id=$("${run[@]}" uci 2>/dev/null </dev/null | tr -d '\r' | grep '^id name' || true)
    if [ $status = 0 ] && [ "$id" != "id name Corvane $version" ]; then
      echo "$name: says '$id', not 'id name Corvane $version'" >&2
      exit 1
    fi
  else
    echo "$name: not run here (no $runner)" >&2
  fi

  case "$target" in
    windows) archive=$name.zip
      python3 - "$work/stage" "$name" "$out/$archive" "$stamp" <<'EOF'
import os, sys, time, zipfile
base, name, path, stamp = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
when = time.gmtime(max(stamp, 315532800))[:6]
with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for f in sorted(os.listdir(os.path.join(base, name))):
        info = zipfile.ZipInfo(name + "/" + f, when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (0o755 if f.endswith(".exe") else 0o644) << 16
        with open(os.path.join(base, name, f), "rb") as src:
            z.writestr(info, src.read())
os.replace(path + ".part", path)
EOF
      ;;
    *) archive=$name.tar.gz
      tar -C "$work/stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
          -cf - "$name" | gzip -9n >"$out/$archive.part"
      mv "$out/$archive.part" "$out/$archive" ;;
  esac
  archives+=("$archive")
done

(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS.part && mv SHA256SUMS.part SHA256SUMS)
echo "== release $version in $out" >&2
(cd "$out" && for a in "${archives[@]}"; do
   printf '%-48s %9s bytes  %s\n' "$a" "$(stat -c %s "$a")" "$(sha256sum "$a" | cut -d' ' -f1)"
 done) >&2
