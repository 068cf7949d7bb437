#!/usr/bin/env bash
# Format check with clang-format and cmake-format, and static checks with
# clang-tidy on the project's own sources only (tests and benchmarks are
# formatted, not tidied).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 2>/dev/null || find src -name '*.cpp' -o -name '*.h')
mapfile -t formatted < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' \
  'fuzz/*.cpp' 'fuzz/*.h' 2>/dev/null)
mapfile -t cmake_files < <(git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' 2>/dev/null)

echo "clang-format: ${#formatted[@]} files"
clang-format --dry-run -Werror "${formatted[@]}"

echo "cmake-format: ${#cmake_files[@]} files"
unformatted=()
for file in "${cmake_files[@]}"; do
  cmake-format --check "$file" 2>/dev/null || unformatted+=("$file")
done
if ((${#unformatted[@]} > 0)); then
  echo "not formatted (cmake-format -i FILE): ${unformatted[*]}" >&2
  exit 1
fi

# clang-tidy needs the compile commands of a configured build.
[[ -f build/compile_commands.json ]] || cmake --preset dev >/dev/null
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
echo "clang-tidy: ${#units[@]} files"
# clang-tidy counts the warnings of system headers on standard error even
# with --quiet; those counts are dropped, everything else it says is shown.
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
status=0
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>"$tidy_log" ||
  status=$?
grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "$tidy_log" >&2 || true
if ((status != 0)); then
  echo "clang-tidy found faults (exit $status)" >&2
  exit 1
fi
echo "static checks clean"
