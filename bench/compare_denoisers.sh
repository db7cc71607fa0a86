#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Both Velvane modules against FFmpeg's own denoisers on the bundled clips
# with seeded Gaussian noise: PSNR Y, PSNR RGB and SSIM against the clean
# clip (from `velvane compare --json`), and frames per second.
#
# Usage: bench/compare_denoisers.sh [--build DIR] [--out DIR] [--sigmas "3 5 8"]
#                                   [--clips "media/walkers.mkv media/tree.mkv"]
#                                   [--jobs N] [--runs N]
# Writes DIR/compare.md (default out/compare) and prints the same table.
#
# Every filter sees exactly the noisy RGB frames and hands back RGB frames:
# FFmpeg's filters run on planar RGB (gbrp, a lossless repacking of the
# noisy bgr0 frames), and the script checks that `null` through the same
# chain gives back the noisy frames exactly. The search for each FFmpeg
# filter's best setting runs on --jobs processes at once; the speed runs
# come after it, one at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=out/compare
sigmas="3 5 8"
clips="media/walkers.mkv media/tree.mkv"
jobs=4
runs=3
while (( $# )); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --sigmas) sigmas="$2"; shift 2 ;;
    --clips) clips="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "compare_denoisers.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

velvane=$build/host/velvane
for f in "$velvane" "$build/Denoising.vdf" "$build/Tessfold.vdf"; do
  [[ -f $f ]] || { echo "compare_denoisers.sh: $f missing: build first (ninja -C $build)" >&2; exit 1; }
done
for t in ffmpeg ffprobe jq; do
  command -v $t >/dev/null || { echo "compare_denoisers.sh: $t not found (./scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/velvane-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The main parameter of each FFmpeg filter and the values searched. X is
# replaced by each value; the defaults run as the bare filter name.
declare -A grid=(
  [hqdn3d]="1 2 3 4 6 8 12 16"
  [atadenoise]="0.02 0.04 0.07 0.1 0.15 0.2 0.3"
  [nlmeans]="1 2 3 4 6 9"
  [fftdnoiz]="1 1.5 2 3 5 8 12"
  [bm3d]="3 5 8 12 18 27 40"
  [tmedian]="1 2 3"
)
# All three RGB planes alike: the noise is the same on each.
declare -A form=(
  [hqdn3d]='hqdn3d=X:X:1.5*X:1.5*X'
  [atadenoise]='atadenoise=0a=X:1a=X:2a=X:0b=2*X:1b=2*X:2b=2*X'
  [nlmeans]='nlmeans=s=X'
  [fftdnoiz]='fftdnoiz=sigma=X'
  [bm3d]='bm3d=sigma=X'
  [tmedian]='tpad=start=X:stop=X:start_mode=clone:stop_mode=clone,tmedian=radius=X'
)
# The defaults. tmedian leaves out RADIUS frames at each end: the clip's
# first and last frames repeated give one output frame per input frame,
# aligned.
declare -A plain=(
  [hqdn3d]=hqdn3d [atadenoise]=atadenoise [nlmeans]=nlmeans [fftdnoiz]=fftdnoiz [bm3d]=bm3d
  [tmedian]='tpad=start=1:stop=1:start_mode=clone:stop_mode=clone,tmedian'
)
declare -A what=(
  [hqdn3d]='L' [atadenoise]='A' [nlmeans]='s' [fftdnoiz]='sigma' [bm3d]='sigma' [tmedian]='radius'
)
declare -A means=(
  [hqdn3d]='hqdn3d=L:L:1.5L:1.5L (every plane as luma, its own spatial:temporal ratio)'
  [atadenoise]='thresholds A on every plane, B = 2A (its defaults 0.02 and 0.04)'
  [nlmeans]='strength s (patch 7, research window 15: its defaults)'
  [fftdnoiz]='sigma (its other options at their defaults: spatial only)'
  [bm3d]='sigma (basic estimate, its defaults otherwise)'
  [tmedian]='radius (first and last frames repeated RADIUS times)'
)
filters="hqdn3d atadenoise nlmeans fftdnoiz bm3d tmedian"

# Expands a form's arithmetic (1.5*X) into plain numbers.
ffmpeg_filter() {  # NAME VALUE
  local f=${form[$1]} v=$2
  while [[ $f =~ ([0-9.]+)\*X ]]; do
    f=${f/${BASH_REMATCH[0]}/$(awk -v a="${BASH_REMATCH[1]}" -v b="$v" 'BEGIN { printf "%g", a * b }')}
  done
  echo "${f//X/$v}"
}

# One filter run into DIR/OUT.rgb (raw bgr0 words, what `velvane compare
# --size` reads). KIND is denoising, tessfold or ffmpeg; ARG the strength or
# the filter string.
run_filter() {  # KIND ARG NOISY OUT
  local kind=$1 arg=$2 noisy=$3 dst=$4
  case $kind in
    denoising|tessfold)
      local module=$build/Denoising.vdf
      [[ $kind == tessfold ]] && module=$build/Tessfold.vdf
      "$velvane" run --quiet -y --module "$module" -i "$noisy" -o "$dst" \
        --config "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, $arg)" ;;
    ffmpeg)
      # passthrough: tree.mkv's timestamps are off its frame grid, and the
      # output must hold exactly one frame per input frame.
      ffmpeg -nostdin -v error -y -i "$noisy" -map 0:v:0 \
        -vf "format=gbrp,$arg,format=bgr0" -fps_mode passthrough \
        -f rawvideo -pix_fmt bgr0 "$dst" ;;
  esac
}

