#!/usr/bin/env bash
# Builds the libFuzzer targets (BUILD_TYPE=Fuzz, clang++) and fuzzes each target for a
# fixed time, starting from its seeds in tests/fuzz/corpus and its regression cases in
# tests/fuzz/regressions (libFuzzer runs every one of them first, so a regression fails it).
#   tools/fuzz.sh [target...]        all targets when none is named
# Settings (environment): FUZZ_SECONDS per target (default 15), FUZZ_JOBS parallel
# processes per target (default 1), FUZZ_DIR working folder (default build/fuzz-work;
# the corpora grown there are kept for the next run). A crash leaves its input in
# FUZZ_DIR/<target>/ and fails the run; add it under tests/fuzz/regressions/<target>/ once
# the fault is fixed.
set -euo pipefail
# Asked for help: the lines above, before anything is built or run.
case "${1:-}" in
  -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-15}
jobs=${FUZZ_JOBS:-1}
work=${FUZZ_DIR:-$root/build/fuzz-work}
bin=$root/build/fuzz-native/tests/fuzz

BUILD_TYPE=Fuzz ARCH=native BUILD_TARGETS=corvane_fuzzers "$root/tools/build.sh" build

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$f" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

status=0
for target in "${targets[@]}"; do
  program=$bin/corvane_fuzz_$target
  mkdir -p "$work/$target/corpus"
  regressions=("$root/tests/fuzz/regressions/$target")
  [ -d "${regressions[0]}" ] || regressions=()
  log=$work/$target/fuzz.log
  fork=()
  [ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
  if (cd "$work/$target" && "$program" -max_total_time="$seconds" -timeout=60 -max_len=1024 \
        -print_final_stats=1 "${fork[@]}" corpus "$root/tests/fuzz/corpus/$target" \
        "${regressions[@]}" >"$log" 2>&1); then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
    echo "fuzz $target: regression cases pass, $runs inputs in ${seconds}s, no crash" >&2
  else
    echo "fuzz $target: FAILED, see $log" >&2
    # The first lines of the report; a failed grep or head must not end the other targets' runs.
    grep -E 'ERROR:|runtime error|SUMMARY' "$log" | head -5 >&2 || true
    status=1
  fi
done
exit $status
