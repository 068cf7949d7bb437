#!/usr/bin/env bash
# Builds the Debian package from the release preset (cpack --preset deb),
# checks its file list and its dependencies, runs lintian on it (no error
# allowed), then unpacks it into a temporary root with dpkg-deb -x and runs
# both programs from there: --version, and a real conversion each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset release && cmake --build --preset release -j "$jobs" &&
  cpack --preset deb; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "building the package failed" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
package=build-release/textdocs_${version}_$(dpkg --print-architecture).deb
[[ -f $package ]] || { echo "no package $package" >&2; exit 1; }
echo "package: $package"

fail() {
  echo "package check failed: $*" >&2
  exit 1
}

# The files, and nothing else.
expected="./usr/bin/contbld
./usr/bin/plaintxt
./usr/share/doc/textdocs/README.md
./usr/share/doc/textdocs/changelog.gz
./usr/share/doc/textdocs/copyright
./usr/share/man/man1/contbld.1.gz
./usr/share/man/man1/plaintxt.1.gz"
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ $files == "$expected" ]] || fail "the file list is
$files
instead of
$expected"
dpkg-deb -f "$package" Depends | grep -q 'libstdc++6' || fail "no dependency on the C++ runtime"

# lintian: no error; warnings and notes are shown.
lintian_output=$(lintian --fail-on error --info --display-info "$package" 2>&1) || {
  echo "$lintian_output" >&2
  fail "lintian reports errors"
}
grep -E '^[EWI]: ' <<<"$lintian_output" || true
echo "lintian: $(grep -c '^E: ' <<<"$lintian_output" || true) errors," \
  "$(grep -c '^W: ' <<<"$lintian_output" || true) warnings," \
  "$(grep -c '^I: ' <<<"$lintian_output" || true) notes"

# The programs as unpacked from the package.
root=$(mktemp -d)
trap 'rm -rf "$root" "$log"' EXIT
dpkg-deb -x "$package" "$root"
for program in contbld plaintxt; do
  [[ $("$root/usr/bin/$program" --version) == "$program $version" ]] ||
    fail "$program --version does not say $program $version"
  zcat "$root/usr/share/man/man1/$program.1.gz" | cmp -s - "man/$program.1" ||
    fail "$program.1.gz is not the manual page"
done

work=$root/work
mkdir "$work"
printf 'one\ttwo\nthree\r\n\x01end' >"$work/in.dat"
printf 'onetwo\r\nthree\r\nend' >"$work/expected.txt"
"$root/usr/bin/plaintxt" "$work/in.dat" "$work/out.txt" </dev/null 2>/dev/null
cmp -s "$work/out.txt" "$work/expected.txt" ||
  fail "plaintxt converted in.dat into $(od -An -c "$work/out.txt")"

cp examples/REPORT.TXT examples/REPORT.MAK "$work"/
(cd "$work" && "$root/usr/bin/contbld" REPORT </dev/null 2>/dev/null)
[[ $(stat -c %s "$work/REPORT.ARI") == 800 ]] || fail "contbld wrote no index of 200 lines"
[[ $(head -n 1 "$work/REPORT.ARD" | tr -d '\r') == "12/0/1/15/1/14" ]] ||
  fail "contbld wrote no contents file of 12 entries"
echo "the unpacked programs run: --version, a plaintxt conversion, a contbld run"
