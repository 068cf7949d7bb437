#!/usr/bin/env bash
# The benchmarks, as Markdown tables ready for the README:
#
#   - plaintxt, one table per input: each option set against the tool a user
#     would pick instead (tr -cd for the default, unix2dos for the line
#     ends, cat -v for -C, fold -w 80 for -L80; on UTF-8 prose, -U against
#     iconv -f UTF-8 -t ASCII//TRANSLIT piped into plaintxt and against
#     plaintxt without -U) and against the copy floor, dd bs=128K copying
#     the same input; and plaintxt's peak memory;
#   - contbld's line index build against wc -l on the first two inputs;
#   - both in a real terminal (tmux, 80x25) against headless;
#   - contbld's heading scans against grep (bench/contbld.sh) and the cost
#     of a line fetch.
#
# The inputs are made by bench/make_corpus from fixed seeds, 150 MB each:
# short CR LF lines (with LF-only and lone-CR ends, tabs, page breaks and
# high bytes), long LF-only lines, UTF-8 prose and random bytes. Every
# timing is hyperfine's median of BENCH_RUNS runs (default 10) after
# BENCH_WARMUP (default 2), with the target emptied and the disk settled
# (sync) before every run of either side; ratios are ours / theirs, below
# 1.00 meaning faster, and are given for the CPU time (user + system) too,
# which other work on the machine disturbs much less than the elapsed time.
#
# Usage: bench/run.sh            the full size (a few minutes)
#        bench/run.sh --small    2 MB inputs and 3 runs, to keep the scripts working
# BUILD_DIR names the build folder (default: build); TMPDIR where the
# inputs go (600 MB for the full size).
set -euo pipefail
cd "$(dirname "$0")/.."

small=false
[[ ${1:-} == --small ]] && small=true
if $small; then
  BENCH_RUNS=${BENCH_RUNS:-3}
  BENCH_WARMUP=${BENCH_WARMUP:-1}
  size=2000000
else
  size=150000000
fi
source bench/common.sh

build=${BUILD_DIR:-build}
bench_build "$build" plaintxt contbld make_corpus lineindex_bench
plaintxt=$PWD/$build/src/plaintxt/plaintxt
contbld=$PWD/$build/src/contbld/driver/contbld
make_corpus=$PWD/$build/bench/make_corpus
bench_require hyperfine tr fold cat unix2dos iconv dd wc tmux truncate /usr/bin/time

BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/textdocs-bench.XXXXXX")
export BENCH_WORK
trap 'tmux -S "$BENCH_WORK/tmux.socket" kill-server 2>/dev/null || true; rm -rf "$BENCH_WORK"' EXIT

kinds=(short-crlf long-lf utf8-prose random)
titles=("short CR LF lines" "long LF lines" "UTF-8 prose" "random bytes")
for kind in "${kinds[@]}"; do "$make_corpus" "$kind" "$size" "$BENCH_WORK/$kind.dat"; done
target=$BENCH_WORK/target.txt
: >"$target"
empty="truncate -s 0 $target"

mb=$(awk -v b="$size" 'BEGIN { printf "%g", b / 1e6 }')
echo "### Figures of the run of $(date -u +%Y-%m-%d), $(git describe --always --dirty 2>/dev/null || echo '?')"
echo
echo "$(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)); load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the start. Inputs of $mb MB; medians of $BENCH_RUNS runs" \
  "after $BENCH_WARMUP, the target emptied and the disk settled (sync) before each; ratios ours / theirs (CPU: user + system)."

# pair RATIO_ELAPSED RATIO_CPU: "0.46 (CPU 0.44)".
pair() { printf '%s (CPU %s)' "$1" "$2"; }

