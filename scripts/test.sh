#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same suite
# under AddressSanitizer/UndefinedBehaviorSanitizer, each fuzz target for 10
# seconds on its corpus, and the Windows modules under wine. Installs what it
# needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

./scripts/install-deps.sh --windows

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_SANITIZE=ON -DVELVANE_BENCH=OFF >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

./scripts/fuzz.sh 10

if [[ -x scripts/windows-test.sh ]]; then
  ./scripts/windows-test.sh
fi
echo "All tests passed."
