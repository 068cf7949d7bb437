#!/usr/bin/env bash
# contbld's heading scans against grep: a full run over a generated document
# of 65,535 lines with the make file C, N, A, U and two M lines, index
# current, side by side with the same five searches done by `grep -n`, one
# grep per command; its peak memory; and the same run in a real terminal
# (tmux, 80x25) against headless, which shows whether drawing the progress
# boxes is kept out of the scan's way. Prints Markdown tables.
#
# Usage: bench/contbld.sh            the full size
#        bench/contbld.sh --small    a small document, to keep the script working
# BUILD_DIR names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

small=false
[[ ${1:-} == --small ]] && small=true
lines=65535
if $small; then
  lines=2000
  BENCH_RUNS=${BENCH_RUNS:-3}
  BENCH_WARMUP=${BENCH_WARMUP:-1}
fi
source bench/common.sh

build=${BUILD_DIR:-build}
bench_build "$build" contbld
contbld=$PWD/$build/src/contbld/driver/contbld
bench_require hyperfine grep tmux /usr/bin/time

BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/contbld-bench.XXXXXX")
export BENCH_WORK
trap 'tmux -S "$BENCH_WORK/tmux.socket" kill-server 2>/dev/null || true; rm -rf "$BENCH_WORK"' EXIT

# The document: prose lines of 40 to 78 characters, and every 40 lines a
# numbered heading, a second-level heading, a line in capitals, a chapter
# marker, a lettered heading and a note, so that every command finds work.
awk -v lines="$lines" 'BEGIN {
  srand(7)
  split("the of and to in a is that for it as was with be by on not this are or " \
        "from at which but have an they were there been one all their has would " \
        "when if so no out up what into more some could them can time only two " \
        "may other than then its over also river library reader station board", words, " ")
  n = length(words)
  section = 0; subsection = 0
  for (i = 0; i < lines; i++) {
    r = i % 40
    if (r == 0) { section++; subsection = 0; text = section ". Section heading number " section }
    else if (r == 10) { subsection++; text = section "." subsection ". Subsection " subsection " of section " section }
    else if (r == 20) text = "IMPORTANT NOTICE"
    else if (r == 25) text = "Chapter " section
    else if (r == 26) text = "Title of the chapter " section
    else if (r == 30) text = "A. Lettered heading"
    else if (r == 35) text = "Note: something to remember about section " section
    else if (r % 7 == 3) text = ""
    else {
      width = 40 + int(rand() * 39)
      word = words[1 + int(rand() * n)]
      text = toupper(substr(word, 1, 1)) substr(word, 2)
      while (length(text) < width) text = text " " words[1 + int(rand() * n)]
      text = substr(text, 1, width - 1)
      sub(/ +$/, "", text)
      text = text "."
    }
    printf "%s\r\n", text
  }
}' >"$BENCH_WORK/BIG.TXT"
printf 'C\r\nN\r\nA\r\nU\r\nM Chapter /1/See: \r\nM Note:/0/\r\n' >"$BENCH_WORK/BIG.MAK"

# The five commands as grep searches, as close as grep allows: N a section
# number with a dot before its last character, A a capital and a dot, U
# capitals with three before the last character (the CR counts as the line's
# end), and the two markers as fixed texts.
doc=$BENCH_WORK/BIG.TXT
cat >"$BENCH_WORK/five-greps.sh" <<SCRIPT
grep -nE '^ *[0-9][0-9.]*\..' $doc
grep -nE '^ *[A-Z]\.' $doc
grep -nE '^ *[^a-z]*[A-Z]{3}[^ ] *'\$'\r''\$' $doc
grep -nF 'Chapter ' $doc
grep -nF 'Note:' $doc
true
SCRIPT

# A first run builds the line index; from then on the runs are the scans.
(cd "$BENCH_WORK" && "$contbld" BIG </dev/null >/dev/null 2>&1)
entries=$(head -n 1 "$BENCH_WORK/BIG.ARD" | cut -d/ -f1)
run="cd $BENCH_WORK && $contbld BIG </dev/null"
bench_time "$BENCH_WORK/scans.json" "$run" "bash $BENCH_WORK/five-greps.sh"
ours=$(bench_field "$BENCH_WORK/scans.json" median 1)
theirs=$(bench_field "$BENCH_WORK/scans.json" median 2)
peak=$( (cd "$BENCH_WORK" && bench_peak_kib "$contbld" BIG))
bench_in_terminal "$BENCH_WORK/terminal.json" "cd $BENCH_WORK && $contbld BIG </dev/tty" \
  "cd $BENCH_WORK && $contbld BIG </dev/null >/dev/null 2>&1"
terminal=$(bench_field "$BENCH_WORK/terminal.json" median 1)
headless=$(bench_field "$BENCH_WORK/terminal.json" median 2)

echo "#### contbld's scans"
echo
echo "A document of $lines lines ($(stat -c %s "$doc") bytes), make file C, N, A, U, M, M," \
  "index current ($entries entries found)."
echo
echo "| run | time | ratio | peak memory |"
echo "|---|---|---|---|"
echo "| contbld, headless | $(bench_seconds "$ours") | $(bench_ratio "$ours" "$theirs") against the greps" \
  "(CPU $(bench_ratio "$(bench_cpu "$BENCH_WORK/scans.json" 1)" \
    "$(bench_cpu "$BENCH_WORK/scans.json" 2)")) | $(bench_mib "$peak") |"
echo "| five \`grep -n\` searches | $(bench_seconds "$theirs") | | |"
echo "| contbld in a terminal (tmux) | $(bench_seconds "$terminal") |" \
  "$(bench_ratio "$terminal" "$headless") against headless | |"
