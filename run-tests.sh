#!/usr/bin/env bash
# Builds both programs and runs every test: the unit and end-to-end tests,
# the same tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the static checks, a bounded fuzzing run and a small benchmark run.
# Usage: ./run-tests.sh            everything
#        ./run-tests.sh --quick    the plain build and its tests only
set -euo pipefail
cd "$(dirname "$0")"

quick=false
[[ ${1:-} == --quick ]] && quick=true
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}

stage() { printf '\n=== %s (at %d s) ===\n' "$*" "$SECONDS"; }

stage "dependencies"
scripts/ensure-deps.sh

stage "build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure)

$quick && exit 0

if [[ -x scripts/check-style.sh ]]; then
  stage "format and static checks"
  scripts/check-style.sh
fi

stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEXTDOCS_SANITIZE=ON >/dev/null
ninja -C build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" --output-on-failure)

if [[ -d fuzz ]]; then
  stage "fuzzing, ${fuzz_seconds} s a target"
  scripts/run-fuzzers.sh "$fuzz_seconds"
fi

if [[ -x bench/run.sh ]]; then
  stage "benchmarks on a small input (the figures need the full size: bench/run.sh)"
  bench/run.sh --small
fi
printf '\nall stages passed in %d s\n' "$SECONDS"