max_peak=0
for i in "${!kinds[@]}"; do
  input=$BENCH_WORK/${kinds[i]}.dat
  bench_time "$BENCH_WORK/floor.json" --prepare "$empty" "dd if=$input of=$target bs=128K status=none"
  floor=$(bench_field "$BENCH_WORK/floor.json" median 1)
  floor_cpu=$(bench_cpu "$BENCH_WORK/floor.json" 1)
  echo
  echo "#### Input $((i + 1)): ${titles[i]}"
  echo
  echo "Copy floor (\`dd bs=128K\` into an emptied file): $(bench_seconds "$floor")" \
    "(CPU $(bench_seconds "$floor_cpu"))."
  echo
  echo "| plaintxt | time | peer | peer's time | ours / peer | ours / copy floor | peak memory |"
  echo "|---|---|---|---|---|---|---|"
  # row OPTIONS PEER_NAME PEER_COMMAND (the peer reads the input on standard input)
  row() {
    local options=$1 peer_name=$2 peer=$3 json=$BENCH_WORK/row.json
    local ours="$plaintxt $input $target $options </dev/null"
    if [[ -n $peer ]]; then
      bench_time "$json" --prepare "$empty" "$ours" --prepare "$empty" "$peer < $input > $target"
    else
      bench_time "$json" --prepare "$empty" "$ours"
    fi
    local time cpu
    time=$(bench_field "$json" median 1)
    cpu=$(bench_cpu "$json" 1)
    row_time=$time row_cpu=$cpu
    $empty
    local peak
    # shellcheck disable=SC2086 # the options are words
    peak=$(bench_peak_kib "$plaintxt" "$input" "$target" $options)
    ((peak > max_peak)) && max_peak=$peak
    local peer_time="" peer_ratio=""
    if [[ -n $peer ]]; then
      local theirs theirs_cpu
      theirs=$(bench_field "$json" median 2)
      theirs_cpu=$(bench_cpu "$json" 2)
      peer_time=$(bench_seconds "$theirs")
      peer_ratio=$(pair "$(bench_ratio "$time" "$theirs")" "$(bench_ratio "$cpu" "$theirs_cpu")")
    fi
    echo "| \`${options:-(default)}\` | $(bench_seconds "$time") | ${peer_name:+\`$peer_name\`} |" \
      "$peer_time | $peer_ratio | $(pair "$(bench_ratio "$time" "$floor")" \
        "$(bench_ratio "$cpu" "$floor_cpu")") | $(bench_mib "$peak") |"
  }
  row "" "tr -cd '\\n\\r\\40-\\176\\240-\\377'" "tr -cd '\\n\\r\\40-\\176\\240-\\377'"
  default_time=$row_time default_cpu=$row_cpu
  row "" "unix2dos" "unix2dos -f -q"
  row "-C" "cat -v" "cat -v"
  row "-L80" "fold -w 80" "fold -w 80"
  row "-M4 -L72" "" ""
  row "-S -B" "" ""
  row "-P" "" ""
  # The same into a target that is not there. An old target, even an empty
  # one, is replaced by a rename once the new file is complete; ext4 writes
  # the new file's data out before such a rename returns (its guard for
  # files replaced without fsync), which plaintxt starts as it writes. A
  # new target is written in place and left to the system's own write-out.
  bench_time "$BENCH_WORK/new.json" --prepare "rm -f $target" "$plaintxt $input $target </dev/null"
  new_time=$(bench_field "$BENCH_WORK/new.json" median 1)
  echo "| \`(default)\`, no old target | $(bench_seconds "$new_time") | | | |" \
    "$(pair "$(bench_ratio "$new_time" "$floor")" \
      "$(bench_ratio "$(bench_cpu "$BENCH_WORK/new.json" 1)" "$floor_cpu")") | |"
  if [[ ${kinds[i]} == utf8-prose ]]; then
    # -U against the pipeline a user would build instead (iconv in the
    # C.UTF-8 locale, where it knows the transliterations) and against
    # plaintxt without -U on the same bytes.
    row "-U" "iconv -f UTF-8 -t ASCII//TRANSLIT \\| plaintxt /dev/stdin" \
      "{ LC_ALL=C.UTF-8 iconv -f UTF-8 -t ASCII//TRANSLIT | $plaintxt /dev/stdin /dev/stdout; }"
    echo
    echo "\`-U\` against plaintxt without \`-U\` on the same bytes:" \
      "$(pair "$(bench_ratio "$row_time" "$default_time")" "$(bench_ratio "$row_cpu" "$default_cpu")")" \
      "(target: at most 1.50)."
  fi
done
echo
echo "Peak memory of plaintxt over all runs: $(bench_mib "$max_peak") (target: under 8 MiB)."

