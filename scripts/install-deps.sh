#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the build, the tests, the fuzz targets (clang and its
# libFuzzer and sanitizer runtimes), the formatter and the demo need on Debian (run as root).
# Usage: install-deps.sh [--windows]   (--windows adds mingw-w64, wine and Xvfb)
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
          clang libclang-rt-dev clang-format)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 fonts-wine xvfb xauth imagemagick)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ "${1:-}" == "--windows" ]] && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  need_wine32=1
else
  need_wine32=0
fi
export DEBIAN_FRONTEND=noninteractive
if (( ${#missing[@]} )); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if (( need_wine32 )); then
  dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
fi
