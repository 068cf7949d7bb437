#!/usr/bin/env bash
# Makes sure the tools and libraries that building and testing need are
# installed. As root it installs what is missing with apt-get; otherwise it
# names the packages to install and fails.
set -euo pipefail

# command-or-file  package
needs=(
  "cmake cmake"
  "ninja ninja-build"
  "g++ g++"
  "/usr/include/gtest/gtest.h libgtest-dev"
  "tmux tmux"
  "setpriv util-linux"
  "/usr/bin/time time"
  "fiu-run fiu-utils"
  "/usr/include/fiu.h libfiu-dev"
  "clang++ clang"
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
  "clang-tidy clang-tidy"
  "clang-format clang-format"
  "unix2dos dos2unix"
  "hyperfine hyperfine"
  "groff groff-base"
)

missing=()
for entry in "${needs[@]}"; do
  what=${entry% *}
  package=${entry#* }
  if [[ $what == /* ]]; then
    [[ -e $what ]] && continue
  else
    command -v "$what" >/dev/null 2>&1 && continue
  fi
  missing+=("$package")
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
