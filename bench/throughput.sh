#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end speed of `velvane run` beside FFmpeg's own command line doing
# the same work without a filter, and against the filter's own rate.
#
# Usage: bench/throughput.sh [--build DIR] [--out DIR] [--runs N]
# Writes DIR/throughput.md (default out/throughput) and prints the same table.
#
# The inputs are made here from media/walkers.mkv, scaled and looped, then
# encoded with libx264 (preset medium, CRF 18, 4:2:0, tagged with the usual
# matrix of their size): 720×576 600 frames, 1920×1080 120 frames,
# 3840×2160 30 frames. Every figure is the median wall time of --runs runs
# (default 3) of the whole command, one run at a time, FFmpeg's runs between
# velvane's; the filter runs at its default settings and thread count.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=out/throughput
runs=3
while (( $# )); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "throughput.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
velvane=$build/host/velvane
for f in "$velvane" "$build/Denoising.vdf" "$build/Tessfold.vdf"; do
  [[ -f $f ]] || { echo "throughput.sh: $f missing: build first (ninja -C $build)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "throughput.sh: ffmpeg not found (./scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/velvane-throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_clip() {  # NAME WIDTH HEIGHT FRAMES MATRIX
  local loops=$(( ($4 + 59) / 60 - 1 ))
  ffmpeg -nostdin -v error -y -stream_loop $loops -i media/walkers.mkv -an \
    -vf "scale=$2:$3:flags=bicubic,setsar=1" -frames:v "$4" -r 25 \
    -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
    -colorspace "$5" -color_primaries "$5" -color_trc "$5" "$work/$1.mp4"
}
echo "making the inputs" >&2
make_clip sd 720 576 600 smpte170m
make_clip hd 1920 1080 120 bt709
make_clip uhd 3840 2160 30 bt709

default='Config(100, 0, 0, 0, "Velvane.txt", 0, 0, 0, 0, "Velvane.mvd", 0, 100)'
halfpel='Config(100, 1, 0, 0, "Velvane.txt", 0, 0, 0, 0, "Velvane.mvd", 0, 100)'

now() { date +%s.%N; }

# One run of `velvane run`: "SECONDS<TAB>TIMING" (TIMING: its --timing lines).
velvane_once() {  # MODULE CONFIG IN OUT
  rm -f "$work/$4"
  local t0 t1 timing
  t0=$(now)
  timing=$("$velvane" run --quiet --timing -y --module "$build/$1.vdf" --config "$2" \
    -i "$work/$3" -o "$work/$4" 2>&1 | grep 'decode+convert' | paste -sd'|' || true)
  t1=$(now)
  rm -f "$work/$4"
  printf '%s\t%s\n' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" "$timing"
}

# One run of FFmpeg without a filter: decode, convert to RGB, encode FFV1 as
# velvane's .mkv writer does (level 3, GOP 1, slice CRCs, 16 slices, all
# threads, bgr0).
ffmpeg_once() {  # IN
  local t0 t1
  t0=$(now)
  ffmpeg -nostdin -v error -y -i "$work/$1" -map 0:v:0 -pix_fmt bgr0 \
    -c:v ffv1 -level 3 -g 1 -slicecrc 1 -slices 16 -threads 0 "$work/ff.mkv"
  t1=$(now)
  rm -f "$work/ff.mkv"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# The median line of LINES (sorted by their first field) and the range.
median_of() {  # FILE -> "LINE<TAB>MIN–MAX"
  local sorted
  sorted=$(sort -g -k1,1 "$1")
  printf '%s\t%s–%s\n' "$(sed -n "$(( ($(wc -l <"$1") + 1) / 2 ))p" <<<"$sorted")" \
    "$(head -1 <<<"$sorted" | cut -f1)" "$(tail -1 <<<"$sorted" | cut -f1)"
}

frames_of() { case $1 in sd.mp4) echo 600 ;; hd.mp4) echo 120 ;; uhd.mp4) echo 30 ;; esac; }
size_of() { case $1 in sd.mp4) echo 720×576 ;; hd.mp4) echo 1920×1080 ;; uhd.mp4) echo 3840×2160 ;; esac; }

