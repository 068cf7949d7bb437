#include "platform/transliteration.h"

#include <iconv.h>
#include <locale.h>

#include <cstddef>
#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "the C library's wide characters hold any code point");

namespace {

// Opened on first use and kept for the whole run.
struct Transliterator {
  locale_t Locale = nullptr;
  iconv_t Converter = reinterpret_cast<iconv_t>(-1);
  bool Ready = false;
};

Transliterator& TheTransliterator() {
  static Transliterator transliterator = [] {
    Transliterator t;
    // The transliteration rules belong to the character-type category of the
    // locale in use by the calling thread when iconv runs, not when the
    // converter is opened; the locale object is installed around each call.
    t.Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    t.Converter = iconv_open("ASCII//TRANSLIT", "WCHAR_T");
    t.Ready = t.Locale != nullptr && t.Converter != reinterpret_cast<iconv_t>(-1);
    return t;
  }();
  return transliterator;
}

AsciiText QuestionMark() {
  AsciiText text;
  text.Bytes[0] = '?';
  text.Length = 1;
  return text;
}

}  // namespace

AsciiText AsciiTransliteration(std::uint32_t codePoint) {
  Transliterator& t = TheTransliterator();
  // Without the locale or the converter no character has a transliteration.
  if (!t.Ready) return QuestionMark();

  // The C library's wide characters are UCS-4 code points.
  wchar_t input = static_cast<wchar_t>(codePoint);
  char* in = reinterpret_cast<char*>(&input);
  std::size_t inLeft = sizeof input;
  AsciiText text;
  char* out = text.Bytes;
  std::size_t outLeft = sizeof text.Bytes;

  const locale_t previous = uselocale(t.Locale);
  iconv(t.Converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(t.Converter, &in, &inLeft, &out, &outLeft);
  uselocale(previous);

  text.Length = static_cast<std::uint8_t>(out - text.Bytes);
  // A longer text fills the buffer and stops with E2BIG: it is kept, cut.
  // A character the converter refuses outright has no transliteration.
  if (result == static_cast<std::size_t>(-1) && text.Length == 0) return QuestionMark();
  return text;
}
