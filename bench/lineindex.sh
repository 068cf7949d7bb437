#!/usr/bin/env bash
# The line index alone: the time to build the index of a generated document
# of about 150 MB (4 million CR LF lines) against `wc -l` on the same file,
# which reads it once and does nothing else (the floor), and the cost of
# fetching every line of a 65,535-line document once.
#
# Usage: bench/lineindex.sh            the full size
#        bench/lineindex.sh --small    small inputs, to keep the script working
# BUILD_DIR (default: build) is the configured build folder that holds
# bench/lineindex_bench; it is built there when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

lines=4000000
runs=7
if [[ ${1:-} == --small ]]; then
  lines=40000
  runs=3
fi

build_dir=${BUILD_DIR:-build}
bench="$build_dir/bench/lineindex_bench"
if [[ ! -x $bench ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DTEXTDOCS_BENCHMARKS=ON >/dev/null
  ninja -C "$build_dir" lineindex_bench >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lineindex-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Lines of 3 to about 70 bytes, 38 on average.
awk -v lines="$lines" 'BEGIN {
  pad = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  for (i = 1; i <= lines; i++) printf "%d %s\r\n", i, substr(pad, 1, i % 57)
}' >"$work/DOC.TXT"
awk 'BEGIN { for (i = 1; i <= 65535; i++) printf "Line %d of the fetch document, and some text\r\n", i }' \
  >"$work/FETCH.TXT"

# Milliseconds that a command takes, its output dropped.
elapsed_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cat "$work/DOC.TXT" >/dev/null  # both start from a warm cache
"$bench" build "$work/DOC.TXT"
expected=$(wc -l <"$work/DOC.TXT")
records=$(($(stat -c %s "$work/DOC.ARI") / 4))
if ((records != expected)); then
  echo "wrong index: $records records for $expected lines" >&2
  exit 1
fi

rebuild=() fresh=() wc_times=()
for ((i = 0; i < runs; i++)); do
  rebuild+=("$(elapsed_ms "$bench" build "$work/DOC.TXT")")  # replaces the index
  rm "$work/DOC.ARI"
  fresh+=("$(elapsed_ms "$bench" build "$work/DOC.TXT")")
  wc_times+=("$(elapsed_ms wc -l "$work/DOC.TXT")")
done
rebuild_ms=$(printf '%s\n' "${rebuild[@]}" | median)
fresh_ms=$(printf '%s\n' "${fresh[@]}" | median)
wc_ms=$(printf '%s\n' "${wc_times[@]}" | median)
((wc_ms > 0)) || wc_ms=1
rss_kib=$(/usr/bin/time -f %M "$bench" build "$work/DOC.TXT" 2>&1 >/dev/null | tail -n 1)

size_mb=$(awk -v b="$(stat -c %s "$work/DOC.TXT")" 'BEGIN { printf "%.0f", b / 1000000 }')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "line index of a $size_mb MB document, $expected lines (median of $runs runs):"
printf '  %-28s %6s ms\n' "wc -l" "$wc_ms"
printf '  %-28s %6s ms   ratio %s (target <= 2.0)\n' "build, no index yet" "$fresh_ms" \
  "$(ratio "$fresh_ms" "$wc_ms")"
printf '  %-28s %6s ms   ratio %s\n' "build over an old index" "$rebuild_ms" \
  "$(ratio "$rebuild_ms" "$wc_ms")"
printf '  %-28s %6s KiB (target < 8192)\n' "peak memory of the build" "$rss_kib"

"$bench" build "$work/FETCH.TXT"
fetch=()
for ((i = 0; i < runs; i++)); do
  fetch+=("$("$bench" fetch "$work/FETCH.TXT" | awk '{ print $(NF - 3) }')")
done
echo "fetching every line of a 65,535-line document once: $(printf '%s\n' "${fetch[@]}" | median) ns per line"
