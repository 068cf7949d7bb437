#!/usr/bin/env bash
# Times plaintxt against the tools a user would pick instead, in one run on
# the same generated inputs:
#
#   default options   vs  tr -cd '\n\r\40-\176\240-\377'   (the same deletions)
#   -L80              vs  fold -w 80
#   -C                vs  cat -v
#   default options   vs  unix2dos                          (the line ends)
#
# Usage: bench/plaintxt.sh [size in MB, default 150]
# The binary is $PLAINTXT, or build/src/plaintxt/plaintxt of this checkout
# (build it with -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo).
#
# Two inputs of the given size are made in a temporary folder: text with
# CR LF / LF / CR line ends, tabs, form feeds and high bytes, and random
# bytes. Every command reads a file and writes to /dev/null, headless
# (standard input /dev/null, standard error discarded); the best of 3 runs
# counts. Printed: each pair's elapsed and CPU times and their ratios
# plaintxt/peer (at most 1.00 is the target), and plaintxt's peak resident
# memory (target: under 8 MiB). Last, the text input once more with plaintxt in a real terminal
# (tmux, 80x25) against headless: throttled drawing should keep it within 2x.
set -euo pipefail

size_mb=${1:-150}
source "$(dirname "$0")/plaintxt_binary.sh"
for tool in perl tr fold cat unix2dos /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/plaintxt-bench.XXXXXX")
tmux_socket="$work/tmux.socket"
cleanup() {
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bytes=$((size_mb * 1024 * 1024))

# A block of about 4 MB of text, repeated up to the size.
perl -e '
  srand(1991);
  my @words = qw(the of and to in a is that for it as was with be by on not he this are or his
                 from at which but have an they you were her she there been one all we their
                 document line index contents heading section printable converter text file);
  my @high = ("caf\xe9", "na\xefve", "\xbfqu\xe9?", "\x85quote\x94", "\xa0nbsp", "\xfe\xff");
  my @ends = ("\r\n") x 6;
  push @ends, ("\n") x 3, "\r";
  my ($out, $lines) = ("", 0);
  while (length($out) < 4_000_000) {
    my $line = "";
    my $target = 20 + int(rand(80));
    while (length($line) < $target) {
      my $r = rand();
      $line .= $r < 0.03 ? $high[int(rand(@high))] : $words[int(rand(@words))];
      $line .= rand() < 0.04 ? "\t" : " ";
    }
    $out .= $line . $ends[int(rand(@ends))];
    $out .= "\f" if ++$lines % 60 == 0;
  }
  print $out;
' >"$work/block.txt"
: >"$work/text.dat"
while (($(stat -c %s "$work/text.dat") < bytes)); do cat "$work/block.txt" >>"$work/text.dat"; done
truncate -s "$bytes" "$work/text.dat"
head -c "$bytes" /dev/urandom >"$work/random.dat"

now_ns() { date +%s%N; }

# best_of_3 <command...>: sets BEST (elapsed seconds), BEST_CPU (user +
# system seconds) and PEAK_KB (largest resident set), each over 3 runs. The
# CPU time is printed too because other work on the machine stretches the
# elapsed time far more than the time the command itself needs.
best_of_3() {
  local best="" best_cpu="" peak=0 start end elapsed cpu kb
  for _ in 1 2 3; do
    start=$(now_ns)
    /usr/bin/time -f '%U %S %M' -o "$work/usage" "$@" </dev/null 2>/dev/null
    end=$(now_ns)
    elapsed=$((end - start))
    if [[ -z $best || $elapsed -lt $best ]]; then best=$elapsed; fi
    read -r user system kb < <(tail -n 1 "$work/usage")
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')
    if [[ -z $best_cpu || $cpu -lt $best_cpu ]]; then best_cpu=$cpu; fi
    ((kb > peak)) && peak=$kb
  done
  BEST=$(awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }')
  BEST_CPU=$(awk -v ms="$best_cpu" 'BEGIN { printf "%.2f", ms / 1000 }')
  PEAK_KB=$peak
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

overall_peak_kb=0
compare() {  # compare <label> <input> <plaintxt options...> -- <peer command...>
  local label=$1 input=$2
  shift 2
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  best_of_3 "$plaintxt" "$input" /dev/null "${options[@]}"
  local ours=$BEST ours_cpu=$BEST_CPU ours_kb=$PEAK_KB
  ((ours_kb > overall_peak_kb)) && overall_peak_kb=$ours_kb
  best_of_3 sh -c "$* < \"\$0\" > /dev/null" "$input"
  printf '%-30s %7.3f s %7.3f s %6s   %5.2f s %5.2f s %6s   %5d KiB\n' "$label" \
    "$ours" "$BEST" "$(ratio "$ours" "$BEST")" \
    "$ours_cpu" "$BEST_CPU" "$(ratio "$ours_cpu" "$BEST_CPU")" "$ours_kb"
}

echo "plaintxt: $plaintxt"
echo "inputs: $size_mb MB of text and $size_mb MB of random bytes (best of 3 runs)"
echo
printf '%-30s %27s   %25s   %9s\n' "" "elapsed" "CPU (user + system)" "plaintxt"
printf '%-30s %9s %9s %6s   %7s %7s %6s   %9s\n' "pair" "plaintxt" "peer" "ratio" \
  "plaintxt" "peer" "ratio" "peak RSS"
for input in text random; do
  file="$work/$input.dat"
  compare "$input: default vs tr -cd" "$file" -- "tr -cd '\\n\\r\\40-\\176\\240-\\377'"
  compare "$input: -L80 vs fold -w 80" "$file" -L80 -- "fold -w 80"
  compare "$input: -C vs cat -v" "$file" -C -- "cat -v"
  compare "$input: default vs unix2dos" "$file" -- "unix2dos -f -q"
done
echo
echo "peak resident memory of plaintxt: $overall_peak_kb KiB (target: under 8192 KiB)"

# The same conversion in a real terminal: the progress screen is drawn, at
# most every few milliseconds.
if command -v tmux >/dev/null; then
  best_of_3 "$plaintxt" "$work/text.dat" /dev/null
  headless=$BEST
  terminal_best=""
  for run in 1 2 3; do
    rm -f "$work/terminal.ns"
    tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
      "start=\$(date +%s%N); '$plaintxt' '$work/text.dat' /dev/null; end=\$(date +%s%N); echo \$((end - start)) > '$work/terminal.ns.part'; mv '$work/terminal.ns.part' '$work/terminal.ns'"
    waited=0
    while [[ ! -s $work/terminal.ns ]]; do
      sleep 0.05
      if ((++waited > 2400)); then echo "the terminal run did not end" >&2; exit 1; fi
    done
    ns=$(cat "$work/terminal.ns")
    if [[ -z $terminal_best || $ns -lt $terminal_best ]]; then terminal_best=$ns; fi
    tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  done
  terminal=$(awk -v ns="$terminal_best" 'BEGIN { printf "%.3f", ns / 1e9 }')
  printf '\n%-30s %7.3f s %7.3f s %6s   (elapsed; target: at most 2.00)\n' \
    "text: terminal vs headless" "$terminal" "$headless" "$(ratio "$terminal" "$headless")"
fi
