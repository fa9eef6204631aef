#include "raz/cross/raster/gtl_scanline.hpp"

#include <algorithm>
#include <new>

namespace GTL {

template <class B>
TBLM<B>::~TBLM() {
  while (m_first != nullptr) {
    B* next = m_first->next;
    delete m_first;
    m_first = next;
  }
}

template <class B>
CELL* TBLM<B>::Alloc() {
  if (m_current == nullptr) {
    m_first = m_current = new (std::nothrow) B;
    if (m_current == nullptr) return nullptr;
  }
  if (m_current->free == m_current->end) {
    if (m_current->next == nullptr) {
      m_current->next = new (std::nothrow) B;
      if (m_current->next == nullptr) return nullptr;
    }
    m_current = m_current->next;
    m_current->free = m_current->cells;
  }
  return m_current->free++;
}

template <class B>
void TBLM<B>::Rewind() {
  m_current = m_first;
  if (m_current != nullptr) m_current->free = m_current->cells;
}

template class TBLM<TBLK<CELL> >;

namespace {

long Clamp(long v) { return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v); }

// The x of the line (x0, y0)-(x1, y1) at y, truncating; y1 != y0. The
// operands stay below 2^31 after clamping, so the product fits 64 bits.
long XAt(long x0, long y0, long x1, long y1, long y) { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }

}  // namespace