rows=$work/rows
: >"$rows"
# One table row. With FF set, each velvane run is followed by FFmpeg's run on
# the same input, so both see the same load.
row() {  # LABEL MODULE CONFIG IN OUT FF
  local label=$1 in=$4 n i
  n=$(frames_of "$in")
  echo "$label ($(size_of "$in"), $n frames → $5)" >&2
  : >"$work/v" && : >"$work/f"
  for (( i = 0; i < runs; i++ )); do
    velvane_once "$2" "$3" "$in" "$5" >>"$work/v"
    [[ ${6:-} == ff ]] && ffmpeg_once "$in" >>"$work/f"
  done
  local s timing spread
  IFS=$'\t' read -r s timing spread <<<"$(median_of "$work/v")"
  # --timing's second line: every stage's busy time on its own thread.
  local dec fil enc share threads busy=${timing#*|} bound
  dec=$(sed -n 's/.*busy: decode+convert \([0-9.-]*\) s.*/\1/p' <<<"$busy")
  fil=$(sed -n 's/.*, filter \([0-9.]*\) s.*/\1/p' <<<"$busy")
  enc=$(sed -n 's/.*convert+encode \([0-9.-]*\) s.*/\1/p' <<<"$busy")
  bound=$(sed -n 's/.*bound by \(.*\)$/\1/p' <<<"$busy")
  share=$(sed -n 's/.*host share \([0-9.]*%\).*/\1/p' <<<"$timing")
  threads=$(sed -n 's/.*filter threads \([0-9]*\).*/\1/p' <<<"$timing")
  local ffcell="—" ratio="—"
  if [[ ${6:-} == ff ]]; then
    local ff ffspread
    IFS=$'\t' read -r ff ffspread <<<"$(median_of "$work/f")"
    ffcell=$(awk -v t="$ff" -v n="$n" -v r="$ffspread" 'BEGIN { printf "%.2f s (%s), %.*f fps", t, r, (n / t < 20), n / t }')
    ratio=$(awk -v a="$ff" -v b="$s" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s / %s / %s s, host %s | %s |\n' \
    "$label" "$(size_of "$in")" \
    "$(awk -v t="$s" -v n="$n" -v r="$spread" 'BEGIN { printf "%.2f s (%s), %.*f fps", t, r, (n / t < 20), n / t }')" \
    "$ffcell" "$ratio" \
    "$(awk -v f="$fil" -v n="$n" 'BEGIN { if (f > 0) printf "%.*f", (n / f < 20), n / f; else print "—" }')" \
    "$(awk -v t="$s" -v f="$fil" -v n="$n" 'BEGIN { if (f > 0) printf "%.0f%%", 100 * (n / t) / (n / f); else print "—" }')" \
    "$dec" "$fil" "$enc" "$share" "${bound:-—} (threads $threads)" >>"$rows"
}

uptime | sed 's/^/load before: /' >&2
load_before=$(uptime | sed 's/.*load average: //')
row "Denoising → .mkv" Denoising "$default" sd.mp4 out.mkv ff
row "Denoising → .mkv" Denoising "$default" hd.mp4 out.mkv ff
row "Denoising → .y4m" Denoising "$default" sd.mp4 out.y4m
row "Denoising → .rgb" Denoising "$default" sd.mp4 out.rgb
row "Denoising → .y4m" Denoising "$default" hd.mp4 out.y4m
row "Denoising → .rgb" Denoising "$default" hd.mp4 out.rgb
row "Tessfold half-pixel → .mkv" Tessfold "$halfpel" hd.mp4 out.mkv ff
row "Denoising → .mkv" Denoising "$default" uhd.mp4 out.mkv ff
row "Tessfold → .mkv" Tessfold "$default" uhd.mp4 out.mkv ff
row "Tessfold half-pixel → .mkv" Tessfold "$halfpel" uhd.mp4 out.mkv ff
load_after=$(uptime | sed 's/.*load average: //')
uptime | sed 's/^/load after: /' >&2

{
  echo "Median of $runs runs (fastest–slowest in brackets), wall time of the whole command, one run at a time,"
  echo "each velvane run followed by FFmpeg's on the same input;"
  echo "load average before $load_before, after $load_after ($(nproc) hardware threads)."
  echo "FFmpeg $(ffmpeg -version | awk 'NR == 1 { print $3 }'), no filter: \`ffmpeg -i IN -pix_fmt bgr0 -c:v ffv1 -level 3 -g 1 -slicecrc 1 -slices 16 -threads 0 OUT.mkv\`;"
  echo "ratio: FFmpeg's time over velvane's (1.0 or more: velvane as fast). Filter alone: frames"
  echo "over the filter's time in \`--timing\`; end to end as a share of it. The last column is"
  echo "\`--timing\`'s busy time of each stage on its own thread (decoding and conversion, the"
  echo "filter's run calls, conversion and encoding with its encoders' waits), the main thread's"
  echo "share of time outside the filter, and the stage that bounds the run (the busiest)."
  echo
  echo "| run | size | velvane end to end | FFmpeg, no filter | ratio | filter alone fps | end to end / filter alone | busy: decode+convert / filter / convert+encode | bound by |"
  echo "|---|---|---|---|---|---|---|---|---|"
  cat "$rows"
} | tee "$out/throughput.md"
