#!/usr/bin/env bash
# Builds both programs and runs them on the bundled sample files, in a copy
# under build/examples-run so that the samples themselves stay as they are.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build plaintxt contbld >/dev/null

run=build/examples-run
rm -rf "$run"
mkdir -p "$run"
cp examples/* "$run"/

show() { printf '\n--- %s ---\n' "$*"; }

show "plaintxt: the sample's bytes (cat -A: ^M is CR, \$ ends a line, M- marks a high byte)"
cat -A "$run/mixed-bytes.dat"
show "plaintxt mixed-bytes.dat mixed-bytes.txt -C -L40"
build/src/plaintxt/plaintxt "$run/mixed-bytes.dat" "$run/mixed-bytes.txt" -C -L40 </dev/null
show "the result"
cat -A "$run/mixed-bytes.txt"

show "plaintxt multilingual.txt multilingual.437 -U (a UTF-8 document; shown in code page 437)"
build/src/plaintxt/plaintxt "$run/multilingual.txt" "$run/multilingual.437" -U </dev/null
iconv -f CP437 -t UTF-8 "$run/multilingual.437" | tr -d '\r'

show "contbld REPORT (document REPORT.TXT, make file REPORT.MAK)"
cat "$run/REPORT.MAK"
(cd "$run" && ../src/contbld/driver/contbld REPORT </dev/null)
show "REPORT.ARD, the contents file"
cat "$run/REPORT.ARD" | tr -d '\r'
show "REPORT.ARI, the line index: $(($(stat -c %s "$run/REPORT.ARI") / 4)) records, the first ones"
od -A d -t u4 -N 40 "$run/REPORT.ARI"
