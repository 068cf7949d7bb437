#!/usr/bin/env bash
# contbld's heading scans against grep: a full run over a generated document
# of 65,535 lines with the make file C, N, A, U and two M lines, side by side
# with the same five searches done by `grep -n`, one grep per command.
# Also the peak memory of the run, and the same run in a real terminal (tmux)
# against headless, which shows whether drawing the progress boxes is kept
# out of the scan's way.
#
# Usage: bench/contbld.sh            the full size
#        bench/contbld.sh --small    a small document, to keep the script working
# BUILD_DIR names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

small=false
[[ ${1:-} == --small ]] && small=true
lines=65535
rounds=5
if $small; then
  lines=2000
  rounds=2
fi

build=${BUILD_DIR:-build}
contbld=$PWD/$build/src/contbld/driver/contbld
if [[ ! -x $contbld ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" contbld >/dev/null
fi

work=$(mktemp -d)
tmux_socket=contbld-bench-$$
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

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
}' >"$work/BIG.TXT"
printf 'C\r\nN\r\nA\r\nU\r\nM Chapter /1/See: \r\nM Note:/0/\r\n' >"$work/BIG.MAK"

now_ns() { date +%s%N; }

# The best of $rounds runs of a command, in milliseconds.
best_ms() {
  local best= start end elapsed
  for ((round = 0; round < rounds; round++)); do
    start=$(now_ns)
    "$@"
    end=$(now_ns)
    elapsed=$(((end - start) / 1000))
    if [[ -z $best || $elapsed -lt $best ]]; then best=$elapsed; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

run_contbld() { (cd "$work" && "$contbld" BIG </dev/null 2>/dev/null); }

# The five commands as grep searches, as close as grep allows: N a section
# number with a dot before its last character, A a capital and a dot, U
# capitals with three before the last character (the CR counts as the line's
# end), and the two markers as fixed texts.
five_greps() {
  grep -nE '^ *[0-9][0-9.]*\..' "$work/BIG.TXT" >/dev/null
  grep -nE '^ *[A-Z]\.' "$work/BIG.TXT" >/dev/null
  grep -nE '^ *[^a-z]*[A-Z]{3}[^ ] *'$'\r''$' "$work/BIG.TXT" >/dev/null
  grep -nF 'Chapter ' "$work/BIG.TXT" >/dev/null
  grep -nF 'Note:' "$work/BIG.TXT" >/dev/null || true
}

bytes=$(stat -c %s "$work/BIG.TXT")
printf 'contbld: document of %d lines (%d bytes), make file C, N, A, U, M, M\n' "$lines" "$bytes"

# A first run builds the line index; it is timed once, on its own.
start=$(now_ns)
run_contbld
end=$(now_ns)
cold_ms=$(awk -v ns="$((end - start))" 'BEGIN { printf "%.1f", ns / 1e6 }')
entries=$(head -n 1 "$work/BIG.ARD" | cut -d/ -f1)

# From here on the index is current: the runs below are the scans alone.
contbld_ms=$(best_ms run_contbld)
grep_ms=$(best_ms five_greps)
ratio=$(awk -v a="$contbld_ms" -v b="$grep_ms" 'BEGIN { printf "%.2f", a / b }')
rss_kb=$( (cd "$work" && /usr/bin/time -f %M "$contbld" BIG </dev/null 2>&1 >/dev/null) | tail -n 1)

printf '  headless, index built first: %8s ms (%s entries)\n' "$cold_ms" "$entries"
printf '  headless, index current:     %8s ms   best of %d\n' "$contbld_ms" "$rounds"
printf '  five grep -n searches:       %8s ms   best of %d\n' "$grep_ms" "$rounds"
printf '  ratio contbld / greps:       %8s     (target: at most 3)\n' "$ratio"
printf '  peak resident memory:        %8s KiB  (target: under 8192)\n' "$rss_kb"

# The same run in a real 80x25 terminal: the program draws its boxes on the
# pane while it scans. Timed inside the pane, best of the same rounds.
if command -v tmux >/dev/null; then
  cat >"$work/in-terminal.sh" <<SCRIPT
cd "$work"
for round in \$(seq $rounds); do
  start=\$(date +%s%N)
  "$contbld" BIG
  end=\$(date +%s%N)
  echo \$(((end - start) / 1000)) >>"$work/terminal-times"
done
touch "$work/terminal-done"
SCRIPT
  TERM=xterm-256color tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
    "sh $work/in-terminal.sh"
  waited=0
  while [[ ! -e $work/terminal-done && $waited -lt 1200 ]]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if [[ -e $work/terminal-done ]]; then
    terminal_ms=$(sort -n "$work/terminal-times" | head -n 1 | awk '{ printf "%.1f", $1 / 1000 }')
    terminal_ratio=$(awk -v a="$terminal_ms" -v b="$contbld_ms" 'BEGIN { printf "%.2f", a / b }')
    printf '  in a terminal (tmux):        %8s ms   best of %d\n' "$terminal_ms" "$rounds"
    printf '  ratio terminal / headless:   %8s     (target: at most 2)\n' "$terminal_ratio"
  else
    echo "  in a terminal (tmux): did not finish"
  fi
fi
