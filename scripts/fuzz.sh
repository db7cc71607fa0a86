#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on its
# corpus, tests/fuzz/corpus/TARGET/. Prints the executions and the coverage
# each run added; a crash stops with the input that caused it.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   FUZZ_JOBS=N   targets run side by side, one core each (default 4)
#   FUZZ_MERGE=1  afterwards replaces each corpus with the smallest set of
#                 its inputs and the new ones that keeps their coverage
#                 (libFuzzer -merge=1); commit the result. Inputs named
#                 regression-* (crashes since fixed) are always kept
# New inputs go to build-fuzz/fuzz/TARGET/new, crashes to .../artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
(( ${#targets[@]} )) || targets=(vector_file config y4m raw pipeline)
jobs=${FUZZ_JOBS:-4}
build=build-fuzz
work=$build/fuzz

CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELVANE_FUZZ=ON \
  -DVELVANE_TESTS=OFF -DVELVANE_BENCH=OFF >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}" >/dev/null

# A header may not make the host allocate more than its file could back:
# every input is far below 64 MiB.
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=64
         -print_final_stats=1)

run_target() {
  local t=$1
  rm -rf "$work/$t"
  mkdir -p "$work/$t/new" "$work/$t/artifacts" "tests/fuzz/corpus/$t"
  "$build/tests/fuzz/fuzz_$t" "${options[@]}" -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/new" "tests/fuzz/corpus/$t" >"$work/$t/log" 2>&1
}

# Up to $jobs targets at a time; a failed one is reported below.
pids=()
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  run_target "$t" &
  pids+=($!)
done
status=()
for p in "${pids[@]}"; do
  if wait "$p"; then status+=(0); else status+=(1); fi
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=$work/$t/log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  first=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | head -1)
  last=$(sed -n 's/.*DONE *cov: \([0-9]*\).*/\1/p' "$log" | tail -1)
  if (( status[i] != 0 )) || [[ -z "$last" ]]; then
    failed=1
    echo "$t: FAILED after ${execs:-?} executions; the log is $log"
    grep -E "^==[0-9]+==ERROR|SUMMARY|check failed|runtime error|Test unit written" "$log" | head -8 || true
    continue
  fi
  printf '%-12s %12s executions  coverage %s -> %s edges (+%s)  %s new inputs\n' \
    "$t" "$execs" "$first" "$last" $((last - first)) "$added"
done
(( failed == 0 )) || exit 1

if [[ "${FUZZ_MERGE:-0}" == 1 ]]; then
  for t in "${targets[@]}"; do
    merged=$work/$t/merged
    rm -rf "$merged"
    mkdir -p "$merged"
    "$build/tests/fuzz/fuzz_$t" -merge=1 -rss_limit_mb=2048 -malloc_limit_mb=64 \
      "$merged" "tests/fuzz/corpus/$t" "$work/$t/new" >"$work/$t/merge.log" 2>&1
    # Inputs of crashes that were fixed stay, whatever coverage they add.
    find "tests/fuzz/corpus/$t" -name 'regression-*' -exec cp {} "$merged/" \;
    rm -rf "tests/fuzz/corpus/$t"
    mv "$merged" "tests/fuzz/corpus/$t"
    echo "$t: corpus of $(ls "tests/fuzz/corpus/$t" | wc -l) inputs," \
      "$(du -sk "tests/fuzz/corpus/$t" | cut -f1) KiB"
  done
fi
