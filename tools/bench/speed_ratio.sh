#!/usr/bin/env bash
# The network's speed against the classical evaluation: `bench` with "Use NNUE" on every
# position against the same bench with it off, the two in turn, several rounds on one core.
#   tools/bench/speed_ratio.sh [rounds] [depth]
# Environment: ENGINE (default build/release-native/corvane), CORE (default 0).
# Reports the best and the median nodes per second of each mode and their ratios. On a
# shared machine other work slows the network path more than the classical one (its rows
# come from the outer caches), so the best runs are the fairer figure; stop heavy jobs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-10}
depth=${2:-13}
engine=${ENGINE:-$root/build/release-native/corvane}
core=${CORE:-0}
[ -x "$engine" ] || { echo "no engine at $engine (tools/build.sh build)" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ && $depth =~ ^[1-9][0-9]*$ ]] ||
  { echo "rounds and depth are whole numbers from 1" >&2; exit 2; }

pin=()
command -v taskset > /dev/null 2>&1 && pin=(taskset -c "$core")

nps() {
  "${pin[@]}" "$engine" bench 16 1 "$depth" default depth "$1" 2>&1 < /dev/null |
    awk '/^Nodes\/second/ {print $3}'
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((i = 1; i <= rounds; i++)); do
  # Alternate which mode goes first, so that a drift of the machine hits both alike.
  if ((i % 2)); then order=(NNUE classical); else order=(classical NNUE); fi
  for mode in "${order[@]}"; do
    n=$(nps "$mode")
    [ -n "$n" ] || { echo "the engine gave no nodes per second ($mode)" >&2; exit 1; }
    echo "$mode $n" >> "$results"
    printf 'round %d %-9s %s\n' "$i" "$mode" "$n" >&2
  done
done

summary() {
  awk -v mode="$1" '$1 == mode {print $2}' "$results" | sort -n |
    awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                           printf "%d %d\n", v[NR], m}'
}
read -r nnueBest nnueMedian < <(summary NNUE)
read -r classicalBest classicalMedian < <(summary classical)
awk -v nb="$nnueBest" -v nm="$nnueMedian" -v cb="$classicalBest" -v cm="$classicalMedian" \
    -v r="$rounds" 'BEGIN {
  printf "NNUE      best %d  median %d\n", nb, nm
  printf "classical best %d  median %d\n", cb, cm
  printf "ratio     best %.1f%%  median %.1f%%  (%d rounds)\n", 100 * nb / cb, 100 * nm / cm, r
}'
# The ratio depends on the processor (whether the network's 21 MB of rows fit its last-level
# cache, how wide its vector units are), so a figure is quoted with the machine it came from.
cpu=$(awk -F': *' '/^model name/ {print $2; exit}' /proc/cpuinfo 2> /dev/null || true)
l3=$(lscpu 2> /dev/null | awk -F': *' '/^L3 cache/ {sub(/ [(].*/, "", $2); print $2; exit}' || true)
echo "machine   ${cpu:-unknown processor}${l3:+, L3 $l3}"
