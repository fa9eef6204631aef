#include "mapengine/render/layer/tg_texture_blocks.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kMaxBlockSide = 65536;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t LoadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t LoadBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// ---- PVRTC ----

struct PvrtcGrid {
  uint32_t blockW, blockH;  // pixels of a block
  uint32_t blocksX, blocksY;
};

PvrtcGrid PvrtcBlocks(bool twoBits, uint32_t width, uint32_t height) {
  PvrtcGrid g{};
  g.blockW = twoBits ? 8 : 4;
  g.blockH = 4;
  g.blocksX = std::max(width, g.blockW * 2) / g.blockW;
  g.blocksY = std::max(height, g.blockH * 2) / g.blockH;
  return g;
}

// The word of block (x, y): the bits of the two coordinates interleaved,
// the row's lowest, as far as the shorter side goes; the longer side's
// remaining bits above them.
size_t PvrtcWordIndex(uint32_t x, uint32_t y, uint32_t blocksX, uint32_t blocksY) {
  const uint32_t shorter = std::min(blocksX, blocksY);
  size_t index = 0;
  int shift = 0;
  for (uint32_t bit = 1; bit < shorter; bit <<= 1, ++shift) {
    if ((y & bit) != 0) index |= size_t{1} << (2 * shift);
    if ((x & bit) != 0) index |= size_t{1} << (2 * shift + 1);
  }
  const uint32_t rest = (blocksX > blocksY ? x : y) >> shift;
  return index | static_cast<size_t>(rest) << (2 * shift);
}

// A decoded word: both colours as 5-bit red, green, blue and 4-bit alpha,
// the modulation bits and how they are read.
struct PvrtcWord {
  uint8_t a[4], b[4];
  uint32_t modulation;
  // 4 bpp: 0 standard, 1 punch-through. 2 bpp: 0 one bit per pixel,
  // 1 interpolated from all four neighbours, 2 from left and right only,
  // 3 from above and below only.
  uint8_t mode;
};

// Colour A: the low half of the colour word above the mode bit. Opaque
// (bit 15): RGB 5:5:4; else ARGB 3:4:4:3.
void PvrtcColourA(uint32_t c, uint8_t out[4]) {
  if ((c & 0x8000u) != 0) {
    out[0] = static_cast<uint8_t>((c >> 10) & 0x1F);
    out[1] = static_cast<uint8_t>((c >> 5) & 0x1F);
    const uint32_t blue = (c >> 1) & 0xF;
    out[2] = static_cast<uint8_t>(blue << 1 | blue >> 3);
    out[3] = 0xF;
  } else {
    const uint32_t red = (c >> 8) & 0xF, green = (c >> 4) & 0xF, blue = (c >> 1) & 0x7;
    out[0] = static_cast<uint8_t>(red << 1 | red >> 3);
    out[1] = static_cast<uint8_t>(green << 1 | green >> 3);
    out[2] = static_cast<uint8_t>(blue << 2 | blue >> 1);
    out[3] = static_cast<uint8_t>(((c >> 12) & 0x7) << 1);
  }
}

// Colour B: the high half. Opaque (bit 31): RGB 5:5:5; else ARGB 3:4:4:4.
void PvrtcColourB(uint32_t c, uint8_t out[4]) {
  if ((c & 0x80000000u) != 0) {
    out[0] = static_cast<uint8_t>((c >> 26) & 0x1F);
    out[1] = static_cast<uint8_t>((c >> 21) & 0x1F);
    out[2] = static_cast<uint8_t>((c >> 16) & 0x1F);
    out[3] = 0xF;
  } else {
    const uint32_t red = (c >> 24) & 0xF, green = (c >> 20) & 0xF, blue = (c >> 16) & 0xF;
    out[0] = static_cast<uint8_t>(red << 1 | red >> 3);
    out[1] = static_cast<uint8_t>(green << 1 | green >> 3);
    out[2] = static_cast<uint8_t>(blue << 1 | blue >> 3);
    out[3] = static_cast<uint8_t>(((c >> 28) & 0x7) << 1);
  }
}

PvrtcWord PvrtcReadWord(const uint8_t* p, bool twoBits) {
  PvrtcWord w{};
  w.modulation = LoadLe32(p);
  const uint32_t colour = LoadLe32(p + 4);
  PvrtcColourA(colour, w.a);
  PvrtcColourB(colour, w.b);
  w.mode = static_cast<uint8_t>(colour & 1);
  if (twoBits && w.mode != 0) {
    // The first stored value's low bit chooses between all four neighbours
    // and one direction, which the centre value's (pixel 4, 2) low bit
    // names (set: above and below). Each of the two then takes its high
    // bit twice.
    uint32_t bits = w.modulation;
    if ((bits & 1) != 0) {
      w.mode = (bits & (1u << 20)) != 0 ? 3 : 2;
      bits = (bits & ~(1u << 20)) | ((bits >> 1) & (1u << 20));
    }
    bits = (bits & ~1u) | ((bits >> 1) & 1u);
    w.modulation = bits;
  }
  return w;
}

