// The line index alone, for bench/lineindex.sh:
//   lineindex_bench build DOCUMENT   builds the index of DOCUMENT beside it
//   lineindex_bench fetch DOCUMENT   fetches lines 1 to LineCount + 1 once
//                                    each (the index must be current) and
//                                    prints the lines and ns per line
#include <chrono>
#include <cstdio>
#include <cstring>

#include "contbld/driver/driver.h"
#include "contbld/lineindex/line_index.h"

namespace {

// The index beside the document, named as contbld names it.
PathName IndexOf(PathName& document) {
  return ChangeExtension(document, ".ARI");
}

int Build(PathName document) {
  const PathName index = IndexOf(document);
  if (!BuildLineIndex(document, index)) {
    std::fprintf(stderr, "could not build the index of %s\n", document.c_str());
    return 1;
  }
  return 0;
}

int Fetch(PathName document) {
  const PathName index = IndexOf(document);
  if (!OpenIndexedDocument(document, index)) {
    std::fprintf(stderr, "could not open %s and its index\n", document.c_str());
    return 1;
  }
  const unsigned lines = LineIndex.LineCount + 1u;
  std::size_t bytes = 0;  // used, so that no fetch can be left out
  const auto start = std::chrono::steady_clock::now();
  for (unsigned n = 1; n <= lines; ++n) bytes += FetchLine(static_cast<std::uint16_t>(n)).Length();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  std::printf("%u lines, %zu bytes, %.0f ns per line\n", lines, bytes,
              static_cast<double>(nanoseconds) / lines);
  CloseIndexedDocument();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "build") == 0) return Build(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "fetch") == 0) return Fetch(argv[2]);
  std::fprintf(stderr, "usage: lineindex_bench build|fetch DOCUMENT\n");
  return 2;
}
