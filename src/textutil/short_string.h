// A text of at most N bytes whose length is kept with it. Assigning or
// appending more than fits keeps the first N bytes and drops the rest
// silently: most limits of both programs are such capacities.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a ShortString holds 1 to 255 bytes");

 public:
  static constexpr std::size_t kCapacity = N;

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  constexpr ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT
  template <std::size_t M>
  constexpr ShortString(const ShortString<M>& other) : ShortString(other.View()) {}  // NOLINT

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_);
  }
  constexpr void Append(std::string_view text) {
    const std::size_t room = N - length_;
    const std::size_t taken = std::min(room, text.size());
    std::copy_n(text.data(), taken, chars_ + length_);
    length_ = static_cast<std::uint8_t>(length_ + taken);
  }
  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }
  template <std::size_t M>
  constexpr void Append(const ShortString<M>& text) {
    Append(text.View());
  }
  constexpr ShortString& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  constexpr ShortString& operator+=(char c) {
    Append(c);
    return *this;
  }

  // Keeps the first `length` bytes; a longer value changes nothing.
  constexpr void Truncate(std::size_t length) {
    if (length < length_) length_ = static_cast<std::uint8_t>(length);
  }
  constexpr void Clear() { length_ = 0; }

  constexpr std::size_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  // 0-based byte access, as for std::string.
  constexpr char operator[](std::size_t i) const { return chars_[i]; }
  constexpr char& operator[](std::size_t i) { return chars_[i]; }
  // The byte at 1-based position `pos` as an unsigned value.
  constexpr std::uint8_t At(std::size_t pos) const {
    return static_cast<std::uint8_t>(chars_[pos - 1]);
  }

  constexpr std::string_view View() const { return std::string_view(chars_, length_); }
  std::string Str() const { return std::string(chars_, length_); }

  // Direct access to the character area, for reads that fill it in place.
  constexpr char* Data() { return chars_; }
  constexpr void SetLength(std::size_t length) {
    length_ = static_cast<std::uint8_t>(std::min(length, N));
  }

  friend constexpr bool operator==(const ShortString& a, std::string_view b) {
    return a.View() == b;
  }
  template <std::size_t M>
  friend constexpr bool operator==(const ShortString& a, const ShortString<M>& b) {
    return a.View() == b.View();
  }

 private:
  std::uint8_t length_ = 0;
  char chars_[N] = {};
};

// Joining two texts gives a text of the largest capacity, cut there.
template <std::size_t N, std::size_t M>
constexpr ShortString<255> operator+(const ShortString<N>& a, const ShortString<M>& b) {
  ShortString<255> joined(a.View());
  joined.Append(b.View());
  return joined;
}
template <std::size_t N>
constexpr ShortString<255> operator+(const ShortString<N>& a, std::string_view b) {
  ShortString<255> joined(a.View());
  joined.Append(b);
  return joined;
}
template <std::size_t N>
constexpr ShortString<255> operator+(std::string_view a, const ShortString<N>& b) {
  ShortString<255> joined(a);
  joined.Append(b.View());
  return joined;
}