# Mean PSNR Y, PSNR RGB, SSIM of A against B (both .rgb at SIZE).
metrics() {  # A B SIZE
  "$velvane" compare "$1" "$2" --size "$3" --json |
    jq -r '.mean | [(.psnr_y // "inf"), (.psnr_rgb // "inf"), .ssim] | @tsv'
}

# Output frame k must show input frame k: its luma PSNR against the clean
# frame k beats that against clean frame k-1 and k+1.
aligned() {  # OUT CLEAN SIZE FRAMEBYTES FRAMES
  local o=$1 c=$2 size=$3 fb=$4 n=$5 d=$work/shift.$BASHPID
  local a=$d.a.rgb b=$d.b.rgb
  local bytes=$(( fb * (n - 1) ))
  local p0 pm pp
  p0=$(metrics "$o" "$c" "$size" | cut -f1)
  head -c $bytes "$o" >"$a"; tail -c $bytes "$c" >"$b"
  pm=$(metrics "$a" "$b" "$size" | cut -f1)
  tail -c $bytes "$o" >"$a"; head -c $bytes "$c" >"$b"
  pp=$(metrics "$a" "$b" "$size" | cut -f1)
  rm -f "$a" "$b"
  awk -v a="$p0" -v b="$pm" -v c="$pp" 'BEGIN { exit !(a == "inf" || (a > b && a > c)) }'
}

# One quality run: a line of results.
quality() {  # CLIP SIGMA ROW KIND ARG
  local clip=$1 s=$2 row=$3 kind=$4 arg=$5
  local dir=$work/$clip/s$s size fb n
  read -r size fb n <"$work/$clip/geometry"
  local dst=$dir/$BASHPID.rgb
  run_filter "$kind" "$arg" "$dir/noisy.mkv" "$dst"
  local got=$(( $(stat -c %s "$dst") / fb ))
  if (( got != n )); then
    echo "compare_denoisers.sh: $row ($arg) on $clip σ $s: $got frames, not $n" >&2; exit 1
  fi
  local al=yes
  aligned "$dst" "$work/$clip/clean.rgb" "$size" "$fb" "$n" || al=NO
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "$row" "$arg" "$(metrics "$dst" "$work/$clip/clean.rgb" "$size")" "$al"
  rm -f "$dst"
}
export -f quality run_filter metrics aligned
export velvane build work

