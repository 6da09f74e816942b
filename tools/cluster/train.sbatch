#!/usr/bin/env bash
# Trains a network on a run's data, after the merge and the validation set:
#   sbatch --dependency=afterok:<merge job>:<validation job> --cpus-per-task=16 \
#       tools/cluster/train.sbatch --out /shared/run [--epochs 10] [--bin <folder of
#       corvane_trainer>] [-- <more corvane_trainer train options>]
# Reads <out>/train.bin and <out>/validation.bin and writes <out>/run: the checkpoint after
# every epoch, loss.csv and at the end network.nnue. A re-queued job resumes from the last
# checkpoint. Settings may also come from CORVANE_OUT, CORVANE_EPOCHS, CORVANE_BIN.
#SBATCH --job-name=corvane-train
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail

out=${CORVANE_OUT:-} epochs=${CORVANE_EPOCHS:-10}
bin=${CORVANE_BIN:-${SLURM_SUBMIT_DIR:-.}/build/release-native/tools}
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --out) out=$2 ;;
    --epochs) epochs=$2 ;;
    --bin) bin=$2 ;;
    *) echo "train.sbatch: unknown setting $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$out" ] || { echo "train.sbatch: needs --out" >&2; exit 2; }
trainer=$bin/corvane_trainer
[ -x "$trainer" ] || trainer=corvane_trainer

mkdir -p "$out/run"
"$trainer" train "$out/train.bin" "$out/validation.bin" "$out/run" --epochs "$epochs" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" "$@"
