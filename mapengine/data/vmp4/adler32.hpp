#pragma once
// Adler-32 as zlib computes it (the check value that ends a zlib stream),
// with a vector loop on processors that have AVX2 and zlib's own function
// elsewhere. The chapter inflater checks its output with it instead of
// letting zlib do so byte by byte.

#include <cstddef>
#include <cstdint>

namespace telvoran {

// The Adler-32 of `n` bytes at `data` continued from `adler` (1 for a new
// sum), equal to zlib's adler32_z(adler, data, n).
std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* data, std::size_t n);

}  // namespace telvoran
