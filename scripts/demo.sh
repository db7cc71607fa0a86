#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The main job: adds seeded noise to the bundled clip media/walkers.mkv,
# denoises it with both modules and writes the outputs, a side-by-side
# picture and a quality table under out/. Installs and builds what it needs.
# Usage: demo.sh [--sigma S] [--seed N] [--sweep] [--clip FILE] [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

clip=media/walkers.mkv
out=out
args=()
while (( $# )); do
  case "$1" in
    --clip) clip="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --sigma|--seed|--frames) args+=("$1" "$2"); shift 2 ;;
    --sweep|--quiet) args+=("$1"); shift ;;
    *) echo "demo.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C build velvane Denoising Tessfold >/dev/null

exec build/host/velvane demo --clip "$clip" --out "$out" \
  --denoising build/Denoising.vdf --tessfold build/Tessfold.vdf "${args[@]}"
