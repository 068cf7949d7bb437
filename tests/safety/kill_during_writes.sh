#!/usr/bin/env bash
# kill -9 at random moments of contbld's index build and of a plaintxt
# conversion, both over old files. After each kill every old file is whole
# (as it was, or replaced by the complete new one, never partial) and no
# other file is left but, from a kill at the moment of a rename, the new
# file under its temporary name; a rerun removes that and writes the same
# bytes as a clean run.
#
# Usage: tests/safety/kill_during_writes.sh CONTBLD PLAINTXT [MEGABYTES [ROUNDS]]
#   e.g. tests/safety/kill_during_writes.sh build/src/contbld/driver/contbld \
#          build/src/plaintxt/plaintxt
# 200 MB and 50 rounds a program by default (about two minutes); ctest runs
# a small one.
set -euo pipefail

contbld=$(realpath "$1")
plaintxt=$(realpath "$2")
megabytes=${3:-200}
rounds=${4:-50}
work=$(mktemp -d "${TMPDIR:-/tmp}/kill-nine-XXXXXX")
trap 'rm -rf "$work"' EXIT
problems=0

problem() {
  echo "PROBLEM: $*" >&2
  problems=$((problems + 1))
}

now_ms() { date +%s%3N; }

# A random moment, in seconds, of a run that takes `duration` milliseconds
# when clean. Every other round aims at its end, from 80% to 120% of it,
# where the new files are named and put in place of the old.
random_moment() {
  awk -v r="$RANDOM" -v d="$1" -v round="$2" 'BEGIN {
    part = round % 2 ? r / 32767 : 0.8 + 0.4 * r / 32767
    printf "%.3f", part * d / 1000
  }'
}

# Runs a program in the background, kills it with SIGKILL at a random moment
# of `duration`; prints "killed" or "finished" (when it ended first).
kill_at_random() {
  local duration=$1 round=$2 folder=$3
  shift 3
  (cd "$folder" && exec "$@" </dev/null >/dev/null 2>&1) &
  local pid=$!
  sleep "$(random_moment "$duration" "$round")"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || true
    echo killed
  else
    wait "$pid" 2>/dev/null || true
    echo finished
  fi
}

# The folder holds exactly these names, but for those that match the
# pattern `leave_out` where one is given.
expect_names() {
  local folder=$1 expected=$2 leave_out=${3:-} actual
  actual=$(cd "$folder" && ls -A | { grep -vE "${leave_out:-^$}" || true; } | tr '\n' ' ')
  [[ $actual == "$expected" ]] || problem "files in $folder: '$actual', expected '$expected'"
}

# A kill at the moment of a rename may leave the new file under its
# temporary name (NAME.XXXXXX); the rerun must remove it.
temporary_name='^(DOC\.ARI|DOC\.ARD|CONVERTED\.TXT)\.[A-Za-z0-9]{6}$'

# How many such temporary files the folder holds.
left_temporaries() {
  (cd "$1" && ls -A) | grep -cE "$temporary_name" || true
}

# `file` is byte for byte one of the others; prints which (old or new).
old_or_new() {
  local file=$1 old=$2 new=$3
  if cmp -s "$file" "$old"; then
    echo old
  elif cmp -s "$file" "$new"; then
    echo new
  else
    echo partial
  fi
}

# ---- The inputs

inputs=$work/inputs
mkdir "$inputs"
# (yes ends by the broken pipe once head has enough)
{ yes $'Lorem ipsum dolor sit amet, consectetur adipiscing elit, 0123456789\r' || true; } |
  head -c $((megabytes * 1024 * 1024)) >"$inputs/DOC.TXT"
printf 'C\r\nU\r\n' >"$inputs/DOC.MAK"

# The clean outputs: the old ones of a shorter document, then the new ones.
clean=$work/clean
mkdir "$clean"
head -c 100000 "$inputs/DOC.TXT" >"$clean/DOC.TXT"
cp "$inputs/DOC.MAK" "$clean/"
(cd "$clean" && "$contbld" DOC >/dev/null 2>&1)
mv "$clean/DOC.ARI" "$inputs/OLD.ARI"
mv "$clean/DOC.ARD" "$inputs/OLD.ARD"
printf 'OLD UPPER CASE TITLE/1\r\n' >>"$inputs/OLD.ARD"
cp "$inputs/DOC.TXT" "$clean/DOC.TXT"
start=$(now_ms)
(cd "$clean" && "$contbld" DOC >/dev/null 2>&1)
contbld_ms=$(($(now_ms) - start))
printf 'an earlier conversion\r\n' >"$inputs/OLD.TXT"
start=$(now_ms)
(cd "$clean" && "$plaintxt" DOC.TXT CONVERTED.TXT >/dev/null 2>&1)
plaintxt_ms=$(($(now_ms) - start))

