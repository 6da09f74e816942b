#!/usr/bin/env bash
# Merges the shards of a data-generation run into <out>/train.bin, after the array:
#   sbatch --dependency=afterok:<array job> tools/cluster/merge.sbatch --out /shared/run \
#       [--shards 64] [--bin <folder of corvane_datagen>]
# Takes <out>/shard-0 ... shard-<N-1> (every shard-* folder when --shards is not given) and
# fails if one is missing. Settings may also come from CORVANE_OUT, CORVANE_SHARDS, CORVANE_BIN.
#SBATCH --job-name=corvane-merge
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail

out=${CORVANE_OUT:-} shards=${CORVANE_SHARDS:-}
bin=${CORVANE_BIN:-${SLURM_SUBMIT_DIR:-.}/build/release-native/tools}
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2 ;;
    --shards) shards=$2 ;;
    --bin) bin=$2 ;;
    *) echo "merge.sbatch: unknown setting $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$out" ] || { echo "merge.sbatch: needs --out" >&2; exit 2; }
datagen=$bin/corvane_datagen
[ -x "$datagen" ] || datagen=corvane_datagen

folders=()
if [ -n "$shards" ]; then
  for ((i = 0; i < shards; ++i)); do folders+=("$out/shard-$i"); done
else
  for f in "$out"/shard-*; do [ -d "$f" ] && folders+=("$f"); done
fi
parts=()
for f in "${folders[@]}"; do
  found=("$f"/part-*.bin)
  [ -e "${found[0]}" ] || { echo "merge.sbatch: no part files in $f" >&2; exit 1; }
  parts+=("${found[@]}")
done
[ ${#parts[@]} -gt 0 ] || { echo "merge.sbatch: no shards in $out" >&2; exit 1; }
echo "merging ${#parts[@]} part files of ${#folders[@]} shards"
# Renamed when whole, so a half-merged file is never taken for the training set.
"$datagen" merge "$out/train.bin.part" "${parts[@]}"
mv "$out/train.bin.part" "$out/train.bin"
