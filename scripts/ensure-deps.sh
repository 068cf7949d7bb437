#!/usr/bin/env bash
# Makes sure the tools and libraries a script needs are installed. As root it
# installs what is missing with apt-get; otherwise it names the packages to
# install and fails.
#
# Usage: scripts/ensure-deps.sh build   compiler, CMake, Ninja (run-examples.sh)
#        scripts/ensure-deps.sh test    all that run-tests.sh needs (the default)
set -euo pipefail

what=${1:-test}

# command-or-file  package
build_needs=(
  "cmake cmake"
  "ninja ninja-build"
  "g++ g++"
)
test_needs=(
  "/usr/include/gtest/gtest.h libgtest-dev"
  "tmux tmux"
  "setpriv util-linux"
  "/usr/bin/time time"
  "fiu-run fiu-utils"
  "/usr/include/fiu.h libfiu-dev"
  "clang++ clang"
  "fuzzer-runtime libclang-rt-dev"
  "clang-tidy clang-tidy"
  "clang-format clang-format"
  "cmake-format cmake-format"
  "unix2dos dos2unix"
  "perl perl"
  "hyperfine hyperfine"
  "groff groff-base"
  "dpkg-shlibdeps dpkg-dev"
  "file file"
  "lintian lintian"
)

case $what in
  build) needs=("${build_needs[@]}") ;;
  test) needs=("${build_needs[@]}" "${test_needs[@]}") ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac

# libFuzzer's runtime, wherever this clang keeps it.
fuzzer_runtime_present() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local name found
  for name in "libclang_rt.fuzzer-$(uname -m).a" libclang_rt.fuzzer.a; do
    found=$(clang++ -print-file-name="$name")
    [[ $found == /* && -e $found ]] && return 0
  done
  return 1
}

present() {
  local need=$1
  case $need in
    fuzzer-runtime) fuzzer_runtime_present ;;
    /*) [[ -e $need ]] ;;
    *) command -v "$need" >/dev/null 2>&1 ;;
  esac
}

missing=()
for entry in "${needs[@]}"; do
  present "${entry% *}" || missing+=("${entry#* }")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Please install these packages first: ${missing[*]}" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
