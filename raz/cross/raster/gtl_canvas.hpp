#pragma once
// The raster library's pixel canvas and its BMP export. Pixels are 32-bit
// words 0x00RRGGBB (little-endian in memory: blue, green, red, 0), rows top
// first, so y grows downwards.
//
// Threads: a canvas with its filler is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "raz/cross/raster/gtl_scanline.hpp"

namespace GTL {

namespace CCLR {
struct C888 {
  using pixel = uint32_t;
};
}  // namespace CCLR

// Blends colour c into pixel p with alpha a (0..255) on the three colour
// channels; the result's top byte is 0.
inline uint32_t Blend(uint32_t p, uint32_t c, uint32_t a) {
  return ((p + ((((c & 0xFF00FFu) - (p & 0xFF00FFu)) * a) >> 8)) & 0xFF00FFu) |
         ((p + ((((c & 0xFF00u) - (p & 0xFF00u)) * a) >> 8)) & 0xFF00u);
}

template <class C>
class TVGL {
 public:
  using pixel = typename C::pixel;

  TVGL() = default;
  TVGL(const TVGL&) = delete;
  TVGL& operator=(const TVGL&) = delete;

  // A new pixel array of w x h (the old one is freed). 0, or -1 when the size
  // is not drawable or the array cannot be allocated (the canvas is then
  // empty).
  int Create(int w, int h);
  // Renders every cell the filler accumulated since the last render in the
  // given colour and empties the filler.
  void Render(pixel colour, TScanLine<CGTL>& filler);
  // Sets every pixel to the colour word.
  void Fill(pixel colour);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  pixel* Pixels() { return m_first; }
  const pixel* Pixels() const { return m_first; }
  std::size_t PixelCount() const { return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height); }

  // At most this many cells of a row are rendered; further cells are dropped.
  static constexpr int kRowCells = 1024;

 private:
  void RenderRow(pixel colour, pixel* row, CELL* list);

  int m_width = 0;
  int m_height = 0;
  pixel* m_first = nullptr;
  std::unique_ptr<pixel[]> m_pixels;
  std::array<CELL*, kRowCells> m_cells{};
};

// BMP export of a canvas: a 32-bit top-down picture.
template <class C>
class TDIB {
 public:
  explicit TDIB(const TVGL<C>& canvas);

  // The information header's compression field: 0 (plain), or 3 with the
  // three channel masks written after the header.
  void SetCompression(uint32_t compression) { m_compression = compression; }
  // Writes the file; false for a null path, no pixels or a failed write.
  bool Export(const char* path) const;
  // The file's bytes, as Export writes them.
  std::size_t FileSize() const;
  void WriteTo(unsigned char* out) const;

  // The 54-byte header (file and information headers) of a plain 32-bit
  // top-down BMP of w x h pixels.
  static void PlainHeader(unsigned char out[54], int w, int h);

 private:
  std::size_t HeaderSize() const { return m_compression != 0 ? 66 : 54; }

  uint32_t m_compression = 0;
  int m_width;
  int m_height;
  const uint32_t* m_pixels;
};

}  // namespace GTL
