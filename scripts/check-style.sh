#!/usr/bin/env bash
# Format check with clang-format and static checks with clang-tidy, on the
# project's own sources only (tests and benchmarks are formatted, not tidied).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 2>/dev/null || find src -name '*.cpp' -o -name '*.h')
mapfile -t formatted < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 2>/dev/null)

echo "clang-format: ${#formatted[@]} files"
clang-format --dry-run -Werror "${formatted[@]}"

# clang-tidy needs the compile commands of a configured build.
[[ -f build/compile_commands.json ]] || cmake -S . -B build -G Ninja >/dev/null
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
echo "clang-tidy: ${#units[@]} files"
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>/dev/null
echo "static checks clean"
