#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Joins the segments of segment.sbatch, once all of them are done:
#   sbatch --dependency=afterok:... join.sbatch OUT DIR EXT N IN [velvane join options]
# A segment file that is missing is left out, so that velvane join names it.
#SBATCH --job-name=velvane-join
set -euo pipefail
if [ $# -lt 5 ]; then
    echo "usage: sbatch join.sbatch OUT DIR EXT N IN [velvane join options]" >&2
    exit 2
fi
out=$1 dir=$2 ext=$3 count=$4 in=$5
shift 5
segments=()
for ((k = 1; k <= count; ++k)); do
    [ -e "$dir/seg$k.$ext" ] && segments+=("$dir/seg$k.$ext")
done
exec "${VELVANE:-velvane}" join --quiet -o "$out" "${segments[@]}" --audio-from "$in" "$@"
