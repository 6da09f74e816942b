#!/usr/bin/env bash
# Soak: many fast games under varied options, looking for crashes, losses on time and
# illegal moves rather than strength. Not part of CI (about 45 minutes on 5 idle cores).
#   tools/soak.sh [log folder]
# Settings (environment): GAMES (games per configuration, default 126, so the 8
# configurations play 1008 games), CORES (a CPU list such as 9-13: everything, the build
# too, runs pinned there), CONCURRENCY (games at once for every configuration; by default
# each configuration plays as many games at once as its thread count leaves room for on
# the usable cores, one core kept for the runner), MATCH (the match runner, default
# ../shared/tools/match.mjs), SYZYGY (tablebase folder, default ../shared/syzygy), ONLY
# (run only the configurations whose names contain this text), TIMEMARGIN (milliseconds an
# engine may overrun its clock, default 50), OVERHEAD ("Move Overhead" of every Corvane
# engine, default the engine's own).
# Opponent: toga2 (apt-get install -y toga2); Chess960 is played between two Corvane
# settings because toga2 does not play it. The engine is copied first, so rebuilding during
# a soak does not change the games. The summary ends with a table per configuration, with
# the load average seen while it played: losses on time mean little on a loaded machine.
set -uo pipefail
# Asked for help: the lines above, before anything is built or run.
case "${1:-}" in
  -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
if [ -n "${CORES:-}" ] && [ -z "${SOAK_PINNED:-}" ]; then
  command -v taskset >/dev/null || { echo "CORES needs taskset (util-linux)" >&2; exit 1; }
  SOAK_PINNED=1 exec taskset -c "$CORES" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
logs=${1:-$root/build/soak-$(date -u +%Y%m%d-%H%M%S)}
games=${GAMES:-126}
# nproc counts only the cores this process may run on.
cores=$(nproc)
match=${MATCH:-$root/../shared/tools/match.mjs}
syzygy=${SYZYGY:-$root/../shared/syzygy}
openings=$(dirname "$match")/openings
toga=/usr/games/toga2

