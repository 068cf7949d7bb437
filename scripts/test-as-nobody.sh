#!/usr/bin/env bash
# Runs the plain tests once more as the unprivileged user nobody, with a
# temporary folder of its own: no test may need root to pass, and the cases
# that do need root must skip themselves. The sources are copied to a
# folder nobody can reach, built there, and the build handed to nobody; the
# working tree itself is left as it is.
# Needs root (to become nobody); as any other user the tests ran unprivileged already.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: the tests already ran as $(id -un), who is not root"
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d /tmp/textdocs-nobody.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/source" "$work/tmp"
tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$work/source"

echo "building a copy in $work/source"
(cd "$work/source" && cmake --preset dev -DTEXTDOCS_BENCHMARKS=OFF >/dev/null &&
  cmake --build --preset dev -j "$jobs" >/dev/null)
chown -R nobody:nogroup "$work/source/build" "$work/tmp"
chmod 700 "$work/tmp"

cd "$work/source"
setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
  env TMPDIR="$work/tmp" HOME="$work/tmp" ctest --preset dev -j "$jobs"
