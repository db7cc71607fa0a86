#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# One segment of a velvane run, as one task of a Slurm job array:
#   sbatch --array=1-N segment.sbatch IN DIR EXT MODULE N [velvane run options]
# Task K writes DIR/segK.EXT. velvane-sbatch submits it; VELVANE names the
# binary when it is not velvane on PATH.
#SBATCH --job-name=velvane-segment
set -euo pipefail
if [ $# -lt 5 ]; then
    echo "usage: sbatch --array=1-N segment.sbatch IN DIR EXT MODULE N [velvane run options]" >&2
    exit 2
fi
in=$1 dir=$2 ext=$3 module=$4 count=$5
shift 5
k=${SLURM_ARRAY_TASK_ID:?segment.sbatch runs as a task of a job array (sbatch --array=1-N)}
echo "velvane-sbatch: segment $k of $count on node ${SLURMD_NODENAME:-unknown}" >&2
# -y: a requeued task writes over what a stopped run of it left.
exec "${VELVANE:-velvane}" run --quiet -y --module "$module" -i "$in" -o "$dir/seg$k.$ext" \
    --segment "$k/$count" "$@"
