#!/usr/bin/env bash
# Builds both programs and runs every test: the unit and end-to-end tests,
# the same tests again as the unprivileged user nobody, the Debian package,
# the static checks, the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run and a small benchmark
# run. Every build treats a warning as an error (the presets of
# CMakePresets.json).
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
scripts/ensure-deps.sh test

stage "build and test (preset dev)"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

$quick && exit 0

stage "the tests again as the unprivileged user nobody"
scripts/test-as-nobody.sh

stage "the Debian package: build, file list, lintian, the unpacked programs"
scripts/check-package.sh

stage "format and static checks"
scripts/check-style.sh

stage "build and test with AddressSanitizer and UndefinedBehaviorSanitizer (preset sanitize)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

stage "fuzzing, ${fuzz_seconds} s a target (preset fuzz)"
scripts/run-fuzzers.sh "$fuzz_seconds"

stage "benchmarks on a small input (the figures need the full size: bench/run.sh)"
bench/run.sh --small

printf '\nall stages passed in %d s\n' "$SECONDS"
