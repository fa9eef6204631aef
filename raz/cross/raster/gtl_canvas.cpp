/*
 * Draws anti-aliased shapes into a 32-bit pixel canvas and writes the canvas out as a BMP file
 * image. Create must succeed before anything can be drawn; Render then takes each row's coverage
 * cells from the filler, and RenderRow turns them into blended pixels. TDIB keeps only a pointer
 * to the canvas's pixels, so the canvas must outlive it and not be created anew meanwhile.
 */
#include "raz/cross/raster/gtl_canvas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace GTL {

template <class C>
int TVGL<C>::Create(int w, int h) {
  m_pixels.reset();
  m_first = nullptr;
  m_width = m_height = 0;
  // The old pixels are already gone here, so a refused size leaves an empty canvas. A new canvas
  // starts with zeroed pixels.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return -1;
  m_pixels.reset(new (std::nothrow) pixel[static_cast<std::size_t>(w) * static_cast<std::size_t>(h)]());
  if (!m_pixels) return -1;
  m_first = m_pixels.get();
  m_width = w;
  m_height = h;
  return 0;
}

template <class C>
void TVGL<C>::Fill(pixel colour) {
  if (m_first == nullptr) return;
  // One row word by word, then row copies: the library's copy runs several
  // times faster than a plain word loop over the whole canvas.
  std::fill(m_first, m_first + m_width, colour);
  const std::size_t row = static_cast<std::size_t>(m_width);
  for (int y = 1; y < m_height; ++y) {
    std::memcpy(m_first + static_cast<std::size_t>(y) * row, m_first, row * sizeof(pixel));
  }
}

template <class C>
void TVGL<C>::Render(pixel colour, TScanLine<CGTL>& filler) {
  const int low = std::max(filler.LowRow(), 0);
  const int high = std::min(filler.HighRow(), std::min(m_height, filler.Rows()) - 1);
  for (int r = low; r <= high; ++r) {
    CELL* list = filler.TakeRow(r);
    if (list != nullptr && m_first != nullptr) RenderRow(colour, m_first + static_cast<std::size_t>(r) * m_width, list);
  }
  filler.Done();
}

// Sorts the cells by column and sums them from left to right; cover carries over to the columns
// after a cell, area counts only in its own. Cells at x = 3 (cover 16, area 256) and x = 7 (cover
// -16, area 256) give alpha (512 - 256) / 2 = 128 at column 3, solid colour in 4 to 6, and 128
// again at 7.
template <class C>
void TVGL<C>::RenderRow(pixel colour, pixel* row, CELL* list) {
  int n = 0;
  for (CELL* c = list; c != nullptr && n < kRowCells; c = c->next) m_cells[n++] = c;
  std::sort(m_cells.begin(), m_cells.begin() + n, [](const CELL* a, const CELL* b) { return a->x < b->x; });
  int cover = 0;
  for (int i = 0; i < n;) {
    const int x = m_cells[i]->x;
    int area = 0;
    for (; i < n && m_cells[i]->x == x; ++i) {
      cover += m_cells[i]->cover;
      area += m_cells[i]->area;
    }
    // Cells only ever hold columns inside the canvas.
    if (x >= m_width) break;
    int alpha = (cover * 32 - area) >> 1;
    if (alpha < 0) alpha = -alpha;
    if (alpha > 255) alpha = 255;
    if (alpha != 0) row[x] = Blend(row[x], colour, static_cast<uint32_t>(alpha));
    if (i == n) break;
    const int next = std::min(static_cast<int>(m_cells[i]->x), m_width);
    if (next <= x + 1) continue;
    int span = (cover < 0 ? -cover : cover) * 16;
    if (span > 255) span = 255;
    // Between cells, faint cover is dropped and nearly full cover is painted solid: a cover of 1
    // gives 16 and is skipped, 14 gives 224 and is blended, 15 gives 240 and is filled.
    if (span < 32) continue;
    if (span > 224) {
      std::fill(row + x + 1, row + next, colour);
    } else {
      for (int p = x + 1; p < next; ++p) row[p] = Blend(row[p], colour, static_cast<uint32_t>(span));
    }
  }
}

template class TVGL<CCLR::C888>;

namespace {

void Put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

template <class C>
TDIB<C>::TDIB(const TVGL<C>& canvas)
    : m_width(canvas.Width()), m_height(canvas.Height()), m_pixels(canvas.Pixels()) {}

template <class C>
std::size_t TDIB<C>::FileSize() const {
  return HeaderSize() + static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
}

template <class C>
void TDIB<C>::PlainHeader(unsigned char out[54], int w, int h) {
  std::memset(out, 0, 54);
  const uint32_t image = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u;
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, 54u + image);
  Put32(out + 10, 54);
  Put32(out + 14, 40);
  Put32(out + 18, static_cast<uint32_t>(w));
  Put32(out + 22, static_cast<uint32_t>(-h));  // negative height: rows top first
  Put16(out + 26, 1);
  Put16(out + 28, 32);
  Put32(out + 34, image);
  Put32(out + 38, 2834);
  Put32(out + 42, 2834);
}

template <class C>
void TDIB<C>::WriteTo(unsigned char* out) const {
  // Must come first: the lines below overwrite its file size, data offset and compression fields,
  // which it fills for a plain 54-byte header.
  PlainHeader(out, m_width, m_height);
  const uint32_t header = static_cast<uint32_t>(HeaderSize());
  Put32(out + 2, static_cast<uint32_t>(FileSize()));
  Put32(out + 10, header);
  Put32(out + 30, m_compression);
  if (m_compression != 0) {
    Put32(out + 54, 0xFF0000u);
    Put32(out + 58, 0x00FF00u);
    Put32(out + 62, 0x0000FFu);
  }
  const std::size_t bytes = FileSize() - header;
  if (m_pixels != nullptr && bytes != 0) std::memcpy(out + header, m_pixels, bytes);
}

template <class C>
bool TDIB<C>::Export(const char* path) const {
  if (path == nullptr || m_pixels == nullptr || m_width < 1 || m_height < 1) return false;
  // The whole image is built before the file is opened, so a failed allocation leaves an existing
  // file untouched.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[FileSize()]);
  if (!bytes) return false;
  WriteTo(bytes.get());
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.get(), 1, FileSize(), f) == FileSize();
  // Buffered bytes may reach the disk only on closing, so the result of fclose counts too. It
  // stands before ok so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

template class TDIB<CCLR::C888>;

}  // namespace GTL
