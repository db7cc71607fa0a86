#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# contrib/slurm on a real Slurm cluster brought up on this machine from
# nothing (scripts/slurm-cluster.sh), with the velvane and modules of a
# build: the array and its join give one pass's frames with the input's
# audio, on both nodes; a failed task cancels the join, and requeued it
# joins; a task stopped by SIGTERM, a missing segment and segments of
# another input, module or settings are refused.
# usage: scripts/slurm-test.sh [BUILD_DIR]   (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${1:-$root/build}")
[ -x "$build/host/velvane" ] || { echo "slurm-test: no $build/host/velvane; build first" >&2; exit 1; }
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
whole_start=$(now)

# One folder that every node sees, as a cluster's shared folder would be.
work=$(mktemp -d /tmp/velvane-slurm.XXXXXX)
. "$root/scripts/slurm-cluster.sh"
finish() {
    local t
    t=$(now)
    slurm_down
    echo "slurm-test: cluster down in $(took "$t") s; whole test $(took "$whole_start") s"
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM
t=$(now)
slurm_up "$work/cluster"
echo "slurm-test: cluster up in $(took "$t") s"

export PATH=$build/host:$PATH
export VELVANE_MODULE_PATH=$build:$build/tests
unset VELVANE_THREADS
sbatch_velvane=$root/contrib/slurm/velvane-sbatch
passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "slurm-test: FAILED: $what" >&2
    fi
}
has() { grep -qF -- "$2" "$1" || { echo "--- $1 holds:"; cat "$1"; return 1; } >&2; }
no_file() { [ ! -e "$1" ]; }
same() { [ "$1" = "$2" ]; }
state() { scontrol show job -o "$1" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | head -1 | cut -d= -f2; }
# Polls until the job has ended, within a generous limit; prints its state.
final_state() {
    local s end=$((SECONDS + 300))
    while :; do
        s=$(state "$1")
        case $s in
            PENDING | RUNNING | CONFIGURING | COMPLETING | REQUEUED | REQUEUE_HOLD | "") ;;
            *) echo "$s"; return 0 ;;
        esac
        ((SECONDS < end)) || { echo "TIMEOUT"; return 0; }
        sleep 0.2
    done
}
video_md5() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
audio_md5() { ffmpeg -v error -i "$1" -map 0:a -c copy -f md5 -; }

# The input: the bundled clip with audio, and one pass over it.
in=$work/in.mkv
ffmpeg -v error -i "$root/media/walkers.mkv" -f lavfi -i sine=duration=6:sample_rate=8000 \
    -c:v copy -c:a flac -shortest "$in"
velvane run --quiet --module Tessfold -i "$in" -o "$work/one.mkv"
one=$(video_md5 "$work/one.mkv")

# 1. Eight tasks and the join.
t=$(now)
# Every wait on the cluster has a generous bound, so a cluster that does not
# run the jobs fails the test instead of hanging it.
ids=$(timeout 300 "$sbatch_velvane" "$in" "$work/out.mkv" --module Tessfold --segments 8 --wait -- --timing)
read -r array join <<<"$ids"
dir=$(ls -d "$work"/out.mkv.segments-*)
echo "slurm-test: 8 segments and the join in $(took "$t") s"
check "the joined output is one pass's frames" same "$(video_md5 "$work/out.mkv")" "$one"
check "the joined output has the input's audio" same "$(audio_md5 "$work/out.mkv")" "$(audio_md5 "$in")"
check "tasks ran on n1" grep -qlF "on node n1" "$dir"/seg{1..8}.log
check "tasks ran on n2" grep -qlF "on node n2" "$dir"/seg{1..8}.log
# Each node has two CPUs of its own, and the filter takes as many threads.
check "the filter's default is the node's 2 CPUs" has "$dir/seg1.log" "filter threads 2 each"

# 2. A failed task cancels the join and leaves no output; 3. requeued, it joins.
flaky=$work/flaky-velvane
cat >"$flaky" <<FLAKY
#!/bin/bash
if [ "\${SLURM_ARRAY_TASK_ID:-}" = 2 ] && [ -e "$work/fail-2" ]; then
    echo "flaky-velvane: task 2 fails" >&2
    exit 1
fi
exec velvane "\$@"
FLAKY
chmod +x "$flaky"
touch "$work/fail-2"
set +e
VELVANE=$flaky timeout 300 "$sbatch_velvane" "$in" "$work/out2.mkv" --module Tessfold --segments 4 -c 2 --wait \
    -- --timing >"$work/ids2" 2>"$work/wait2"
