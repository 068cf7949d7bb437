#!/usr/bin/env bash
# `cmake --install` puts both programs in bin/, their manual pages gzipped in
# share/man/man1/ and the README, copyright and changelog in
# share/doc/textdocs/; the pages render without a single groff warning and
# name the version the programs report.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in contbld plaintxt; do
  [[ -x $prefix/bin/$program ]] || { echo "missing bin/$program"; exit 1; }
  page=$prefix/share/man/man1/$program.1.gz
  [[ -f $page ]] || { echo "missing share/man/man1/$program.1.gz"; exit 1; }
  zcat "$page" | cmp -s - "$source/man/$program.1" || { echo "$program.1.gz differs from the source"; exit 1; }
  warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
  [[ -z $warnings ]] || { echo "$program.1: $warnings"; exit 1; }
  zcat "$page" | grep -q "^\.TH .* \"$program $version\"" || { echo "$program.1 does not name version $version"; exit 1; }
  # The installed program runs and names itself.
  [[ $("$prefix/bin/$program" --version) == "$program $version" ]] || { echo "$program --version"; exit 1; }
done
for file in README.md copyright changelog.gz; do
  [[ -f $prefix/share/doc/textdocs/$file ]] || { echo "missing share/doc/textdocs/$file"; exit 1; }
done
# The pages hold the sections a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"\?$section" "$source/man/contbld.1" || { echo "contbld.1 lacks $section"; exit 1; }
  grep -q "^\.SH \"\?$section" "$source/man/plaintxt.1" || { echo "plaintxt.1 lacks $section"; exit 1; }
done
echo "install layout and manual pages ok"
