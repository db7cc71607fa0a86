#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds everything and runs every test: the Linux build, the same suite
# under AddressSanitizer/UndefinedBehaviorSanitizer, the filter's tests under
# ThreadSanitizer, each fuzz target for 10 seconds on its corpus, and the
# Windows modules under wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

./scripts/install-deps.sh --windows
# Every C++ source as clang-format writes it (./scripts/format.sh fixes it).
./scripts/format.sh --check

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELVANE_WERROR=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs")
# The modules' exact tests again at each lower CPU level, so every kernel
# level is held to the same outputs end to end.
for level in scalar sse2; do
  (cd build && VELVANE_CPU=$level ctest --output-on-failure -j "$jobs" -L exact)
done
# Again with three times as many tests as hardware threads at once: a test
# that passes only on a quiet machine fails here.
(cd build && ctest --output-on-failure -j "$((3 * jobs))")
./scripts/slurm-test.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_SANITIZE=ON -DVELVANE_BENCH=OFF -DVELVANE_WERROR=ON >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

# Every test under ThreadSanitizer: the module tests run the filter's threads,
# in process and through the host. The FFmpeg libraries are not instrumented,
# so races the sanitizer cannot judge inside them are suppressed
# (tests/tsan_ffmpeg.supp). Left out by label: the slow single-threaded
# comparison of the exhaustive search with the plain scan, and the stress
# test's fifty runs at once.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_TSAN=ON -DVELVANE_BENCH=OFF -DVELVANE_WERROR=ON >/dev/null
ninja -C build-tsan
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan_ffmpeg.supp" \
  ctest --output-on-failure -j "$jobs" -LE 'slow|stress')

./scripts/fuzz.sh 10

if [[ -x scripts/windows-test.sh ]]; then
  ./scripts/windows-test.sh
fi
echo "All tests passed."