// 2 bpp: the 2-bit value of pixel (x, y) of a word, for a pixel that holds
// one (every pixel of a one-bit word, the checkerboard of the others).
uint32_t PvrtcStoredValue(const PvrtcWord& w, uint32_t x, uint32_t y) {
  if (w.mode == 0) return ((w.modulation >> (y * 8 + x)) & 1) != 0 ? 3 : 0;
  return (w.modulation >> ((y * 8 + x) / 2 * 2)) & 3;
}

constexpr int kPvrtcWeights[4] = {0, 3, 5, 8};

void DecodePvrtc(const uint8_t* data, bool twoBits, uint32_t width, uint32_t height, uint8_t* rgba) {
  const PvrtcGrid g = PvrtcBlocks(twoBits, width, height);
  std::vector<PvrtcWord> words(static_cast<size_t>(g.blocksX) * g.blocksY);
  for (uint32_t by = 0; by < g.blocksY; ++by) {
    for (uint32_t bx = 0; bx < g.blocksX; ++bx) {
      words[static_cast<size_t>(by) * g.blocksX + bx] =
          PvrtcReadWord(data + 8 * PvrtcWordIndex(bx, by, g.blocksX, g.blocksY), twoBits);
    }
  }
  const uint32_t paddedW = g.blocksX * g.blockW, paddedH = g.blocksY * g.blockH;
  auto word = [&](uint32_t px, uint32_t py) -> const PvrtcWord& {
    return words[static_cast<size_t>(py / g.blockH) * g.blocksX + px / g.blockW];
  };
  // 2 bpp: the weight of a pixel that holds a value, the padded picture
  // wrapping around at its edges.
  auto stored = [&](int64_t px, int64_t py) {
    const auto x = static_cast<uint32_t>((px + paddedW) % paddedW), y = static_cast<uint32_t>((py + paddedH) % paddedH);
    return kPvrtcWeights[PvrtcStoredValue(word(x, y), x % g.blockW, y % g.blockH)];
  };
  // Colours: bilinear between the centres of the four blocks around the
  // pixel, in 5-bit (alpha 4-bit) units times the block's pixel count.
  const int colourShift = twoBits ? 7 : 6, colourShift2 = twoBits ? 2 : 1;
  const int alphaShift = twoBits ? 5 : 4, alphaShift2 = twoBits ? 1 : 0;
  for (uint32_t py = 0; py < height; ++py) {
    const uint32_t v = (py + paddedH - g.blockH / 2) % paddedH;
    const uint32_t y0 = v / g.blockH, y1 = (y0 + 1) % g.blocksY;
    const int fy = static_cast<int>(v % g.blockH);
    for (uint32_t px = 0; px < width; ++px) {
      const uint32_t u = (px + paddedW - g.blockW / 2) % paddedW;
      const uint32_t x0 = u / g.blockW, x1 = (x0 + 1) % g.blocksX;
      const int fx = static_cast<int>(u % g.blockW);
      const PvrtcWord* p = &words[static_cast<size_t>(y0) * g.blocksX + x0];
      const PvrtcWord* q = &words[static_cast<size_t>(y0) * g.blocksX + x1];
      const PvrtcWord* r = &words[static_cast<size_t>(y1) * g.blocksX + x0];
      const PvrtcWord* s = &words[static_cast<size_t>(y1) * g.blocksX + x1];
      const int wp = (static_cast<int>(g.blockW) - fx) * (static_cast<int>(g.blockH) - fy);
      const int wq = fx * (static_cast<int>(g.blockH) - fy);
      const int wr = (static_cast<int>(g.blockW) - fx) * fy;
      const int ws = fx * fy;

      // Modulation weight of B in eighths; punch-through clears alpha.
      const PvrtcWord& own = word(px, py);
      const uint32_t lx = px % g.blockW, ly = py % g.blockH;
      int weight = 0;
      bool punch = false;
      if (!twoBits) {
        const uint32_t value = (own.modulation >> (2 * (ly * 4 + lx))) & 3;
        if (own.mode == 0) {
          weight = kPvrtcWeights[value];
        } else {
          static constexpr int kPunch[4] = {0, 4, 4, 8};
          weight = kPunch[value];
          punch = value == 2;
        }
      } else if (own.mode == 0 || ((lx ^ ly) & 1) == 0) {
        weight = kPvrtcWeights[PvrtcStoredValue(own, lx, ly)];
      } else {
        const auto x = static_cast<int64_t>(px), y = static_cast<int64_t>(py);
        if (own.mode == 1) {
          weight = (stored(x, y - 1) + stored(x, y + 1) + stored(x - 1, y) + stored(x + 1, y) + 2) / 4;
        } else if (own.mode == 2) {
          weight = (stored(x - 1, y) + stored(x + 1, y) + 1) / 2;
        } else {
          weight = (stored(x, y - 1) + stored(x, y + 1) + 1) / 2;
        }
      }

      uint8_t* out = rgba + (static_cast<size_t>(py) * width + px) * 4;
      for (int c = 0; c < 4; ++c) {
        const int ca = wp * p->a[c] + wq * q->a[c] + wr * r->a[c] + ws * s->a[c];
        const int cb = wp * p->b[c] + wq * q->b[c] + wr * r->b[c] + ws * s->b[c];
        // To 8 bits by repeating the top bits below.
        const int a8 = c < 3 ? (ca >> colourShift) + (ca >> colourShift2) : (ca >> alphaShift) + (ca >> alphaShift2);
        const int b8 = c < 3 ? (cb >> colourShift) + (cb >> colourShift2) : (cb >> alphaShift) + (cb >> alphaShift2);
        out[c] = static_cast<uint8_t>((a8 * (8 - weight) + b8 * weight) / 8);
      }
      if (punch) out[3] = 0;
    }
  }
}

