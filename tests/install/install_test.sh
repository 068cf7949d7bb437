#!/usr/bin/env bash
# `cmake --install` puts both programs in bin/ and their manual pages in
# share/man/man1/, and the pages render without a single groff warning.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in contbld plaintxt; do
  [[ -x $prefix/bin/$program ]] || { echo "missing bin/$program"; exit 1; }
  page=$prefix/share/man/man1/$program.1
  [[ -f $page ]] || { echo "missing share/man/man1/$program.1"; exit 1; }
  cmp -s "$page" "$source/man/$program.1" || { echo "$program.1 differs from the source"; exit 1; }
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [[ -z $warnings ]] || { echo "$program.1: $warnings"; exit 1; }
  # The installed program runs and names itself.
  "$prefix/bin/$program" --version | grep -q "^$program 1.6" || { echo "$program --version"; exit 1; }
done
# The pages hold the sections a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"\?$section" "$source/man/contbld.1" || { echo "contbld.1 lacks $section"; exit 1; }
  grep -q "^\.SH \"\?$section" "$source/man/plaintxt.1" || { echo "plaintxt.1 lacks $section"; exit 1; }
done
echo "install layout and manual pages ok"
