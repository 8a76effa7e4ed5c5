#pragma once
// What the fuzz targets share: a property that must hold (a broken one aborts, which the fuzzer
// reports as a finding and the replay as a failure) and the fuzzer's own choice of read cuts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

// The input as bytes.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Lengths of the pieces `size` bytes are fed in, drawn from `seed` (1 to 16 bytes each), so that
// the fuzzer explores how reads can be cut.
inline std::vector<std::size_t> cutsOf(std::uint32_t seed, std::size_t size) {
  std::vector<std::size_t> pieces;
  for (std::size_t fed = 0; fed < size;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(1 + (seed >> 16) % 16, size - fed);
    pieces.push_back(piece);
    fed += piece;
  }
  return pieces;
}
