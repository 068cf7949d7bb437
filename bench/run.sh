#!/usr/bin/env bash
# Runs every benchmark: plaintxt against tr, fold, cat -v and unix2dos, and
# plaintxt -U against iconv and against itself without -U; the
# line index build against wc -l and the cost of a line fetch; a full contbld
# run against grep. Each prints time ratios (ours / theirs) and peak memory.
#
# Usage: bench/run.sh            full size (150 MB inputs; a few minutes)
#        bench/run.sh --small    small inputs, to keep the scripts working
# BUILD_DIR names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
if [[ ! -x $build/src/plaintxt/plaintxt || ! -x $build/src/contbld/driver/contbld ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" plaintxt contbld lineindex_bench >/dev/null
fi
export BUILD_DIR=$build
export PLAINTXT=$PWD/$build/src/plaintxt/plaintxt

if [[ ${1:-} == --small ]]; then
  bench/plaintxt.sh 2
  bench/plaintxt_utf8.sh 2
  bench/lineindex.sh --small
  bench/contbld.sh --small
else
  bench/plaintxt.sh 150
  bench/plaintxt_utf8.sh 150
  bench/lineindex.sh
  bench/contbld.sh
fi