# The line index: contbld on a document with an empty make file, so that
# the run is the index build (the index removed before each run). Only a CR
# ends a line for contbld: LF-only lines make an index of one record, and
# the build is the scan alone.
echo
echo "#### Line index build"
echo
echo "| document | contbld (index build) | \`wc -l\` | ratio | peak memory |"
echo "|---|---|---|---|---|"
index_dir=$BENCH_WORK/index
mkdir "$index_dir"
for i in 0 1; do
  document=$index_dir/DOC$((i + 1)).TXT
  ln "$BENCH_WORK/${kinds[i]}.dat" "$document"
  : >"${document%.TXT}.MAK"
  stale="rm -f ${document%.TXT}.ARI ${document%.TXT}.ARD"
  build_index="cd $index_dir && $contbld $(basename "$document") </dev/null"
  bench_time "$BENCH_WORK/index.json" --prepare "$stale" "$build_index" "wc -l $document"
  $stale
  peak=$( (cd "$index_dir" && bench_peak_kib "$contbld" "$(basename "$document")"))
  records=$(($(stat -c %s "${document%.TXT}.ARI") / 4))
  ((records >= 1)) || {
    echo "no index was built for ${titles[i]}" >&2
    exit 1
  }
  ours=$(bench_field "$BENCH_WORK/index.json" median 1)
  theirs=$(bench_field "$BENCH_WORK/index.json" median 2)
  noun=records
  ((records == 1)) && noun=record
  echo "| ${titles[i]} ($records $noun) | $(bench_seconds "$ours") | $(bench_seconds "$theirs") |" \
    "$(pair "$(bench_ratio "$ours" "$theirs")" "$(bench_ratio "$(bench_cpu "$BENCH_WORK/index.json" 1)" \
      "$(bench_cpu "$BENCH_WORK/index.json" 2)")") | $(bench_mib "$peak") |"
done

# The same runs with the screen drawn on a real terminal: standard input and
# output are the tmux pane's terminal, against headless in the same pane.
echo
echo "#### In a terminal (tmux, 80x25) against headless"
echo
echo "| run | terminal | headless | ratio |"
echo "|---|---|---|---|"
first=$BENCH_WORK/${kinds[0]}.dat
bench_in_terminal "$BENCH_WORK/terminal.json" \
  --prepare "$empty" "$plaintxt $first $target </dev/tty" \
  --prepare "$empty" "$plaintxt $first $target </dev/null >/dev/null 2>&1"
terminal=$(bench_field "$BENCH_WORK/terminal.json" median 1)
headless=$(bench_field "$BENCH_WORK/terminal.json" median 2)
echo "| plaintxt, ${titles[0]} | $(bench_seconds "$terminal") | $(bench_seconds "$headless") |" \
  "$(bench_ratio "$terminal" "$headless") |"
document=$index_dir/DOC1.TXT
stale="rm -f ${document%.TXT}.ARI ${document%.TXT}.ARD"
bench_in_terminal "$BENCH_WORK/terminal.json" \
  --prepare "$stale" "cd $index_dir && $contbld DOC1.TXT </dev/tty" \
  --prepare "$stale" "cd $index_dir && $contbld DOC1.TXT </dev/null >/dev/null 2>&1"
terminal=$(bench_field "$BENCH_WORK/terminal.json" median 1)
headless=$(bench_field "$BENCH_WORK/terminal.json" median 2)
echo "| contbld index build, ${titles[0]} | $(bench_seconds "$terminal") |" \
  "$(bench_seconds "$headless") | $(bench_ratio "$terminal" "$headless") |"

# The line fetch: every line of a 65,535-line document once, one read of
# the index record and one of the line each, nothing cached.
awk 'BEGIN { for (i = 1; i <= 65535; i++) printf "Line %d of the fetch document, and some text\r\n", i }' \
  >"$BENCH_WORK/FETCH.TXT"
"$PWD/$build/bench/lineindex_bench" build "$BENCH_WORK/FETCH.TXT"
fetch=()
for ((run = 0; run < BENCH_RUNS; run++)); do
  fetch+=("$("$PWD/$build/bench/lineindex_bench" fetch "$BENCH_WORK/FETCH.TXT" | awk '{ print $(NF - 3) }')")
done
echo
echo "Fetching every line of a 65,535-line document once: $(printf '%s\n' "${fetch[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ns a line (median of $BENCH_RUNS runs)."

echo
if $small; then
  bench/contbld.sh --small
else
  bench/contbld.sh
fi
echo
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