template <class G>
int TScanLine<G>::Create(int w, int h) {
  m_rows.heads.clear();
  m_xmax = m_ymax = -1;
  m_pool.Rewind();
  m_lowRow = kNoLow;
  m_highRow = kNoHigh;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return -1;
  try {
    m_rows.heads.assign(static_cast<std::size_t>(h), nullptr);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  m_ymax = static_cast<long>(h) * 16 - 1;
  m_xmax = static_cast<long>(w) * 16 - 1;
  return 0;
}

template <class G>
void TScanLine<G>::Reset() {
  for (int r = std::max(m_lowRow, 0); r <= m_highRow && r < Rows(); ++r) {
    m_rows.heads[static_cast<std::size_t>(r)] = nullptr;
  }
  Done();
}

template <class G>
void TScanLine<G>::Done() {
  m_pool.Rewind();
  m_lowRow = kNoLow;
  m_highRow = kNoHigh;
}

template <class G>
void TScanLine<G>::LineIn(long x0, long y0, long x1, long y1) {
  if (m_ymax < 0) return;
  x0 = Clamp(x0);
  y0 = Clamp(y0);
  x1 = Clamp(x1);
  y1 = Clamp(y1);
  if (y0 == y1) return;  // a horizontal edge covers nothing
  // The cut lines lie on the far borders (x = 16 w, y = 16 h), so the last
  // column and row take their full coverage.
  const long ylim = m_ymax + 1, xlim = m_xmax + 1;
  if ((y0 < 0 && y1 < 0) || (y0 >= ylim && y1 >= ylim)) return;
  // Cut the y range to the canvas rows.
  const long ox0 = x0, oy0 = y0, ox1 = x1, oy1 = y1;
  if (y0 < 0) {
    x0 = XAt(ox0, oy0, ox1, oy1, 0);
    y0 = 0;
  } else if (y0 > ylim) {
    x0 = XAt(ox0, oy0, ox1, oy1, ylim);
    y0 = ylim;
  }
  if (y1 < 0) {
    x1 = XAt(ox0, oy0, ox1, oy1, 0);
    y1 = 0;
  } else if (y1 > ylim) {
    x1 = XAt(ox0, oy0, ox1, oy1, ylim);
    y1 = ylim;
  }
  if (y0 == y1) return;
  // In x nothing is dropped: the parts left of 0 or right of the canvas become
  // vertical edges along the border over the same rows, so the coverage of
  // the pixels inside stays right. Cut at the borders the edge crosses, then
  // clamp each piece's x.
  long px[4] = {x0, 0, 0, 0}, py[4] = {y0, 0, 0, 0};
  int n = 1;
  const long borders[2] = {x0 < x1 ? 0 : xlim, x0 < x1 ? xlim : 0};
  for (long b : borders) {
    if ((x0 < b && b < x1) || (x1 < b && b < x0)) {
      // y at x = b on the clipped edge; x1 != x0 here.
      px[n] = b;
      py[n] = y0 + (y1 - y0) * (b - x0) / (x1 - x0);
      ++n;
    }
  }
  px[n] = x1;
  py[n] = y1;
  for (int i = 0; i < n; ++i) {
    Sweep(std::clamp(px[i], 0L, xlim), py[i], std::clamp(px[i + 1], 0L, xlim), py[i + 1]);
  }
}

// One edge inside the clip bounds: cut at every row boundary, then each row's
// piece at every column boundary.
template <class G>
void TScanLine<G>::Sweep(long xa, long ya, long xb, long yb) {
  if (ya == yb) return;
  const int firstRow = static_cast<int>(std::min(ya, yb) >> 4);
  const int lastRow = static_cast<int>((std::max(ya, yb) - 1) >> 4);
  m_lowRow = std::min(m_lowRow, firstRow);
  m_highRow = std::max(m_highRow, lastRow);
  int sign = 1;
  if (ya > yb) {  // sweep downwards; the cover keeps the edge's direction
    std::swap(xa, xb);
    std::swap(ya, yb);
    sign = -1;
  }
  for (long row = ya >> 4; row <= lastRow; ++row) {
    const long top = std::max(ya, row * 16), bottom = std::min(yb, row * 16 + 16);
    const long xt = top == ya ? xa : XAt(xa, ya, xb, yb, top);
    const long xbt = bottom == yb ? xb : XAt(xa, ya, xb, yb, bottom);
    RowPiece(static_cast<int>(row), xt, top, xbt, bottom, sign);
  }
}

template <class G>
void TScanLine<G>::RowPiece(int row, long xa, long ya, long xb, long yb, int sign) {
  if (xa == xb) {
    const long c = xa >> 4, fx = xa - c * 16;
    const long dy = yb - ya;
    AddCell(row, c, static_cast<int>(sign * dy), static_cast<int>(sign * 2 * fx * dy));
    return;
  }
  // y at x along the piece (xb != xa), truncating.
  auto yAt = [&](long x) { return ya + (yb - ya) * (x - xa) / (xb - xa); };
  if (xa < xb) {
    const long last = (xb - 1) >> 4;
    for (long c = xa >> 4; c <= last; ++c) {
      const long xin = std::max(xa, c * 16), xout = std::min(xb, c * 16 + 16);
      const long yin = xin == xa ? ya : yAt(xin), yout = xout == xb ? yb : yAt(xout);
      const long dy = yout - yin;
      if (dy != 0) AddCell(row, c, static_cast<int>(sign * dy), static_cast<int>(sign * (xin + xout - 32 * c) * dy));
    }
  } else {
    const long last = xb >> 4;
    for (long c = (xa - 1) >> 4; c >= last; --c) {
      const long xin = std::min(xa, c * 16 + 16), xout = std::max(xb, c * 16);
      const long yin = xin == xa ? ya : yAt(xin), yout = xout == xb ? yb : yAt(xout);
      const long dy = yout - yin;
      if (dy != 0) AddCell(row, c, static_cast<int>(sign * dy), static_cast<int>(sign * (xin + xout - 32 * c) * dy));
    }
  }
}

template <class G>
void TScanLine<G>::AddCell(int row, long column, int cover, int area) {
  // Column w holds the pieces on the right border (x = 16 w): they draw
  // nothing themselves but end the row's last span.
  if (cover == 0 || column > (m_xmax >> 4) + 1) return;
  CELL* cell = m_pool.Alloc();
  if (cell == nullptr) return;  // out of memory: the cell is dropped
  cell->area = area;
  cell->cover = static_cast<int16_t>(cover);
  cell->x = static_cast<int16_t>(column);
  CELL*& head = m_rows.heads[static_cast<std::size_t>(row)];
  cell->next = head;
  head = cell;
}

template class TScanLine<CGTL>;

}  // namespace GTL
