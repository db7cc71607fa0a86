#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the four Windows modules and lays them out for VirtualDub users:
#   dist/plugins32/{Denoising,Tessfold}.vdf, README.txt   (32-bit VirtualDub)
#   dist/plugins64/{Denoising,Tessfold}.vdf, README.txt   (64-bit VirtualDub)
# The modules are stripped of symbols; their exports are checked again.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  ./scripts/install-deps.sh --windows
fi

declare -A triple=([32]=i686-w64-mingw32 [64]=x86_64-w64-mingw32)
rm -rf dist
for bits in 32 64; do
  cmake -S . -B "build-win$bits" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-${triple[$bits]}.cmake" \
    -DVELVANE_TESTS=OFF -DVELVANE_BENCH=OFF -DVELVANE_HOST=OFF >/dev/null
  ninja -C "build-win$bits" Denoising Tessfold
  mkdir -p "dist/plugins$bits"
  for module in Denoising Tessfold; do
    out="dist/plugins$bits/$module.vdf"
    "${triple[$bits]}-strip" --strip-unneeded -o "$out" "build-win$bits/$module.vdf"
    exports=$("${triple[$bits]}-objdump" -p "$out" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {on = 0}' |
      sort | tr '\n' ' ')
    if [[ "$exports" != "VirtualdubFilterModuleDeinit VirtualdubFilterModuleInit2 " ]]; then
      echo "$out exports: $exports" >&2
      exit 1
    fi
  done
done

# Windows line endings, for Notepad.
readme() {
  sed 's/$/\r/' <<'EOF'
Velvane for VirtualDub
======================

Velvane is a motion-compensated temporal video denoiser. For every frame it
estimates the motion of each 16x16 block against the previous and the next
frame, builds two motion-compensated versions of the frame and replaces each
pixel by the median of the three wherever they agree closely: still and slowly
moving picture loses its noise, fast motion is left alone.

Which files
-----------
plugins32\   for 32-bit VirtualDub
plugins64\   for 64-bit VirtualDub

Each folder holds two modules. Both add the same filter, "Velvane", with the
same settings; they differ only in how they search for motion:

  Denoising.vdf  predictive search: a few dozen candidate vectors per block,
                 tuned by the quality setting. Fast; the one to use normally.
  Tessfold.vdf   exhaustive search of every displacement from -32 to 31
                 pixels in each direction. Slower, never misses a match
                 within that range; the quality setting does not change it.

Install one of the two at a time: both register a filter of the same name.

Installing
----------
Close VirtualDub. Copy Denoising.vdf (or Tessfold.vdf) from the folder that
matches your VirtualDub into the "plugins32" folder (32-bit VirtualDub; older
32-bit versions use "plugins") or the "plugins64" folder (64-bit VirtualDub)
beside VirtualDub's program file. Start VirtualDub and add "Velvane" under
Video > Filters > Add. The modules need no other files.

The filter keeps the previous, current and next frame, so its output runs one
frame behind its input.

Which VirtualDub
----------------
The modules register as filter interface version 7, compatible down to
version 4: they need a VirtualDub whose filter interface is version 4 or
later. Use the 32-bit modules in 32-bit VirtualDub and the 64-bit ones in
64-bit VirtualDub.

The modules pick the fastest code the processor runs (plain C, SSE2 or
AVX2). When VirtualDub is told not to use SSE2, they use plain C. The
environment variable VELVANE_CPU set to scalar, sse2 or avx2 before
VirtualDub starts caps them further; the frames are the same at every level.

Settings in scripts
-------------------
VirtualDub saves the settings as one Config line, and a script can set them
the same way:

  VirtualDub.video.filters.Add("Velvane");
  VirtualDub.video.filters.instance[0].Config(100, 0, 0, 0, "Velvane.txt", 0, 0, 0, 0, "Velvane.mvd", 0, 100);

The twelve arguments, in order:
   1  motion search quality, 0..100 (Denoising only)
   2  half pixel accuracy: 1 on, 0 off
   3  draw nothing (for timing): 1 on
   4  write the statistics log: 1 on
   5  log file name
   6  show the source frame: 1 on
   7  show the frame compensated from the neighbours: 1 on
   8  "compensated from next": kept and shown in the dialog, draws nothing
   9  use the motion-vector file: 1 on
  10  motion-vector file name
  11  1: read the motion vectors from the file; 0: write them to it
  12  denoising strength, softer to harder: the dialog offers 0..100; a
      script may set more (200 or 400 for heavy noise), stored as it stands
File names are written as VirtualDub's script language writes its strings:
a backslash doubled, a double quote as \", any character that is not printable
ASCII as \x and two hex digits (\xe9 for an e with an acute accent). To read
the motion vectors from C:\Video\walk.mvd:

  VirtualDub.video.filters.instance[0].Config(100, 0, 0, 0, "Velvane.txt", 0, 0, 0, 1, "C:\\Video\\walk.mvd", 1, 100);

The line does not carry the dialog's "Show denoised frame" choice, which a
new instance has on: the denoised frame is then drawn over the source view,
so pick the view in the dialog. File names are relative to VirtualDub's
working folder and at most 49 characters long. A motion-vector file recorded
by either module can be replayed by the other. When the file cannot be read
or written, processing stops with "Can't read motions from file!" or
"Can't write motions to file!".
EOF
}
readme >dist/plugins32/README.txt
readme >dist/plugins64/README.txt
find dist -type f | sort