rc=$?
set -e
read -r array2 join2 <"$work/ids2"
dir2=$(ls -d "$work"/out2.mkv.segments-*)
check "--wait exits 1 when a task failed" same "$rc" 1
check "--wait names the failed task" has "$work/wait2" "task ${array2}_2 (segment 2 of 4) FAILED"
check "the join is cancelled" same "$(state "$join2")" CANCELLED
check "no output is left" no_file "$work/out2.mkv"
check "-c 2 gives the filter 2 threads" has "$dir2/seg1.log" "filter threads 2 each"
rm "$work/fail-2"
check "--wait tells how to run them again" has "$work/wait2" "scontrol requeue ${array2}_2"
# The steps as --wait gives them.
while read -r line; do
    eval "$line"
done < <(sed -n 's/^  \(scontrol .*\)$/\1/p' "$work/wait2")
check "the requeued task completes" same "$(final_state "${array2}_2")" COMPLETED
check "the requeued join completes" same "$(final_state "$join2")" COMPLETED
check "then the output is one pass's frames" same "$(video_md5 "$work/out2.mkv")" "$one"

# 4. A task stopped by SIGTERM: the stand-in module holds the last segment
# at frame 40 until the signal comes, so it is stopped there.
gate=$work/gate
mkfifo "$gate"
exec 3<>"$gate"  # opened both ways, so neither side waits for the other to open it
ids=$(VELVANE_GATE_FRAME=40 VELVANE_GATE_FILE=$gate "$sbatch_velvane" "$in" "$work/out3.mkv" \
          --module velvane_gate_module --segments 2)
read -r array3 join3 <<<"$ids"
dir3=$(ls -d "$work"/out3.mkv.segments-*)
read -r -t 300 -u 3 _ || true  # the module's line: it holds the segment at frame 40
exec 3<&-
scancel --batch --signal=TERM "${array3}_2"
check "the stopped task fails" same "$(final_state "${array3}_2")" FAILED
check "the stopped task leaves a segment" has "$dir3/seg2.log" "interrupted; $dir3/seg2.mkv holds the 10 frames finished"
check "its join is cancelled" same "$(final_state "$join3")" CANCELLED
rejoin=$(sbatch --parsable --output="$dir3/rejoin.log" "$root/contrib/slurm/join.sbatch" \
             "$work/out3.mkv" "$dir3" mkv 2 "$in")

# 5. A missing segment; 6. a segment of another input, module or settings.
other=$work/mirrored.mkv
ffmpeg -v error -i "$in" -vf hflip -c:v ffv1 -c:a copy "$other"
declare -A made=(
    [missing]=""
    [input]="--module Tessfold -i $other"
    [module]="--module Denoising -i $in"
    [settings]="--module Tessfold -i $in --view source"
)
declare -A joins
for what in "${!made[@]}"; do
    d=$work/$what
    cp -r "$dir" "$d"
    rm "$d/seg3.mkv"
    if [ -n "${made[$what]}" ]; then
        # shellcheck disable=SC2086
        velvane run --quiet ${made[$what]} -o "$d/seg3.mkv" --segment 3/8
    fi
    joins[$what]=$(sbatch --parsable --output="$d/join.log" "$root/contrib/slurm/join.sbatch" \
                       "$work/out-$what.mkv" "$d" mkv 8 "$in")
done

check "join refuses the stopped segment" same "$(final_state "$rejoin")" FAILED
check "... saying it was cut short" has "$dir3/rejoin.log" "seg2.mkv holds 10 frames, fewer than the 30 its input has"
check "... and leaves no output" no_file "$work/out3.mkv"
declare -A says=(
    [missing]="segment 3 of 8 is missing"
    [input]="seg3.mkv is not from the run of $work/input/seg1.mkv: its input differs: other pictures"
    [module]="it was made with the module Denoising, not Tessfold"
    [settings]="it was made with the settings"
)
for what in missing input module settings; do
    check "a join with a segment of another $what fails" same "$(final_state "${joins[$what]}")" FAILED
    check "... saying ${says[$what]}" has "$work/$what/join.log" "${says[$what]}"
    check "... and leaves no output" no_file "$work/out-$what.mkv"
done

echo "slurm-test: $passed passed, $failed failed"
[ "$failed" = 0 ]