uptime | sed 's/^/load before: /' >&2
tasks=$work/tasks
: >"$tasks"
for clip_path in $clips; do
  clip=$(basename "$clip_path" .mkv)
  mkdir -p "$work/$clip"
  # The clean reference as `velvane compare` decodes the clip.
  "$velvane" noise -y -i "$clip_path" -o "$work/$clip/clean.rgb" --sigma 0
  wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$clip_path")
  fb=$(( ${wh%x*} * ${wh#*x} * 4 ))
  echo "$wh $fb $(( $(stat -c %s "$work/$clip/clean.rgb") / fb ))" >"$work/$clip/geometry"
  for s in $sigmas; do
    d=$work/$clip/s$s
    mkdir -p "$d"
    "$velvane" noise -y -i "$clip_path" -o "$d/noisy.mkv" --sigma "$s" --seed 1
    "$velvane" noise -y -i "$d/noisy.mkv" -o "$d/noisy.rgb" --sigma 0
    # The conversion to FFmpeg's planar RGB and back must be exact: `null`
    # through the same chain gives back the noisy frames. (Not
    # hqdn3d=0:0:0:0: FFmpeg takes a zero luma_spatial as unset and runs its
    # defaults.) FFmpeg fills the unused fourth byte with 255, velvane with
    # 0: identical colours are an infinite PSNR of all three channels.
    run_filter ffmpeg null "$d/noisy.mkv" "$d/pass.rgb"
    [[ $(metrics "$d/pass.rgb" "$d/noisy.rgb" "$wh" | cut -f2) == inf ]] || {
      echo "compare_denoisers.sh: null does not give back the noisy frames of $clip σ $s" >&2; exit 1; }
    rm -f "$d/pass.rgb"
    strength=$(( 3 * s * s ))
    {
      printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "Denoising default" denoising 100
      printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "Denoising 3σ²" denoising $strength
      printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "Tessfold default" tessfold 100
      printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "Tessfold 3σ²" tessfold $strength
      for f in $filters; do
        printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "$f default" ffmpeg "${plain[$f]}"
        for v in ${grid[$f]}; do
          printf '%s\t%s\t%s\t%s\t%s\n' "$clip" "$s" "$f search" ffmpeg "$(ffmpeg_filter $f $v)"
        done
      done
    } >>"$tasks"
  done
done

results=$out/results.tsv
# The noisy input itself, then every run.
for clip_path in $clips; do
  clip=$(basename "$clip_path" .mkv)
  read -r size fb n <"$work/$clip/geometry"
  for s in $sigmas; do
    printf '%s\t%s\t%s\t%s\t%s\tyes\n' "$clip" "$s" "noisy input" "-" \
      "$(metrics "$work/$clip/s$s/noisy.rgb" "$work/$clip/clean.rgb" "$size")"
  done
done >"$results"
echo "quality: $(wc -l <"$tasks") runs on $jobs processes" >&2
tr '\n' '\0' <"$tasks" |
  xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r c s r k a <<<"$1"; quality "$c" "$s" "$r" "$k" "$a"' _ {} >>"$results"
if grep -q 'NO$' "$results"; then
  echo "compare_denoisers.sh: outputs not aligned to their inputs:" >&2
  grep 'NO$' "$results" >&2
  exit 1
fi

# The best search value of a filter on a clip at a sigma, by PSNR Y.
best_line() {  # CLIP SIGMA FILTER
  awk -F'\t' -v c="$1" -v s="$2" -v r="$3 search" \
    '$1 == c && $2 == s && $3 == r && (best == "" || $5 > bestv) { best = $0; bestv = $5 } END { print best }' "$results"
}

# Speed: wall time of the whole command (decoding the noisy FFV1 input,
# filtering, writing raw RGB), median of --runs runs one after another, at
# the middle sigma; the best setting is that sigma's.
set -- $sigmas
mid=${2:-$1}
speed=$out/speed.tsv
: >"$speed"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_run() {  # CLIP ROWKEY KIND ARG
  local clip=$1 key=$2 kind=$3 arg=$4 n times=()
  read -r _ _ n <"$work/$clip/geometry"
  for (( i = 0; i < runs; i++ )); do
    local t0 t1
    t0=$(date +%s.%N)
    run_filter "$kind" "$arg" "$work/$clip/s$mid/noisy.mkv" "$work/speed.rgb"
    t1=$(date +%s.%N)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  done
  local m
  m=$(printf '%s\n' "${times[@]}" | median)
  printf '%s\t%s\t%s\t%s\n' "$clip" "$key" "$(awk -v n="$n" -v t="$m" 'BEGIN { printf "%.0f", n / t }')" "$m" >>"$speed"
}
echo "speed: $runs runs each, one at a time" >&2
for clip_path in $clips; do
  clip=$(basename "$clip_path" .mkv)
  time_run "$clip" "Denoising default" denoising 100
  time_run "$clip" "Denoising 3σ²" denoising $(( 3 * mid * mid ))
  time_run "$clip" "Tessfold default" tessfold 100
  time_run "$clip" "Tessfold 3σ²" tessfold $(( 3 * mid * mid ))
  for f in $filters; do
    time_run "$clip" "$f default" ffmpeg "${plain[$f]}"
    time_run "$clip" "$f search" ffmpeg "$(best_line "$clip" "$mid" "$f" | cut -f4)"
  done
done
rm -f "$work/speed.rgb"
uptime | sed 's/^/load after: /' >&2

# The table: one per clip, a row per denoiser and setting, the three sigmas
# side by side.
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { if (v == "inf") print "inf"; else printf "%.*f", d, v }'; }
cell() {  # LINE -> "Y | RGB | SSIM"
  local y r s
  IFS=$'\t' read -r _ _ _ _ y r s _ <<<"$1"
  echo "$(fmt "$y" 2) | $(fmt "$r" 2) | $(fmt "$s" 4)"
}
# The value a search line's filter string holds for its main parameter.
value_of() {  # FILTER ARG
  case $1 in
    hqdn3d) echo "${2#hqdn3d=}" | cut -d: -f1 ;;
    atadenoise) echo "$2" | sed 's/.*0a=\([^:]*\).*/\1/' ;;
    tmedian) echo "${2##*radius=}" ;;
    *) echo "${2##*=}" ;;
  esac
}
table() {
  echo "Noise: \`velvane noise --sigma S --seed 1\` on each clip; reference: the clip itself."
  echo "PSNR in dB (mean squared error over all frames), SSIM of luma (mean over frames), from"
  echo "\`velvane compare --json\`; fps: frames / wall time of the whole command at σ $mid"
  echo "(decode the FFV1 input, filter, write raw RGB), median of $runs runs. FFmpeg's filters"
  echo "run on planar RGB (gbrp); \"best\" is the value of the searched parameter with the"
  echo "highest PSNR Y at each σ. $(uptime | sed 's/.*load average/load average/')."
  for clip_path in $clips; do
    clip=$(basename "$clip_path" .mkv)
    read -r size _ n <"$work/$clip/geometry"
    echo
    echo "**$clip** ($size, $n frames)"
    echo
    local head="| denoiser | setting |" rule="|---|---|"
    for s in $sigmas; do head+=" σ $s Y | RGB | SSIM |"; rule+="---|---|---|"; done
    echo "$head fps |"; echo "$rule---|"
    local rows=("noisy input" "Denoising default" "Denoising 3σ²" "Tessfold default" "Tessfold 3σ²")
    for r in "${rows[@]}"; do
      local line="| $r |"
      case $r in
        noisy*) line+=" — |" ;;
        *default) line+=" strength 100 |" ;;
        *) local st
           st=$(for s in $sigmas; do printf ' / %d' $(( 3 * s * s )); done)
           line+=" strength ${st# / } |" ;;
      esac
      for s in $sigmas; do
        line+=" $(cell "$(awk -F'\t' -v c="$clip" -v s="$s" -v r="$r" '$1 == c && $2 == s && $3 == r' "$results")") |"
      done
      local fps
      fps=$(awk -F'\t' -v c="$clip" -v r="$r" '$1 == c && $2 == r { print $3 }' "$speed")
      echo "$line ${fps:-—} |"
    done
    for f in $filters; do
      local line="| $f | defaults |"
      for s in $sigmas; do
        line+=" $(cell "$(awk -F'\t' -v c="$clip" -v s="$s" -v r="$f default" '$1 == c && $2 == s && $3 == r' "$results")") |"
      done
      echo "$line $(awk -F'\t' -v c="$clip" -v r="$f default" '$1 == c && $2 == r { print $3 }' "$speed") |"
      local vals="" cells=""
      for s in $sigmas; do
        local b
        b=$(best_line "$clip" "$s" "$f")
        vals+=" $(value_of "$f" "$(cut -f4 <<<"$b")")"
        cells+=" $(cell "$b") |"
      done
      vals=${vals# }
      echo "| $f | best ${what[$f]} = ${vals// / / } |$cells $(awk -F'\t' -v c="$clip" -v r="$f search" '$1 == c && $2 == r { print $3 }' "$speed") |"
    done
  done
  echo
  echo "Searched (FFmpeg $(ffmpeg -version | awk 'NR == 1 { print $3 }')):"
  for f in $filters; do echo "- $f: ${means[$f]}, ${what[$f]} ∈ {${grid[$f]// /, }}"; done
}
table | tee "$out/compare.md"
