#pragma once
// The anti-aliased scanline polygon filler: outlines are fed edge by edge in
// subpixels (16 per pixel on each axis) and cut into cells, one per pixel an
// edge crosses, that hold the exact area coverage; the canvas renders the
// accumulated cells of every row at once (non-zero rule). Nothing is drawn
// before the canvas renders, and nothing outside the clip bounds is ever
// touched.
//
// Threads: one filler with its canvas is used by one thread at a time.

#include <cstdint>
#include <vector>

namespace GTL {

// One cell of coverage: the signed change of y within the pixel (cover,
// -16..16) and the area term (fx_in + fx_out) x cover.
struct CELL {
  int32_t area;
  int16_t cover;
  int16_t x;  // pixel column
  CELL* next;  // next cell of the same row
};

// A block of cells and the pool that chains them. Blocks are kept until the
// pool goes, and rewound after every render, so steady drawing allocates
// nothing.
template <class T>
struct TBLK {
  static constexpr int kCells = 1024;
  T* free = cells;
  T* end = cells + kCells;
  TBLK* next = nullptr;
  T cells[kCells];
};

template <class B>
class TBLM {
 public:
  TBLM() = default;
  TBLM(const TBLM&) = delete;
  TBLM& operator=(const TBLM&) = delete;
  ~TBLM();
  // The next free cell, or null when no block can be made.
  CELL* Alloc();
  void Rewind();

 private:
  B* m_first = nullptr;
  B* m_current = nullptr;
};

// The row table: one cell list head per canvas row.
template <class G>
struct TBuff {
  std::vector<CELL*> heads;
};

struct CGTL {};

// The largest canvas side the library draws on: pixel columns live in int16
// cells and subpixel coordinates must stay far from int overflow.
inline constexpr int kMaxSide = 8192;
// Coordinates handed to the filler are clamped to this range (subpixels)
// before any arithmetic; the canvas is far smaller.
inline constexpr long kCoordLimit = 1L << 30;

template <class G>
class TScanLine {
 public:
  TScanLine() = default;
  TScanLine(const TScanLine&) = delete;
  TScanLine& operator=(const TScanLine&) = delete;

  // Row table for h rows and clip bounds for a w x h pixel canvas. 0, or -1
  // when the size is not drawable or the table cannot be allocated (the
  // filler then ignores every edge).
  int Create(int w, int h);
  // Adds one edge, in subpixels.
  void LineIn(long x0, long y0, long x1, long y1);
  // Drops every cell accumulated since the last render.
  void Reset();

  long ClipX() const { return m_xmax; }
  long ClipY() const { return m_ymax; }
  int Rows() const { return static_cast<int>(m_rows.heads.size()); }

  // For the canvas: the touched row range and each row's list, taken and
  // emptied; Done rewinds the pool and the range after a render.
  int LowRow() const { return m_lowRow; }
  int HighRow() const { return m_highRow; }
  CELL* TakeRow(int row) {
    CELL* list = m_rows.heads[static_cast<std::size_t>(row)];
    m_rows.heads[static_cast<std::size_t>(row)] = nullptr;
    return list;
  }
  void Done();

 private:
  static constexpr int kNoLow = 0x100000;
  static constexpr int kNoHigh = -0x100000;

  void Sweep(long xa, long ya, long xb, long yb);
  void RowPiece(int row, long xa, long ya, long xb, long yb, int sign);
  void AddCell(int row, long column, int cover, int area);

  TBLM<TBLK<CELL> > m_pool;
  TBuff<G> m_rows;
  int m_lowRow = kNoLow;
  int m_highRow = kNoHigh;
  long m_ymax = -1;
  long m_xmax = -1;
};

}  // namespace GTL
