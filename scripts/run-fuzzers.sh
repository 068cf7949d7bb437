#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for about SECONDS seconds on a
# temporary copy of its seed corpus in fuzz/corpus/<name>/, so the repository's
# corpus never grows. Prints, per program, the executions run and the coverage
# reached (libFuzzer's final "DONE cov: ... ft: ..." line). Any crash,
# sanitizer report, broken invariant, time-out or memory blow-up fails the
# script; the input that caused it is kept in build-fuzz/findings/.
#
# Usage: scripts/run-fuzzers.sh [SECONDS]     (default 60)
#        FUZZ_TARGETS="parse_number text_file" scripts/run-fuzzers.sh 10
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-$PWD/build-fuzz}
findings=$build/findings
jobs=$(nproc 2>/dev/null || echo 2)

if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

echo "building the fuzz programs in $build"
build_log=$(mktemp)
if ! { cmake --preset fuzz -B "$build" &&
  ninja -C "$build" -j "$jobs" $(printf 'fuzz_%s ' "${targets[@]}"); } >"$build_log" 2>&1; then
  tail -n 60 "$build_log" >&2
  rm -f "$build_log"
  echo "building the fuzz programs failed" >&2
  exit 1
fi
rm -f "$build_log"

rm -rf "$findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/textdocs-fuzz.XXXXXX")
# The programs write their files for every input: memory is faster than disk.
scratch_parent=$work
[[ -d /dev/shm && -w /dev/shm ]] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/textdocs-fuzz.XXXXXX")
trap 'rm -rf "$work" "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
printf '\n%-16s %12s %8s %8s  %s\n' "program" "executions" "cov" "ft" "result"
for name in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$name
  run=$work/$name
  mkdir -p "$run/corpus" "$run/artifacts"
  cp fuzz/corpus/"$name"/* "$run/corpus/"
  log=$run/log

  # Standard input is /dev/null: the console is headless and never sees a key.
  status=0
  TMPDIR=$scratch "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$run/artifacts/" "$run/corpus" \
    </dev/null >"$log" 2>&1 || status=$?

  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  artifacts=$(find "$run/artifacts" -type f | head -n 5)

  if ((status == 0)) && [[ -n $done_line && -z $artifacts ]]; then
    printf '%-16s %12s %8s %8s  %s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
      "ok  ($(tr -s ' \t' ' ' <<<"$done_line"))"
  else
    printf '%-16s %12s %8s %8s  %s\n' "$name" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
      "FINDING (exit $status)"
    failed+=("$name")
    mkdir -p "$findings/$name"
    cp "$log" "$findings/$name/log"
    find "$run/artifacts" -type f -exec cp {} "$findings/$name/" \;
    echo "---- $name: end of the fuzzer's log (whole log in $findings/$name/log)"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 40 | sed 's/^/    /'
    echo "---- reproduce with: $program $findings/$name/<crash-file>"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no findings (${seconds} s a program)"
