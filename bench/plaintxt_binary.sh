# Sourced by the plaintxt benchmarks: sets `plaintxt` to the absolute path of
# $PLAINTXT, or of build/src/plaintxt/plaintxt of this checkout (build it with
# -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo), or stops with a message.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
plaintxt=${PLAINTXT:-$here/build/src/plaintxt/plaintxt}
if [[ ! -x $plaintxt ]]; then
  echo "plaintxt not found at $plaintxt: build it or set PLAINTXT" >&2
  exit 1
fi
plaintxt=$(cd "$(dirname "$plaintxt")" && pwd)/$(basename "$plaintxt")