// ---- ETC1 ----

constexpr int kEtc1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

void DecodeEtc1(const uint8_t* data, uint32_t width, uint32_t height, uint8_t* rgba) {
  const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  for (uint32_t by = 0; by < blocksY; ++by) {
    for (uint32_t bx = 0; bx < blocksX; ++bx) {
      const uint8_t* p = data + 8 * (static_cast<size_t>(by) * blocksX + bx);
      const uint32_t hi = LoadBe32(p), lo = LoadBe32(p + 4);
      int base[2][3];
      if ((hi & 2) != 0) {
        // Differential: a 5-bit colour and a signed 3-bit step to the second.
        for (int c = 0; c < 3; ++c) {
          const int shift = 27 - 8 * c;
          const int first = static_cast<int>((hi >> shift) & 0x1F);
          int delta = static_cast<int>((hi >> (shift - 3)) & 7);
          if (delta >= 4) delta -= 8;
          const int second = (first + delta) & 0x1F;
          base[0][c] = first << 3 | first >> 2;
          base[1][c] = second << 3 | second >> 2;
        }
      } else {
        for (int c = 0; c < 3; ++c) {
          base[0][c] = static_cast<int>((hi >> (28 - 8 * c)) & 0xF) * 17;
          base[1][c] = static_cast<int>((hi >> (24 - 8 * c)) & 0xF) * 17;
        }
      }
      const uint32_t tables[2] = {(hi >> 5) & 7, (hi >> 2) & 7};
      const bool flip = (hi & 1) != 0;
      for (uint32_t y = 0; y < 4; ++y) {
        const uint32_t py = by * 4 + y;
        if (py >= height) break;
        for (uint32_t x = 0; x < 4; ++x) {
          const uint32_t px = bx * 4 + x;
          if (px >= width) break;
          const uint32_t i = x * 4 + y;
          const uint32_t index = ((lo >> (16 + i)) & 1) << 1 | ((lo >> i) & 1);
          const int half = flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
          int step = kEtc1Modifiers[tables[half]][index & 1];
          if ((index & 2) != 0) step = -step;
          uint8_t* out = rgba + (static_cast<size_t>(py) * width + px) * 4;
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(base[half][c] + step, 0, 255));
          out[3] = 255;
        }
      }
    }
  }
}

}  // namespace

size_t TgBlockLevelBytes(TgBlockLayout layout, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxBlockSide || height > kMaxBlockSide) return 0;
  switch (layout) {
    case TgBlockLayout::kPvrtc2:
    case TgBlockLayout::kPvrtc4: {
      if (!PowerOfTwo(width) || !PowerOfTwo(height)) return 0;
      const PvrtcGrid g = PvrtcBlocks(layout == TgBlockLayout::kPvrtc2, width, height);
      return static_cast<size_t>(g.blocksX) * g.blocksY * 8;
    }
    case TgBlockLayout::kEtc1:
      return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
  }
  return 0;
}

bool TgDecodeBlocks(TgBlockLayout layout, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                    uint8_t* rgba) {
  const size_t need = TgBlockLevelBytes(layout, width, height);
  if (need == 0 || data == nullptr || rgba == nullptr || size < need) return false;
  if (layout == TgBlockLayout::kEtc1) {
    DecodeEtc1(data, width, height, rgba);
  } else {
    DecodePvrtc(data, layout == TgBlockLayout::kPvrtc2, width, height, rgba);
  }
  return true;
}
