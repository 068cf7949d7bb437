#!/usr/bin/env bash
# Builds both programs (preset release: no tests, so only a compiler, CMake
# and Ninja are needed) and runs them on the bundled sample files, in a copy
# under build-release/examples-run so that the samples themselves stay as
# they are.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

bin=$PWD/build-release/src
run=build-release/examples-run
rm -rf "$run"
mkdir -p "$run"
cp examples/* "$run"/

show() { printf '\n--- %s ---\n' "$*"; }

show "plaintxt: the sample's bytes (cat -A: ^M is CR, \$ ends a line, M- marks a high byte)"
cat -A "$run/mixed-bytes.dat"
show "plaintxt mixed-bytes.dat mixed-bytes.txt -C -L40"
"$bin/plaintxt/plaintxt" "$run/mixed-bytes.dat" "$run/mixed-bytes.txt" -C -L40 </dev/null
show "the result"
cat -A "$run/mixed-bytes.txt"

show "plaintxt multilingual.txt multilingual.437 -U (a UTF-8 document; shown in code page 437)"
"$bin/plaintxt/plaintxt" "$run/multilingual.txt" "$run/multilingual.437" -U </dev/null
iconv -f CP437 -t UTF-8 "$run/multilingual.437" | tr -d '\r'

# contbld on one sample: its make file, the run, the contents file and the
# first records of the line index.
contbld_example() {
  local name=$1
  show "contbld $name: the make file $name.MAK"
  tr -d '\r' <"$run/$name.MAK"
  show "contbld $name (document $name.TXT)"
  (cd "$run" && "$bin/contbld/driver/contbld" "$name" </dev/null)
  show "$name.ARD, the contents file"
  tr -d '\r' <"$run/$name.ARD"
  show "$name.ARI, the line index: $(($(stat -c %s "$run/$name.ARI") / 4)) records, the first ten"
  od -A d -t u4 -N 40 "$run/$name.ARI"
}

contbld_example REPORT
contbld_example MANUAL
