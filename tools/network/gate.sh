#!/usr/bin/env bash
# Matches a candidate network against the classical evaluation or another network, with the
# settings every release record uses: one thread, Hash 64, balanced openings at random, both
# colours per opening.
#   tools/network/gate.sh CANDIDATE.nnue classical|BASELINE.nnue [games] [tc] [concurrency]
# Environment: ENGINE (default build/release-native/corvane), SHARED (default ../shared),
# SEED (opening sample, default 1), PGN (games file), SPRT ("elo0=0 elo1=10" to stop early),
# EACH (more keys for both engines, e.g. "option.Move Overhead=100" on a loaded machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 2 ] || { sed -n 2,8p "$0" >&2; exit 2; }
candidate=$(realpath "$1")
baseline=$2
games=${3:-400}
tc=${4:-10+0.1}
concurrency=${5:-4}
engine=$(realpath "${ENGINE:-$root/build/release-native/corvane}")
shared=${SHARED:-$root/../shared}
[ -f "$candidate" ] || { echo "no such network: $candidate" >&2; exit 2; }
[ -x "$engine" ] || { echo "no engine at $engine (tools/build.sh build)" >&2; exit 2; }

if [ "$baseline" = classical ]; then
  other=(name=classical 'option.Use NNUE=false')
else
  [ -f "$baseline" ] || { echo "no such network: $baseline" >&2; exit 2; }
  other=(name=baseline "option.EvalFile=$(realpath "$baseline")")
fi
extra=()
[ -n "${SPRT:-}" ] && extra+=(-sprt $SPRT)
[ -n "${PGN:-}" ] && extra+=(-pgnout "$PGN")
each=()
[ -n "${EACH:-}" ] && each+=("$EACH")

exec node "$shared/tools/match.mjs" \
  -engine cmd="$engine" name=candidate "option.EvalFile=$candidate" \
  -engine cmd="$engine" "${other[@]}" \
  -each tc="$tc" option.Threads=1 option.Hash=64 "${each[@]}" \
  -games "$games" -concurrency "$concurrency" \
  -openings file="$shared/tools/openings/eco-balanced.epd" order=random \
  -seed "${SEED:-1}" -ratinginterval 20 "${extra[@]}"
