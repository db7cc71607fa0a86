#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the first inputs of each corpus from the test fixtures: the bundled
# clip cut down to a few tiny frames, the damaged files of the host's tests,
# a recording of motion fields, and settings lines. Run once from a build
# that has the velvane host (build/); scripts/fuzz.sh grows the corpora.
set -euo pipefail
cd "$(dirname "$0")/../.."
velvane=${VELVANE:-build/host/velvane}
corpus=tests/fuzz/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$corpus"/{vector_file,config,y4m,raw,pipeline}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }

# y4m: tiny cuts of the clip in both chroma formats, and the damaged files.
ffmpeg -v error -y -i media/walkers.mkv -vf scale=16:16 -frames:v 2 -pix_fmt yuv420p "$corpus/y4m/walkers_16x16_420.y4m"
ffmpeg -v error -y -i media/walkers.mkv -vf scale=7:5 -frames:v 2 -pix_fmt yuv444p "$corpus/y4m/walkers_7x5_444.y4m"
{ printf 'YUV4MPEG2 W4 H2 F25:1 C422\nFRAME\n'; head -c 16 /dev/zero | tr '\0' '\200'; } >"$corpus/y4m/c422.y4m"
{ printf 'YUV4MPEG2 W4 H2 F25:1 C420p10\nFRAME\n'; head -c 24 /dev/zero | tr '\0' '\200'; } >"$corpus/y4m/deep.y4m"
{ printf 'YUV4MPEG2 W4 H2 F25:1 C444\nFRAME\n'; head -c 24 /dev/zero | tr '\0' '\200';
  printf 'FRAME\n'; head -c 10 /dev/zero | tr '\0' '\200'; } >"$corpus/y4m/short.y4m"
printf 'YUV4MPEG2 W0 H2 F25:1 C444\n' >"$corpus/y4m/zero.y4m"

# raw: the size as two 16-bit words, then frames.
"$velvane" noise -i "$corpus/y4m/walkers_7x5_444.y4m" -o "$tmp/w.rgb" --sigma 0 >/dev/null
{ le16 7; le16 5; cat "$tmp/w.rgb"; } >"$corpus/raw/walkers_7x5.rgb"
{ le16 8; le16 4; head -c $((4 * 8 * 4 * 2 + 5)) /dev/zero | tr '\0' '\100'; } >"$corpus/raw/odd.rgb"
{ le16 8; le16 4; } >"$corpus/raw/empty.rgb"

# vector_file: width - 1, height - 1, the offset, two quarter masks, then a
# recording of the clip at 48 x 32 with half-sample search (split blocks).
ffmpeg -v error -y -i media/walkers.mkv -vf scale=48:32 -frames:v 3 -pix_fmt yuv444p "$tmp/w.y4m"
( cd "$tmp" && "$OLDPWD/$velvane" run --module "$OLDPWD/build/Denoising.vdf" -i w.y4m -o out.y4m \
    --config 'Config(100, 1, 0, 0, "x.txt", 0, 0, 0, 1, "rec.mvd", 0, 100)' --quiet )
{ printf '\x2f\x1f'; le16 4; printf '\x00\x05'; cat "$tmp/rec.mvd"; } >"$corpus/vector_file/walkers_48x32.mvd"
{ printf '\x0f\x0f'; le16 4; printf '\xff\x00'; head -c 40 "$tmp/rec.mvd"; } >"$corpus/vector_file/short.mvd"

# config: per argument a 32-bit integer or a length byte and the text.
config_seed() {  # quality half draw log logpath src comp compnext use mvd read strength
  local a=("$@") k
  for k in 0 1 2 3 5 6 7 8 10 11; do
    local v=$(( a[k] & 0xffffffff ))
    a[k]=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))
  done
  printf "${a[0]}${a[1]}${a[2]}${a[3]}"
  printf "\\x$(printf %02x ${#a[4]})%s" "${a[4]}"
  printf "${a[5]}${a[6]}${a[7]}${a[8]}"
  printf "\\x$(printf %02x ${#a[9]})%s" "${a[9]}"
  printf "${a[10]}${a[11]}"
}
config_seed 100 0 0 0 Velvane.txt 0 0 0 0 Velvane.mvd 0 100 >"$corpus/config/defaults"
config_seed 300 7 1 1 "$(printf 'l%.0s' {1..60})" 1 1 1 1 "$(printf 'v%.0s' {1..49})" 1 -5 >"$corpus/config/long_paths"

# pipeline: choice, width - 1, height - 1, extra pitch words, quality, flags,
# strength, then pixels from the clip.
{ printf '\x20\x1f\x17\x02\x64\x01'; le16 100; cat "$tmp/w.rgb"; } >"$corpus/pipeline/denoising_half"
{ printf '\x29\x0f\x0f\x00\x32\x20'; le16 200; cat "$tmp/w.rgb"; } >"$corpus/pipeline/tessfold_replay"
ls -l "$corpus"/*
