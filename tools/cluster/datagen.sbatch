#!/usr/bin/env bash
# One shard of a data-generation run, as one task of a job array:
#   sbatch --array=0-63 --cpus-per-task=16 tools/cluster/datagen.sbatch --out /shared/run \
#       --openings /shared/openings.epd --positions 100000000 [--nodes 5000] [--seed 1] \
#       [--shards 64] [--bin <folder of corvane_datagen>] [-- <more corvane_datagen options>]
# Task I plays shard I of N (--shards, or the array's highest index + 1) into <out>/shard-I:
# its share of the positions, with a seed of its own, one worker per CPU of the task. A task
# that is re-queued, preempted or submitted again continues where it stopped. Settings may
# also come from the environment: CORVANE_OUT, CORVANE_OPENINGS, CORVANE_POSITIONS,
# CORVANE_NODES, CORVANE_SEED, CORVANE_SHARDS, CORVANE_BIN.
#SBATCH --job-name=corvane-datagen
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail

out=${CORVANE_OUT:-} openings=${CORVANE_OPENINGS:-} positions=${CORVANE_POSITIONS:-1000000}
nodes=${CORVANE_NODES:-5000} seed=${CORVANE_SEED:-1} shards=${CORVANE_SHARDS:-}
bin=${CORVANE_BIN:-${SLURM_SUBMIT_DIR:-.}/build/release-native/tools}
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --out) out=$2 ;;
    --openings) openings=$2 ;;
    --positions) positions=$2 ;;
    --nodes) nodes=$2 ;;
    --seed) seed=$2 ;;
    --shards) shards=$2 ;;
    --bin) bin=$2 ;;
    *) echo "datagen.sbatch: unknown setting $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$out" ] || [ -z "$openings" ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "datagen.sbatch: needs --out and --openings, and runs as a job array task" >&2
  exit 2
fi
index=$SLURM_ARRAY_TASK_ID
shards=${shards:-$((SLURM_ARRAY_TASK_MAX + 1))}
datagen=$bin/corvane_datagen
[ -x "$datagen" ] || datagen=corvane_datagen

mkdir -p "$out"
echo "shard $index/$shards of $positions positions on $(hostname), ${SLURM_CPUS_PER_TASK:-1} CPUs," \
     "restart ${SLURM_RESTART_COUNT:-0}"
"$datagen" --openings "$openings" --out "$out/shard-$index" --positions "$positions" \
  --shard "$index/$shards" --seed "$seed" --nodes "$nodes" --workers "${SLURM_CPUS_PER_TASK:-1}" "$@"

# A run stopped from outside the job ends without error; it must not pass for a whole shard.
share=$((positions / shards + (index < positions % shards)))
have=0
for part in "$out/shard-$index"/part-*.bin; do
  [ -e "$part" ] && have=$((have + ($(stat -c %s "$part") - 8) / 32))
done
if [ "$have" -lt "$share" ]; then
  echo "shard $index holds $have of its $share positions; submit the task again to go on" >&2
  exit 1
fi
