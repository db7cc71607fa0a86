#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same suite
# under AddressSanitizer/UndefinedBehaviorSanitizer, the filter's tests under
# ThreadSanitizer, and the Windows modules under wine. Installs what it needs
# first.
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

# The filter's threads under ThreadSanitizer (every module test runs them).
# Left out: the tests of the host's FFmpeg reading and writing, whose own
# threads live in uninstrumented libraries, and the single-threaded
# comparison of the exhaustive search with the plain scan, slow here.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_TSAN=ON -DVELVANE_BENCH=OFF >/dev/null
ninja -C build-tsan
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" \
  -E '^HostFiles|HostThreadCounts|ExhaustiveLevel\.FastSearchEqualsPlainScan')

if [[ -x scripts/windows-test.sh ]]; then
  ./scripts/windows-test.sh
fi
echo "All tests passed."
