#!/usr/bin/env bash
# Submits a whole training run to Slurm: the data-generation array, the merge after it, the
# validation set beside it and the training after both.
#   tools/cluster/submit.sh --out /shared/run --openings /shared/openings.epd [settings]
#       [-- <sbatch options for every job, e.g. --partition=cpu --time=12:00:00>]
# Settings (each also from the environment variable in brackets; defaults suit one node):
#   --positions N        training positions in all shards (CORVANE_POSITIONS, 1000000)
#   --validation N       validation positions (CORVANE_VALIDATION_POSITIONS, 50000)
#   --nodes N            search nodes per move (CORVANE_NODES, 5000)
#   --seed N             seed of the run (CORVANE_SEED, 1)
#   --shards N           tasks of the array (CORVANE_SHARDS, 4)
#   --cpus-per-task N    CPUs, and so workers, per shard (CORVANE_CPUS_PER_TASK, this
#                        machine's cores / shards)
#   --max-running N      shards running at once, all when 0 (CORVANE_MAX_RUNNING, 0)
#   --epochs N           training epochs (CORVANE_EPOCHS, 10)
#   --train-cpus N       CPUs of the training job (CORVANE_TRAIN_CPUS, this machine's cores)
#   --bin DIR            folder of corvane_datagen and corvane_trainer (CORVANE_BIN,
#                        build/release-native/tools of this checkout)
# The folder must be visible from every node. Job logs go to <out>/logs. Prints the job ids,
# one line each: datagen, merge, validation, train.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=$(nproc 2>/dev/null || echo 1)

out=${CORVANE_OUT:-} openings=${CORVANE_OPENINGS:-}
positions=${CORVANE_POSITIONS:-1000000} validation=${CORVANE_VALIDATION_POSITIONS:-50000}
nodes=${CORVANE_NODES:-5000} seed=${CORVANE_SEED:-1} shards=${CORVANE_SHARDS:-4}
cpus=${CORVANE_CPUS_PER_TASK:-} maxRunning=${CORVANE_MAX_RUNNING:-0}
epochs=${CORVANE_EPOCHS:-10} trainCpus=${CORVANE_TRAIN_CPUS:-$cores}
bin=${CORVANE_BIN:-$here/../../build/release-native/tools}
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    -h|--help) usage ;;
  esac
  [ $# -ge 2 ] || usage
  case $1 in
    --out) out=$2 ;;
    --openings) openings=$2 ;;
    --positions) positions=$2 ;;
    --validation) validation=$2 ;;
    --nodes) nodes=$2 ;;
    --seed) seed=$2 ;;
    --shards) shards=$2 ;;
    --cpus-per-task) cpus=$2 ;;
    --max-running) maxRunning=$2 ;;
    --epochs) epochs=$2 ;;
    --train-cpus) trainCpus=$2 ;;
    --bin) bin=$2 ;;
    *) echo "submit.sh: unknown setting $1" >&2; usage ;;
  esac
  shift 2
done
[ -n "$out" ] && [ -n "$openings" ] || usage
for n in "$positions" "$validation" "$nodes" "$seed" "$shards" "$maxRunning" "$epochs" \
         "$trainCpus" ${cpus:+"$cpus"}; do
  case $n in '' | *[!0-9]*) echo "submit.sh: $n is not a count" >&2; exit 2 ;; esac
done
[ "$shards" -ge 1 ] || { echo "submit.sh: --shards must be at least 1" >&2; exit 2; }
cpus=${cpus:-$((cores / shards))}
[ "$cpus" -ge 1 ] || cpus=1
for tool in corvane_datagen corvane_trainer; do
  [ -x "$bin/$tool" ] || { echo "submit.sh: no $bin/$tool (build with tools/build.sh build)" >&2; exit 1; }
done

# The jobs may run where the submit folder is unknown: every path goes in absolute.
mkdir -p "$out/logs"
out=$(cd "$out" && pwd)
bin=$(cd "$bin" && pwd)
openings=$(cd "$(dirname "$openings")" && pwd)/$(basename "$openings")
[ -r "$openings" ] || { echo "submit.sh: cannot read $openings" >&2; exit 1; }
array="0-$((shards - 1))"
[ "$maxRunning" -gt 0 ] && array+="%$maxRunning"

submit() { sbatch --parsable "$@" | cut -d';' -f1; }
datagenJob=$(submit --array="$array" --cpus-per-task="$cpus" --output="$out/logs/datagen-%A_%a.out" \
  "$@" "$here/datagen.sbatch" --out "$out" --openings "$openings" --positions "$positions" \
  --nodes "$nodes" --seed "$seed" --shards "$shards" --bin "$bin")
mergeJob=$(submit --dependency=afterok:"$datagenJob" --output="$out/logs/merge-%j.out" "$@" \
  "$here/merge.sbatch" --out "$out" --shards "$shards" --bin "$bin")
validationJob=$(submit --cpus-per-task="$cpus" --output="$out/logs/validation-%j.out" "$@" \
  "$here/validation.sbatch" --out "$out" --openings "$openings" --positions "$validation" \
  --nodes "$nodes" --seed "$seed" --bin "$bin")
trainJob=$(submit --dependency=afterok:"$mergeJob":"$validationJob" --cpus-per-task="$trainCpus" \
  --output="$out/logs/train-%j.out" "$@" "$here/train.sbatch" --out "$out" --epochs "$epochs" \
  --bin "$bin")
echo "$datagenJob"
echo "$mergeJob"
echo "$validationJob"
echo "$trainJob"
