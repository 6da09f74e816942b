#!/usr/bin/env bash
# The ports, proved by running them: builds corvane.exe (MinGW-w64) and the 64-bit ARM Linux
# engine, runs their port tests under Wine and qemu-user, the protocol tests of the real
# binary through each emulator, and checks that bench gives the build machine's node count.
#   tools/ports_test.sh [windows] [aarch64]     (both when none is named)
# Settings: WERROR as for tools/build.sh; HOST_BUILD_DIR, the build machine's engine for the
# bench reference (default build/release-native, built when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(windows aarch64)

host_dir=${HOST_BUILD_DIR:-$root/build/release-native}
[ -x "$host_dir/corvane" ] || BUILD_DIR="$host_dir" "$root/tools/build.sh" build
reference=$("$host_dir/corvane" bench 2>&1 >/dev/null | sed -n 's/^Nodes searched *: *//p')
echo "bench on the build machine: $reference nodes" >&2

export WINEDEBUG=-all
status=0

# One Wine session for all the Windows runs. A start that finds none boots Wine's services,
# which inherit that engine's standard error: the test then reads it until they have shut
# down after the engine, and gets whatever they print there. The session is a command
# prompt reading a coprocess pipe (whose end the children do not inherit), its output going
# nowhere; closing the pipe ends it.
start_wine_session() {
  [ -z "${WINE_SESSION_PID:-}" ] && command -v wine >/dev/null 2>&1 || return 0
  coproc WINE_SESSION { exec wine cmd >/dev/null 2>&1; }
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true # returns once the session is up
}
end_wine_session() {
  if [ -n "${WINE_SESSION[1]:-}" ]; then eval "exec ${WINE_SESSION[1]}>&-"; fi
  unset WINE_SESSION WINE_SESSION_PID
}
for target in "${targets[@]}"; do
  case "$target" in
    windows) engine=$root/build/windows-release-native/corvane.exe ;;
    aarch64) engine=$root/build/aarch64-release-armv8/corvane ;;
    *) echo "unknown port $target: use windows or aarch64" >&2; exit 2 ;;
  esac
  # Before the port tests when Wine is there, else once tools/build.sh has installed it.
  if [ "$target" = windows ]; then start_wine_session; fi
  echo "== $target: build and port tests" >&2
  TARGET=$target BUILD_DIR=$(dirname "$engine") "$root/tools/build.sh" test
  if [ "$target" = windows ]; then start_wine_session; fi

  # The wrapper the protocol tests start as the engine. Windows ends lines with CR LF in
  # text mode; the tests compare LF lines. Wine cannot start with standard input closed
  # (its server connection takes descriptor 0), so it gets an empty input instead.
  wrapper=$(dirname "$engine")/engine-under-emulator
  if [ "$target" = windows ]; then
    cat > "$wrapper" <<WRAPPER
#!/bin/bash
set -o pipefail
{ true <&0; } 2>/dev/null || exec 0</dev/null
wine "$engine" "\$@" 2> >(sed -u 's/\r\$//' >&2) | sed -u 's/\r\$//'
status=\${PIPESTATUS[0]}
wait \$! 2>/dev/null
exit \$status
WRAPPER
  else
    cat > "$wrapper" <<WRAPPER
#!/bin/sh
exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$engine" "\$@"
WRAPPER
  fi
  chmod +x "$wrapper"

  # Windows text mode ends the input at a Ctrl-Z byte, as Windows programs do; that test
  # sends binary garbage.
  filter='*'
  [ "$target" = windows ] && filter='*-EngineProcess.SurvivesLongLinesAndBinaryGarbage'

  echo "== $target: protocol tests of the real binary" >&2
  protocol_dir=$(dirname "$engine")/protocol-tests
  cmake -S "$root/cmake/ports" -B "$protocol_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCORVANE_SOURCE_DIR="$root" -DCORVANE_ENGINE_WRAPPER="$wrapper" >&2
  cmake --build "$protocol_dir" -j "$(nproc 2>/dev/null || echo 2)" >&2
  # From /dev/null: with standard input closed, the tests' first pipe would take descriptor
  # 0 and the engine would lose it (under ctest the other suites get an input of their own).
  "$protocol_dir/corvane_protocol_tests" --gtest_filter="$filter" </dev/null || status=1

  echo "== $target: bench node count" >&2
  nodes=$("$wrapper" bench 2>&1 >/dev/null | sed -n 's/^Nodes searched *: *//p')
  if [ "$nodes" = "$reference" ]; then
    echo "bench on $target: $nodes nodes, as on the build machine" >&2
  else
    echo "bench on $target: '$nodes' nodes, the build machine gives $reference" >&2
    status=1
  fi
  if [ "$target" = windows ]; then end_wine_session; fi
done
exit $status
