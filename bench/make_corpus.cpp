// The benchmark inputs, the same bytes on every machine: each kind is drawn
// from its own fixed seed by a generator written here, so no run depends on
// a library's random numbers or on /dev/urandom.
//
//   make_corpus KIND BYTES FILE
//
//   short-crlf   lines of about 40 bytes, mostly CR LF, some LF alone and some
//                lone CRs, with tabs, a form feed every 60 lines and
//                high bytes of a single-byte code page
//   long-lf      lines of 200 to 400 bytes ended by LF alone
//   utf8-prose   UTF-8 prose, about one character in ten outside ASCII, with
//                typographic quotes, dashes and ellipses; LF line ends
//   random       bytes of every value, evenly spread
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast, and fully defined here.
struct Random {
  std::uint64_t State;
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
};

constexpr std::string_view kWords[] = {
    "the",   "of",     "and",      "to",      "in",      "a",         "is",        "that",
    "for",   "it",     "as",       "was",     "with",    "be",        "by",        "on",
    "not",   "he",     "this",     "are",     "or",      "his",       "from",      "at",
    "which", "but",    "have",     "an",      "they",    "you",       "were",      "her",
    "she",   "there",  "been",     "one",     "all",     "we",        "their",     "document",
    "line",  "index",  "contents", "heading", "section", "printable", "converter", "text",
    "file",  "reader", "station",  "library", "morning", "river",     "number",    "page"};

std::string_view Word(Random& random) {
  return kWords[random.Below(std::size(kWords))];
}

// Short lines with every kind of line end and byte the filter treats apart.
void ShortCrLf(Random& random, std::string& out, std::size_t& lines) {
  static constexpr std::string_view kHigh[] = {"caf\xe9",       "na\xefve", "\xbfqu\xe9?",
                                               "\x85quote\x94", "\xa0nbsp", "\xfe\xff"};
  std::string line;
  const std::size_t width = 20 + random.Below(40);
  while (line.size() < width) {
    if (random.Chance(3)) {
      line += kHigh[random.Below(std::size(kHigh))];
    } else {
      line += Word(random);
    }
    line += random.Chance(4) ? '\t' : ' ';
  }
  const std::size_t end = random.Below(10);
  line += end < 6 ? "\r\n" : end < 9 ? "\n" : "\r";
  out += line;
  if (++lines % 60 == 0) out += '\f';
}

void LongLf(Random& random, std::string& out, std::size_t& /*lines*/) {
  const std::size_t width = 200 + random.Below(201);
  const std::size_t start = out.size();
  while (out.size() - start < width - 1) {
    out += Word(random);
    out += random.Chance(8) ? ", " : " ";
  }
  out.resize(start + width - 1);
  out += '\n';
}

// Prose in UTF-8: accented letters inside words, and typographic punctuation
// around them, about one character in ten.
void Utf8Prose(Random& random, std::string& out, std::size_t& /*lines*/) {
  static constexpr std::string_view kAccented[] = {"\xc3\xa9", "\xc3\xa8", "\xc3\xbc", "\xc3\xb6",
                                                   "\xc3\xa4", "\xc3\x9f", "\xc3\xa7", "\xc3\xb1",
                                                   "\xc3\xa5", "\xc5\x93", "\xc3\xa0", "\xc3\xae"};
  static constexpr std::string_view kOpenQuote[] = {"\xe2\x80\x9c", "\xe2\x80\x98", "\xc2\xab"};
  static constexpr std::string_view kCloseQuote[] = {"\xe2\x80\x9d", "\xe2\x80\x99", "\xc2\xbb"};
  static constexpr std::string_view kDashes[] = {" \xe2\x80\x94 ", " \xe2\x80\x93 ",
                                                 "\xe2\x80\xa6 "};
  const std::size_t width = 50 + random.Below(30);
  std::size_t characters = 0;
  while (characters < width) {
    const std::string_view word = Word(random);
    const bool quoted = random.Chance(4);
    if (quoted) {
      out += kOpenQuote[random.Below(std::size(kOpenQuote))];
      ++characters;
    }
    for (const char c : word) {
      if (random.Chance(6)) {
        out += kAccented[random.Below(std::size(kAccented))];
      } else {
        out += c;
      }
      ++characters;
    }
    if (quoted) {
      out += kCloseQuote[random.Below(std::size(kCloseQuote))];
      ++characters;
    }
    if (random.Chance(5)) {
      out += kDashes[random.Below(std::size(kDashes))];
      characters += 3;
    } else {
      out += random.Chance(10) ? ", " : " ";
      characters += 2;
    }
  }
  out += '\n';
}

void RandomBytes(Random& random, std::string& out, std::size_t& /*lines*/) {
  for (int i = 0; i < 512; ++i) {
    const std::uint64_t eight = random.Next();
    out.append(reinterpret_cast<const char*>(&eight), sizeof eight);
  }
}

struct Kind {
  const char* Name;
  std::uint64_t Seed;
  void (*Piece)(Random&, std::string&, std::size_t&);
};

constexpr Kind kKinds[] = {{"short-crlf", 1991, ShortCrLf},
                           {"long-lf", 2024, LongLf},
                           {"utf8-prose", 1337, Utf8Prose},
                           {"random", 4242, RandomBytes}};

}  // namespace

int main(int argc, char** argv) {
  const Kind* kind = nullptr;
  if (argc == 4) {
    for (const Kind& candidate : kKinds) {
      if (std::strcmp(argv[1], candidate.Name) == 0) kind = &candidate;
    }
  }
  char* end = nullptr;
  const unsigned long long size = argc == 4 ? std::strtoull(argv[2], &end, 10) : 0;
  if (kind == nullptr || end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "usage: make_corpus short-crlf|long-lf|utf8-prose|random BYTES FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  Random random{kind->Seed};
  std::string chunk;
  std::size_t lines = 0;
  unsigned long long written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) kind->Piece(random, chunk, lines);
    const std::size_t take =
        static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), size - written));
    if (std::fwrite(chunk.data(), 1, take, file) != take) {
      std::perror(argv[3]);
      return 1;
    }
    written += take;
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
