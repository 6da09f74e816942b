#!/usr/bin/env bash
# Generates the validation set of a run, <out>/validation.bin, in one job:
#   sbatch --cpus-per-task=16 tools/cluster/validation.sbatch --out /shared/run \
#       --openings /shared/openings.epd [--positions 1000000] [--nodes 5000] [--seed 1] \
#       [--bin <folder of corvane_datagen>] [-- <more corvane_datagen options>]
# Its games come from a seed no shard of the training run uses. Resumes like a shard.
# Settings may also come from CORVANE_OUT, CORVANE_OPENINGS, CORVANE_VALIDATION_POSITIONS,
# CORVANE_NODES, CORVANE_SEED, CORVANE_BIN.
#SBATCH --job-name=corvane-validation
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail

out=${CORVANE_OUT:-} openings=${CORVANE_OPENINGS:-}
positions=${CORVANE_VALIDATION_POSITIONS:-50000} nodes=${CORVANE_NODES:-5000}
seed=${CORVANE_SEED:-1} bin=${CORVANE_BIN:-${SLURM_SUBMIT_DIR:-.}/build/release-native/tools}
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --out) out=$2 ;;
    --openings) openings=$2 ;;
    --positions) positions=$2 ;;
    --nodes) nodes=$2 ;;
    --seed) seed=$2 ;;
    --bin) bin=$2 ;;
    *) echo "validation.sbatch: unknown setting $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$out" ] || [ -z "$openings" ]; then
  echo "validation.sbatch: needs --out and --openings" >&2
  exit 2
fi
datagen=$bin/corvane_datagen
[ -x "$datagen" ] || datagen=corvane_datagen

mkdir -p "$out"
# The shards mix their index into the seed, so the plain next seed is the validation set's own.
"$datagen" --openings "$openings" --out "$out/validation" --positions "$positions" \
  --seed "$((seed + 1))" --nodes "$nodes" --workers "${SLURM_CPUS_PER_TASK:-1}" "$@"
have=0
for part in "$out/validation"/part-*.bin; do
  [ -e "$part" ] && have=$((have + ($(stat -c %s "$part") - 8) / 32))
done
if [ "$have" -lt "$positions" ]; then
  echo "the validation set holds $have of its $positions positions; submit again to go on" >&2
  exit 1
fi
"$datagen" merge "$out/validation.bin.part" "$out/validation"/part-*.bin
mv "$out/validation.bin.part" "$out/validation.bin"