echo "kill -9 during writes: ${megabytes} MB, ${rounds} rounds a program;" \
  "clean runs take ${contbld_ms} ms (contbld) and ${plaintxt_ms} ms (plaintxt)"

# ---- contbld: a stale old index and an old contents file

declare -A seen=()
folder=$work/contbld
mkdir "$folder"
ln "$inputs/DOC.TXT" "$folder/DOC.TXT" 2>/dev/null || cp "$inputs/DOC.TXT" "$folder/DOC.TXT"
cp "$inputs/DOC.MAK" "$folder/"
for ((round = 1; round <= rounds; round++)); do
  cp "$inputs/OLD.ARI" "$folder/DOC.ARI"
  cp "$inputs/OLD.ARD" "$folder/DOC.ARD"
  touch -d '2 days ago' "$folder/DOC.ARI"  # older than the document: rebuilt
  how=$(kill_at_random "$contbld_ms" "$round" "$folder" "$contbld" DOC)
  expect_names "$folder" "DOC.ARD DOC.ARI DOC.MAK DOC.TXT " "$temporary_name"
  left=$(left_temporaries "$folder")
  index=$(old_or_new "$folder/DOC.ARI" "$inputs/OLD.ARI" "$clean/DOC.ARI")
  contents=$(old_or_new "$folder/DOC.ARD" "$inputs/OLD.ARD" "$clean/DOC.ARD")
  [[ $index != partial ]] || problem "contbld round $round: a partial index"
  [[ $contents != partial ]] || problem "contbld round $round: a partial contents file"
  outcome="contbld $how: index $index, contents $contents"
  ((left == 0)) || outcome+=", $left temporary file left"
  seen[$outcome]=$((${seen[$outcome]:-0} + 1))
  (cd "$folder" && "$contbld" DOC >/dev/null 2>&1) || problem "contbld round $round: the rerun failed"
  expect_names "$folder" "DOC.ARD DOC.ARI DOC.MAK DOC.TXT "
  cmp -s "$folder/DOC.ARI" "$clean/DOC.ARI" || problem "contbld round $round: rerun index differs"
  cmp -s "$folder/DOC.ARD" "$clean/DOC.ARD" || problem "contbld round $round: rerun contents differ"
done
rm -rf "$folder"

# ---- plaintxt: an old target

folder=$work/plaintxt
mkdir "$folder"
ln "$inputs/DOC.TXT" "$folder/DOC.TXT" 2>/dev/null || cp "$inputs/DOC.TXT" "$folder/DOC.TXT"
for ((round = 1; round <= rounds; round++)); do
  cp "$inputs/OLD.TXT" "$folder/CONVERTED.TXT"
  how=$(kill_at_random "$plaintxt_ms" "$round" "$folder" "$plaintxt" DOC.TXT CONVERTED.TXT)
  expect_names "$folder" "CONVERTED.TXT DOC.TXT " "$temporary_name"
  left=$(left_temporaries "$folder")
  target=$(old_or_new "$folder/CONVERTED.TXT" "$inputs/OLD.TXT" "$clean/CONVERTED.TXT")
  [[ $target != partial ]] || problem "plaintxt round $round: a partial target"
  outcome="plaintxt $how: target $target"
  ((left == 0)) || outcome+=", $left temporary file left"
  seen[$outcome]=$((${seen[$outcome]:-0} + 1))
  (cd "$folder" && "$plaintxt" DOC.TXT CONVERTED.TXT >/dev/null 2>&1) ||
    problem "plaintxt round $round: the rerun failed"
  expect_names "$folder" "CONVERTED.TXT DOC.TXT "
  cmp -s "$folder/CONVERTED.TXT" "$clean/CONVERTED.TXT" || problem "plaintxt round $round: rerun differs"
done

for outcome in "${!seen[@]}"; do echo "  ${seen[$outcome]}x $outcome"; done | sort -k2
echo "problems: $problems"
[[ $problems -eq 0 ]]
