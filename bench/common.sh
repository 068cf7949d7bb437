# Helpers of the benchmark scripts (sourced, not run).
#
# Every timing is hyperfine's: each command runs BENCH_WARMUP times untimed
# and BENCH_RUNS times timed, through the shell (whose start-up hyperfine
# measures and subtracts), with standard input from /dev/null unless the
# command says otherwise. What counts is the median elapsed time; the CPU
# time (user + system) is kept beside it, because other work on the machine
# stretches the elapsed time far more than the CPU time.

BENCH_RUNS=${BENCH_RUNS:-10}
BENCH_WARMUP=${BENCH_WARMUP:-2}

# bench_require TOOL...: fails naming the first tool that is missing.
bench_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "missing: $tool" >&2
      exit 1
    }
  done
}

# bench_build BUILD_DIR TARGET...: configures the build folder when needed
# and brings the targets up to date.
bench_build() {
  local build=$1
  shift
  # The benchmark programs are built only when asked for.
  local configure=(-DTEXTDOCS_BENCHMARKS=ON)
  [[ -f $build/build.ninja ]] || configure+=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S . -B "$build" "${configure[@]}" >/dev/null
  ninja -C "$build" "$@" >/dev/null
}

# bench_time JSON [--prepare CMD] COMMAND [[--prepare CMD] COMMAND...]:
# times the commands side by side with hyperfine into JSON; a --prepare
# runs before every run of the command after it. Before every run of every
# command the disk is settled (sync): the file system writes a replaced or
# emptied-and-rewritten file out when it is renamed or closed, and without
# it the write-out of one run's 150 MB would fall on the runs after it, of
# either side, by chance.
bench_time() {
  local json=$1
  shift
  local prepares=() commands=() prepare=true
  while (($#)); do
    if [[ $1 == --prepare ]]; then
      prepare=$2
      shift 2
      continue
    fi
    prepares+=(--prepare "$prepare && sync")
    commands+=("$1")
    prepare=true
    shift
  done
  # Its warnings (outliers, short runs) would break up the tables: they are
  # kept in a log, shown only when hyperfine fails.
  hyperfine --style none --warmup "$BENCH_WARMUP" --runs "$BENCH_RUNS" --export-json "$json" \
    "${prepares[@]}" "${commands[@]}" >"$BENCH_WORK/hyperfine.log" 2>&1 || {
    cat "$BENCH_WORK/hyperfine.log" >&2
    exit 1
  }
}

# bench_field JSON FIELD N: the field (median, user, system...) of the N-th
# command (from 1) of a hyperfine JSON file, in seconds.
bench_field() {
  awk -v field="\"$2\":" -v want="$3" '
    $1 == field { n++; if (n == want) { v = $2; sub(/,$/, "", v); print v + 0; exit } }' "$1"
}

# bench_cpu JSON N: the mean user + system seconds of the N-th command.
bench_cpu() {
  awk -v u="$(bench_field "$1" user "$2")" -v s="$(bench_field "$1" system "$2")" \
    'BEGIN { print u + s }'
}

# bench_seconds S: seconds with three decimals.
bench_seconds() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }

# bench_ratio A B: A / B with two decimals.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# bench_peak_kib COMMAND...: the peak resident memory of one run, in KiB.
bench_peak_kib() {
  /usr/bin/time -f %M -o "$BENCH_WORK/peak" "$@" </dev/null >/dev/null 2>&1 || true
  tail -n 1 "$BENCH_WORK/peak"
}

# bench_mib KIB: KiB as MiB with one decimal.
bench_mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# bench_in_terminal JSON COMMAND...: times the commands with hyperfine inside
# a real 80x25 terminal (a tmux pane). A command that should see the
# terminal as its standard input redirects it from /dev/tty itself.
bench_in_terminal() {
  local json=$1
  shift
  local socket="$BENCH_WORK/tmux.socket" script="$BENCH_WORK/in-terminal.sh"
  {
    printf 'hyperfine --style basic --output inherit --warmup %s --runs %s --export-json %q' \
      "$BENCH_WARMUP" "$BENCH_RUNS" "$json"
    printf ' %q' "$@"
    printf '\necho $? > %q\n' "$BENCH_WORK/terminal.status"
  } >"$script"
  rm -f "$BENCH_WORK/terminal.status"
  TERM=xterm-256color tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 "bash $script"
  local waited=0
  while [[ ! -s $BENCH_WORK/terminal.status ]]; do
    sleep 0.2
    if ((++waited > 3000)); then
      echo "the terminal run did not end" >&2
      exit 1
    fi
  done
  tmux -S "$socket" kill-server 2>/dev/null || true
  if [[ $(cat "$BENCH_WORK/terminal.status") != 0 ]]; then
    echo "the terminal run failed" >&2
    exit 1
  fi
}
