#!/usr/bin/env bash
# The start-up processor check, under an emulated processor without AVX2 (qemu-user):
# the AVX2 build refuses with its one line and exit status 1 instead of dying on an
# illegal instruction, and the portable build runs there with the same node count as the
# portable and the AVX2 builds natively.
#   tools/processor_check_test.sh
# Settings (environment): CPU_MODEL (the emulated processor, default Nehalem), BENCH (the
# bench command's arguments, default "16 1 9").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/install_packages.sh"
case "${1:-}" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
model=${CPU_MODEL:-Nehalem}
read -r -a bench <<<"${BENCH:-16 1 9}"

command -v qemu-x86_64 >/dev/null 2>&1 || install_packages qemu-user

BUILD_TYPE=Release ARCH=avx2 BUILD_TARGETS=corvane "$root/tools/build.sh" build
BUILD_TYPE=Release ARCH=x86-64 BUILD_TARGETS=corvane "$root/tools/build.sh" build
avx2=$root/build/release-avx2/corvane
portable=$root/build/release-x86-64/corvane
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "processor check: $*" >&2; failed=1; }

# qemu warns about features of the model it does not emulate; only the engine's lines count.
status=0
qemu-x86_64 -cpu "$model" "$avx2" bench >"$work/out" 2>"$work/err" || status=$?
grep -v '^qemu-x86_64: warning:' "$work/err" >"$work/refusal" || true
expected="This Corvane build needs AVX2, BMI1, BMI2, which this processor lacks: use the x86-64 build instead"
[ "$status" = 1 ] || fail "the AVX2 build on $model ended with status $status, not 1"
[ ! -s "$work/out" ] || fail "the AVX2 build on $model wrote to standard output: $(head -c 200 "$work/out")"
[ "$(cat "$work/refusal")" = "$expected" ] ||
  fail "the AVX2 build on $model said '$(head -c 300 "$work/refusal")', not '$expected'"

nodes() { "$@" bench "${bench[@]}" 2>&1 | sed -n 's/^Nodes searched *: *//p'; }
emulated=$(nodes qemu-x86_64 -cpu "$model" "$portable")
native=$(nodes "$portable")
[ -n "$native" ] || fail "the portable build gave no node count"
[ "$emulated" = "$native" ] ||
  fail "the portable build on $model counted '$emulated' nodes, natively '$native'"
# A build machine without AVX2 gets the refusal here too; then there is nothing to compare.
if "$avx2" bench 1 1 1 >/dev/null 2>&1; then
  native_avx2=$(nodes "$avx2")
  [ "$native_avx2" = "$native" ] ||
    fail "the AVX2 build counted '$native_avx2' nodes, the portable one '$native'"
else
  echo "processor check: this machine lacks AVX2; the AVX2 build's count is not compared" >&2
fi
[ "$failed" = 0 ] && echo "processor check: the AVX2 build refuses $model in one line;" \
  "the portable build runs there with $native nodes for bench ${bench[*]}, as natively" >&2
exit $failed