if [ ! -x "$toga" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq toga2 >&2 || exit 1
  else
    echo "toga2 is missing. Run: sudo apt-get install -y toga2" >&2
    exit 1
  fi
fi
command -v node >/dev/null || { echo "node (18 or later) is needed for $match" >&2; exit 1; }

mkdir -p "$logs"
BUILD_TYPE=Release "$root/tools/build.sh" build || exit 1
cp "$root/build/release-native/corvane" "$logs/corvane"
engine="$logs/corvane"

# name | time control | variant | first engine options | second engine ("toga2" or options)
configs=(
  "t1-h16|1+0.01|standard|Threads=1 Hash=16|toga2"
  "t2-h64-multipv3|1+0.01|standard|Threads=2 Hash=64 MultiPV=3|toga2"
  "t3-h1-syzygy|1+0.01|standard|Threads=3 Hash=1 SyzygyPath=$syzygy|toga2"
  "t4-h256-ponder-syzygy|2+0.02|standard|Threads=4 Hash=256 Ponder=true SyzygyPath=$syzygy|toga2"
  "t1-h128-multipv2-ponder|2+0.02|standard|Threads=1 Hash=128 MultiPV=2 Ponder=true|toga2"
  "t2-h8-syzygy-probe|2+0.02|standard|Threads=2 Hash=8 SyzygyPath=$syzygy SyzygyProbeDepth=4|toga2"
  "960-t2-h32-vs-t1-h4|1+0.01|fischerandom|Threads=2 Hash=32 SyzygyPath=$syzygy|Threads=1 Hash=4 MultiPV=2"
  "960-t4-h64-vs-t1-h256|2+0.02|fischerandom|Threads=4 Hash=64 Ponder=true|Threads=1 Hash=256 SyzygyPath=$syzygy"
)

options_args() {
  local word
  for word in $1; do printf 'option.%s\n' "$word"; done
}

# The runner never sends "go ponder", so only one engine of a game thinks at a time.
threads_of() {
  local word n=1
  for word in $1; do [[ $word == Threads=* ]] && n=${word#Threads=}; done
  echo "$n"
}

games_at_once() {
  if [ -n "${CONCURRENCY:-}" ]; then echo "$CONCURRENCY"; return; fi
  local a b n
  a=$(threads_of "$1")
  b=1
  [ "$2" != toga2 ] && b=$(threads_of "$2")
  n=$(((cores - 1) / (a > b ? a : b)))
  echo $((n < 1 ? 1 : n))
}

# One-minute load average every 5 s while a configuration plays.
sample_load() {
  while :; do
    cut -d' ' -f1 /proc/loadavg
    sleep 5
  done
}

# Corvane's own faults; the opponent's are counted under "faults" only.
count() { grep '^Finished game' "$1" | grep -c -E "corvane(-b)? $2"; }

table_row() {
  local name=$1 log=$logs/$1.log wld load
  wld=$(grep '^Score of' "$log" | tail -1 | awk '{print $(NF-6) "-" $(NF-4) "-" $(NF-2)}')
  load=$(awk '{s += $1; if ($1 > m) m = $1} END {if (NR) printf "%.1f (max %.1f)", s / NR, m}' \
    "$logs/$name.load")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" \
    "$(grep -c '^Finished game' "$log")" "$(count "$log" disconnects)" \
    "$(count "$log" 'makes an illegal move')" "$(count "$log" 'loses on time')" \
    "$(grep -c '^Finished game.*toga2 loses on time' "$log")" "${wld:--}" "${load:--}"
}

start=$(date +%s)
ran=()
for config in "${configs[@]}"; do
  IFS='|' read -r name tc variant first second <<<"$config"
  [ -n "${ONLY:-}" ] && [[ $name != *"$ONLY"* ]] && continue
  ran+=("$name")
  concurrency=$(games_at_once "$first" "$second")
  mapfile -t firstArgs < <(options_args "$first")
  overhead=()
  [ -n "${OVERHEAD:-}" ] && overhead=("option.Move Overhead=$OVERHEAD")
  firstArgs+=("${overhead[@]}")
  if [ "$second" = toga2 ]; then
    secondArgs=(cmd="$toga" name=toga2 option.Hash=16)
    book=$openings/eco-balanced.epd
  else
    mapfile -t secondArgs < <(options_args "$second")
    secondArgs=(cmd="$engine" name=corvane-b "${secondArgs[@]}" "${overhead[@]}")
    book=$openings/chess960.epd
  fi
  [ "$variant" = fischerandom ] && book=$openings/chess960.epd
  echo "== $name: $tc $variant, $games games, $concurrency at once ($first | $second)" |
    tee -a "$logs/summary.txt"
  sample_load >"$logs/$name.load" &
  sampler=$!
  node "$match" -engine cmd="$engine" name=corvane "${firstArgs[@]}" \
    -engine "${secondArgs[@]}" -each tc="$tc" -games "$games" -concurrency "$concurrency" \
    -variant "$variant" -openings file="$book" order=random -seed "$RANDOM" \
    -timemargin "${TIMEMARGIN:-50}" -ratinginterval 1000 -pgnout "$logs/$name.pgn" >"$logs/$name.log" 2>&1
  kill "$sampler"
  wait "$sampler" 2>/dev/null
  { grep '^Score of' "$logs/$name.log" | tail -1
    grep -E '^(Faults:|  game )' "$logs/$name.log"; } | tee -a "$logs/summary.txt"
done

# Totals over every configuration that ran.
logsOnly=$(ls "$logs"/*.log 2>/dev/null)
total=0
[ -n "$logsOnly" ] && total=$(cat $logsOnly | grep -c '^Finished game')
countAll() { [ -n "$logsOnly" ] && cat $logsOnly | grep '^Finished game' | grep -c -E "corvane(-b)? $1"; }
{
  echo "== totals after $(( ($(date +%s) - start) / 60 )) min on $cores cores"
  echo "games: $total"
  echo "faults: $( [ -n "$logsOnly" ] && cat $logsOnly | grep -E '^Faults:' | awk '{s += $2} END {print s + 0}')"
  echo "crashes (disconnects): $(countAll 'disconnects')"
  echo "losses on time: $(countAll 'loses on time')"
  echo "illegal moves: $(countAll 'makes an illegal move')"
  echo
  echo "| configuration | games | crashes | illegal moves | losses on time | opponent's losses on time | W-L-D | load average |"
  echo "|---|---|---|---|---|---|---|---|"
  for name in "${ran[@]}"; do table_row "$name"; done
} | tee -a "$logs/summary.txt"
