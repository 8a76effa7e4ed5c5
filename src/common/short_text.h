#pragma once
// ShortText: the counted text every part of the door works with. It holds at most 255 bytes
// (code page 437); whatever builds one (construction, concatenation, a line read from a file)
// keeps only the first 255 bytes of its result. A value type: no allocation, cheap to copy.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  constexpr ShortText() = default;
  constexpr ShortText(std::string_view text) { append(text); }                  // NOLINT: implicit on purpose
  constexpr ShortText(const char* text) : ShortText(std::string_view(text)) {}  // NOLINT
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}     // NOLINT

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr bool full() const { return length_ == kCapacity; }
  constexpr std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  constexpr const char* data() const { return bytes_.data(); }
  constexpr std::string_view view() const { return {bytes_.data(), length_}; }
  std::string str() const { return std::string(view()); }

  // Appending past 255 bytes drops the excess.
  constexpr ShortText& append(std::string_view text) {
    for (char c : text) {
      if (full()) break;
      bytes_[length_++] = c;
    }
    return *this;
  }
  constexpr ShortText& push_back(std::uint8_t byte) {
    if (!full()) bytes_[length_++] = static_cast<char>(byte);
    return *this;
  }
  constexpr void clear() { length_ = 0; }
  // Drops `count` bytes starting at zero-based `index` (clamped to the text).
  constexpr void erase(std::size_t index, std::size_t count) {
    if (index >= length_) return;
    if (count > length_ - index) count = length_ - index;
    for (std::size_t i = index; i + count < length_; ++i) bytes_[i] = bytes_[i + count];
    length_ -= count;
  }

  constexpr ShortText& operator+=(const ShortText& text) { return append(text.view()); }
  friend constexpr ShortText operator+(ShortText a, const ShortText& b) { return a.append(b.view()); }
  friend constexpr bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend constexpr bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend constexpr bool operator==(const ShortText& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::array<char, kCapacity> bytes_{};
  std::uint8_t length_ = 0;
};
