#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the build into a scratch prefix and finds the modules by name:
# in the installed lib/velvane, beside the binary, through
# VELVANE_MODULE_PATH; then runs the README's GNU parallel lines as written
# with the installed velvane first on PATH.
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
walkers=$source/media/walkers.mkv
md5() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }

cmake --install "$build" --prefix "$work/inst" >/dev/null
for f in bin/velvane lib/velvane/Denoising.vdf lib/velvane/Tessfold.vdf share/doc/velvane/README.md \
    bin/velvane-sbatch share/velvane/slurm/segment.sbatch share/velvane/slurm/join.sbatch; do
    [ -f "$work/inst/$f" ] || fail "$f is not installed"
done
if [ -f "$source/LICENSE" ]; then
    [ -f "$work/inst/share/doc/velvane/LICENSE" ] || fail "LICENSE is not installed"
fi

unset VELVANE_MODULE_PATH
"$build/host/velvane" run --quiet --module "$build/Tessfold.vdf" -i "$walkers" -o "$work/path.mkv" --frames 4
# The installed folder, from a binary found through PATH.
(cd "$work" && PATH=$work/inst/bin:$PATH velvane run --quiet --module Tessfold -i "$walkers" -o installed.mkv --frames 4)
[ "$(md5 "$work/installed.mkv")" = "$(md5 "$work/path.mkv")" ] || fail "installed Tessfold differs"
# Beside the binary, the name with or without .vdf.
mkdir "$work/side"
cp "$build/host/velvane" "$build/Tessfold.vdf" "$work/side/"
"$work/side/velvane" run --quiet --module Tessfold.vdf -i "$walkers" -o "$work/side.mkv" --frames 4
[ "$(md5 "$work/side.mkv")" = "$(md5 "$work/path.mkv")" ] || fail "Tessfold beside the binary differs"
# VELVANE_MODULE_PATH comes first; an empty folder in it is passed over.
mkdir "$work/empty"
err=$(VELVANE_MODULE_PATH=$work/empty:$build "$work/side/velvane" run -v --module Denoising -i "$walkers" \
          -o "$work/env.mkv" --frames 2 2>&1) || fail "VELVANE_MODULE_PATH: $err"
grep -qF "module Denoising is $build/Denoising.vdf" <<<"$err" || fail "not found through VELVANE_MODULE_PATH: $err"
# A name found nowhere names the folders tried.
set +e
err=$("$work/side/velvane" run --module Nothing -i "$walkers" -o "$work/none.mkv" 2>&1)
rc=$?
set -e
[ $rc = 1 ] || fail "a missing module exits $rc"
grep -qF "no module Nothing: no Nothing.vdf in $work/side, $work/side/../lib/velvane" <<<"$err" ||
    fail "a missing module: $err"

# The README's lines, literally, in a folder holding in.mp4.
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if ! command -v parallel >/dev/null || ! grep -q libx264 <<<"$encoders"; then
    echo "the README's GNU parallel lines not run: no GNU parallel or no libx264"
    exit 0
fi
lines=$(grep -E '^(parallel velvane run .*--segment \{\}/8|velvane join -o out.mkv seg\*\.mkv)' "$source/README.md")
[ "$(wc -l <<<"$lines")" = 2 ] || fail "the README's GNU parallel lines are not found: $lines"
mkdir "$work/farm"
ffmpeg -v error -i "$walkers" -f lavfi -i sine=duration=6:sample_rate=48000 -c:v libx264 -preset ultrafast \
    -c:a aac -shortest "$work/farm/in.mp4"
(cd "$work/farm" && PATH=$work/inst/bin:$PATH bash -euo pipefail -c "$lines")
"$build/host/velvane" run --quiet --module "$build/Tessfold.vdf" -i "$work/farm/in.mp4" -o "$work/one.mkv"
[ "$(md5 "$work/farm/out.mkv")" = "$(md5 "$work/one.mkv")" ] || fail "the joined segments differ from one pass"
[ -n "$(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$work/farm/out.mkv")" ] ||
    fail "the joined output has no audio"
echo "install and find: passed"
