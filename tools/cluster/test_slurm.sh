#!/usr/bin/env bash
# Runs a small training run through the cluster scripts on a real Slurm: a one-node cluster
# of this machine (its cores and memory) with munged, slurmctld and slurmd started here,
# with their state, spool, sockets and logs in a temporary folder, and stopped at the end.
#   tools/cluster/test_slurm.sh [build folder, default build/release-native]
# Installs slurm-wlm and munge with apt-get when root. Where Slurm cannot run (not root, no
# packages, daemons refused), it says why and skips with status 0. CORVANE_SLURM_TEST_KEEP=1
# keeps the folder; CORVANE_SLURM_TEST_TIMEOUT bounds the whole test (420 s).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build/release-native}}
build=$(cd "$build" && pwd)
started=$(date +%s)
# Run inside a job of another cluster, its variables would leak into this one's jobs.
unset "${!SLURM_@}"
limit=${CORVANE_SLURM_TEST_TIMEOUT:-420}

skip() {
  echo "" >&2
  echo "*** SKIPPED: Slurm test: $* ***" >&2
  echo "" >&2
  exit 0
}
fail() {
  echo "Slurm test FAILED: $*" >&2
  exit 1
}

for tool in corvane tools/corvane_datagen tools/corvane_trainer; do
  [ -x "$build/$tool" ] || fail "no $build/$tool; build first (tools/build.sh build)"
done
[ "$(id -u)" = 0 ] || skip "slurmd must run as root to start jobs; run this as root"
if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null ||
   ! command -v sbatch >/dev/null || ! command -v munged >/dev/null; then
  command -v apt-get >/dev/null || skip "no slurm-wlm and munge, and no apt-get to install them"
  echo "Installing slurm-wlm munge" >&2
  # The packages' own services stay off: this test starts its daemons itself.
  policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy"
  fi
  installed=1
  { apt-get update -qq -o DPkg::Lock::Timeout=600 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
      --no-install-recommends slurm-wlm munge
  } >&2 || installed=
  [ -z "$policy" ] || rm -f "$policy"
  [ -n "$installed" ] || skip "apt-get could not install slurm-wlm and munge"
fi

tmp=$(mktemp -d /tmp/corvane-slurm.XXXXXX)
pids=()
stop_daemons() {
  local status=$?
  set +e
  # The jobs first, then only the daemons started here, by their own process ids.
  if [ -n "${SLURM_CONF:-}" ] && [ -e "$SLURM_CONF" ]; then
    scancel --quiet --full $(squeue -h -o %A 2>/dev/null) 2>/dev/null || true
    for _ in $(seq 30); do squeue -h -o %i 2>/dev/null | grep -q . || break; sleep 0.5; done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  done
  # A job step still running when its slurmd went away would live on: its processes carry
  # this cluster's SLURM_CONF in their environment, and nothing else on the machine does.
  local left
  left=$(own_job_processes)
  if [ -n "$left" ]; then
    kill $left 2>/dev/null || true
    sleep 2
    left=$(own_job_processes)
    [ -z "$left" ] || kill -9 $left 2>/dev/null || true
  fi
  if [ "$status" != 0 ]; then
    for log in "$tmp"/log/* "$tmp"/run/logs/*; do
      [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
    done
  fi
  if [ -n "${CORVANE_SLURM_TEST_KEEP:-}" ]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
  exit "$status"
}
own_job_processes() {
  local environ pid comm
  for environ in $(grep -lszxF "SLURM_CONF=$tmp/slurm.conf" /proc/[0-9]*/environ); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    [ "$comm" = slurmstepd ] || grep -qsz '^SLURM_JOB_ID=' "$environ" && echo "$pid"
  done
}
trap stop_daemons EXIT
trap 'exit 130' INT TERM

mkdir -p "$tmp"/{munge,state,spool,log,pid}
chmod 700 "$tmp/munge"

# A port nothing listens on, so that another cluster on this machine stays untouched.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# Munge: its own key, socket and log.
key=$tmp/munge/munge.key
dd if=/dev/urandom of="$key" bs=1 count=1024 status=none
chmod 400 "$key"
munged --foreground --force --key-file="$key" --socket="$tmp/munge/socket" \
  --pid-file="$tmp/pid/munged.pid" --log-file="$tmp/log/munged.log" \
  --seed-file="$tmp/munge/seed" >>"$tmp/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/munge/socket" ] && break; sleep 0.1; done
[ -S "$tmp/munge/socket" ] || skip "munged did not start: $(tail -n 3 "$tmp"/log/munged.* 2>/dev/null)"

host=$(hostname -s)
cpus=$(nproc)
memory=$(($(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 1024))
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=corvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/munge/socket,cred_expire=10
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/pid/slurmctld.pid
SlurmdPidFile=$tmp/pid/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=2
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=600
KillWait=10
SlurmctldTimeout=60
SlurmdTimeout=60
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >>"$tmp/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >>"$tmp/log/slurmd.out" 2>&1 &
pids+=($!)
ready=
for _ in $(seq 60); do
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null ||
      skip "a Slurm daemon stopped at start-up: $(tail -n 5 "$tmp"/log/slurm*.log "$tmp"/log/slurm*.out 2>/dev/null)"
  done
  if sinfo -h -N -o '%T' 2>/dev/null | grep -qx 'idle'; then ready=1; break; fi
  sleep 1
done
[ -n "$ready" ] || skip "the node did not come up: $(sinfo -N 2>&1 | tail -n 2)"
echo "Slurm cluster up: node $host, $cpus CPUs, $memory MB, after $(($(date +%s) - started)) s" >&2

# The run: 4 shards of 2,000 positions at 500 nodes, the merge, a validation set and one epoch.
openings=$tmp/openings.epd
cat >"$openings" <<'EPD'
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -
rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -
rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -
rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq -
rnbqkb1r/pppppppp/5n2/8/2P5/8/PP1PPPPP/RNBQKBNR w KQkq -
rnbqkbnr/pppp1ppp/4p3/8/3PP3/8/PPP2PPP/RNBQKBNR b KQkq -
EPD
# Beside it one shard of a longer run, re-queued while it plays: it must go on from its file.
requeue=$tmp/requeue
requeueJob=$(sbatch --parsable --array=0 --output="$tmp/log/requeue-%A_%a.out" \
  "$root/tools/cluster/datagen.sbatch" --out "$requeue" --openings "$openings" \
  --positions 6000 --nodes 500 --shards 1 --bin "$build/tools")
run=$tmp/run
shards=4 positions=8000 validation=1000
mapfile -t runJobs < <("$root/tools/cluster/submit.sh" --out "$run" --openings "$openings" \
  --positions "$positions" --validation "$validation" --nodes 500 --shards "$shards" \
  --cpus-per-task 1 --epochs 1 --train-cpus "$(( cpus < 4 ? cpus : 4 ))" --bin "$build/tools")
[ ${#runJobs[@]} = 4 ] || fail "submit.sh printed ${#runJobs[@]} job ids"
echo "submitted jobs ${runJobs[*]}" >&2

part=$requeue/shard-0/part-0.bin
until [ -e "$part" ] && [ "$(stat -c %s "$part")" -ge $((8 + 32 * 200)) ]; do
  [ $(($(date +%s) - started)) -lt "$limit" ] || fail "the re-queued shard did not start"
  squeue -h -j "$requeueJob" -t RUNNING,PENDING -o %i | grep -q . ||
    fail "the shard to re-queue ended before it got far: $(cat "$tmp"/log/requeue-*)"
  sleep 0.1
done
before=$(($(stat -c %s "$part") / 32 * 32))
head -c "$before" "$part" >"$tmp/before.bin"
scontrol requeue "${requeueJob}_0"
echo "re-queued job ${requeueJob}_0 at $(((before - 8) / 32)) positions" >&2

while squeue -h -o %i 2>/dev/null | grep -q .; do
  [ $(($(date +%s) - started)) -lt "$limit" ] || fail "the jobs did not finish in $limit s: $(squeue 2>&1)"
  sleep 2
done
states=$(scontrol -o show job 2>/dev/null | sed -n 's/^JobId=\([0-9]*\) .*JobName=\([^ ]*\) .*JobState=\([A-Z_]*\) .*/\2 \3/p' | sort | uniq -c)
echo "$states" >&2
[ "$(scontrol -o show job | grep -c 'JobState=COMPLETED')" = $((shards + 4)) ] ||
  fail "not every job completed"

scontrol -o show job "${requeueJob}_0" | grep -q 'Restarts=1 ' || fail "the shard was not re-queued"
cmp -s -n "$before" "$tmp/before.bin" "$part" || fail "the re-queued shard rewrote its file"
[ $((($(stat -c %s "$part") - 8) / 32)) -ge 6000 ] || fail "the re-queued shard stopped short"
grep -q "^[1-9][0-9]* positions already in $requeue/shard-0, [0-9]* to go" "$tmp/log/requeue-${requeueJob}_0.out" ||
  fail "no resumed run in the re-queued shard's log"

# Each shard its share, the merge all of them, and a network the engine loads.
count() { echo $((($(stat -c %s "$1") - 8) / 32)); }
sum=0
for ((i = 0; i < shards; ++i)); do
  have=0
  for part in "$run/shard-$i"/part-*.bin; do have=$((have + $(count "$part"))); done
  [ "$have" -ge $((positions / shards)) ] || fail "shard $i holds $have positions"
  sum=$((sum + have))
done
merged=$(count "$run/train.bin")
echo "shards $sum positions, merged $merged, validation $(count "$run/validation.bin")" >&2
[ "$merged" -le "$sum" ] && [ "$merged" -ge $((positions * 9 / 10)) ] ||
  fail "the merged file holds $merged positions of $sum"
[ "$(count "$run/validation.bin")" -ge "$validation" ] || fail "short validation set"
[ -s "$run/run/network.nnue" ] || fail "no network file"
answer=$(printf 'setoption name EvalFile value %s\nisready\ngo depth 1\nquit\n' \
  "$run/run/network.nnue" | "$build/corvane" 2>&1)
grep -qxF "info string NNUE evaluation using $run/run/network.nnue enabled" <<<"$answer" ||
  fail "the engine did not take the network: $answer"
echo "Slurm test passed in $(($(date +%s) - started)) s" >&2
