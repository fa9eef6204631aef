// Block-compressed texture levels decoded in software: PVRTC against a
// reader of the layout written here pixel by pixel, and against pictures
// worked out by hand; ETC1 against the Android ETC1 library's decoder; and
// the texture files of the built-in textures that carry them, read, handed
// to the engine and drawn by GL.

#include "mapengine/render/layer/tg_texture_blocks.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

#if VEXA_HAVE_ETC1
#include <android/ETC1/etc1.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// ---- A PVRTC reader, pixel by pixel from the layout ----
//
// A level is a grid of blocks (4 x 4 pixels at 4 bpp, 8 x 4 at 2 bpp), at
// least two each way. Each block is a 64-bit word: 32 modulation bits, then
// 32 colour bits: bit 0 the mode, bits 1-15 colour A, 16-31 colour B. A
// colour is the block's value at its centre; between centres the colours
// are blended bilinearly (wrapping around the picture), and each pixel mixes
// A and B by its modulation weight in eighths.
class PvrtcReader {
 public:
  PvrtcReader(const Bytes& data, bool twoBits, uint32_t w, uint32_t h) : m_data(data), m_two(twoBits), m_w(w), m_h(h) {
    m_bw = twoBits ? 8 : 4;
    m_nx = std::max(w, 2 * m_bw) / m_bw;
    m_ny = std::max(h, 8u) / 4;
  }

  Bytes Decode() const {
    Bytes out(static_cast<size_t>(m_w) * m_h * 4);
    for (uint32_t y = 0; y < m_h; ++y)
      for (uint32_t x = 0; x < m_w; ++x) Pixel(x, y, &out[(static_cast<size_t>(y) * m_w + x) * 4]);
    return out;
  }

 private:
  // Blocks in Morton order, the row's bit lowest; the longer side's extra
  // bits on top.
  size_t WordAt(uint32_t bx, uint32_t by) const {
    const uint32_t m = std::min(m_nx, m_ny);
    size_t index = 0;
    for (int bit = 0; (1u << bit) < m; ++bit) {
      index += static_cast<size_t>((by >> bit) & 1) << (2 * bit);
      index += static_cast<size_t>((bx >> bit) & 1) << (2 * bit + 1);
    }
    const uint32_t longer = m_nx > m_ny ? bx : by;
    return 8 * (index + static_cast<size_t>(longer / m) * m * m);
  }
  uint32_t Modulation(uint32_t bx, uint32_t by) const {
    const uint8_t* p = &m_data[WordAt(bx % m_nx, by % m_ny)];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  uint32_t ColourBits(uint32_t bx, uint32_t by) const {
    const uint8_t* p = &m_data[WordAt(bx % m_nx, by % m_ny) + 4];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static uint32_t Field(uint32_t v, int low, int bits) { return (v >> low) & ((1u << bits) - 1); }
  // Widens a field by repeating its top bits below it.
  static int Widen(uint32_t v, int from, int to) { return static_cast<int>(v << (to - from) | v >> (2 * from - to)); }
  // Red, green, blue in 5 bits, alpha in 4 (its 3-bit form doubled).
  void Colour(uint32_t bx, uint32_t by, bool b, int out[4]) const {
    const uint32_t half = b ? ColourBits(bx, by) >> 16 : ColourBits(bx, by) & 0xFFFF;
    if ((half & 0x8000) != 0) {
      out[0] = static_cast<int>(Field(half, 10, 5));
      out[1] = static_cast<int>(Field(half, 5, 5));
      out[2] = b ? static_cast<int>(Field(half, 0, 5)) : Widen(Field(half, 1, 4), 4, 5);
      out[3] = 15;
    } else {
      out[3] = static_cast<int>(Field(half, 12, 3)) * 2;
      out[0] = Widen(Field(half, 8, 4), 4, 5);
      out[1] = Widen(Field(half, 4, 4), 4, 5);
      out[2] = b ? Widen(Field(half, 0, 4), 4, 5) : Widen(Field(half, 1, 3), 3, 5);
    }
  }
  // 2 bpp: the weight held by a pixel that stores a value.
  int Stored(int64_t x, int64_t y) const {
    const int64_t pw = m_nx * m_bw, ph = m_ny * 4;
    const auto px = static_cast<uint32_t>(((x % pw) + pw) % pw), py = static_cast<uint32_t>(((y % ph) + ph) % ph);
    const uint32_t mod = Modulation(px / m_bw, py / 4);
    const uint32_t lx = px % m_bw, ly = py % 4;
    static constexpr int kWeights[4] = {0, 3, 5, 8};
    if ((ColourBits(px / m_bw, py / 4) & 1) == 0) return Field(mod, static_cast<int>(ly * 8 + lx), 1) != 0 ? 8 : 0;
    const uint32_t slot = (ly * 8 + lx) / 2;
    uint32_t code = Field(mod, static_cast<int>(2 * slot), 2);
    // The first value's low bit, and in the one-direction modes the tenth
    // value's, carry the mode: those two values repeat their high bit.
    if (slot == 0 || (slot == 10 && (mod & 1) != 0)) code = (code >> 1) * 3;
    return kWeights[code];
  }
  void Pixel(uint32_t x, uint32_t y, uint8_t* out) const {
    // The four centres around the pixel.
    const int64_t pw = m_nx * m_bw, ph = m_ny * 4;
    const int64_t u = (static_cast<int64_t>(x) - m_bw / 2 + pw) % pw, v = (static_cast<int64_t>(y) - 2 + ph) % ph;
    const auto bx = static_cast<uint32_t>(u / m_bw), by = static_cast<uint32_t>(v / 4);
    const int fx = static_cast<int>(u % m_bw), fy = static_cast<int>(v % 4);
    const int s = static_cast<int>(m_bw) * 4;
    int a[4] = {}, b[4] = {};
    for (int corner = 0; corner < 4; ++corner) {
      const int cx = corner & 1, cy = corner >> 1;
      const int weight = (cx != 0 ? fx : static_cast<int>(m_bw) - fx) * (cy != 0 ? fy : 4 - fy);
      int ca[4], cb[4];
      Colour(bx + cx, by + cy, false, ca);
      Colour(bx + cx, by + cy, true, cb);
      for (int c = 0; c < 4; ++c) {
        a[c] += weight * ca[c];
        b[c] += weight * cb[c];
      }
    }
    // 5 (alpha 4) bits times s to 8 bits, the top bits repeated below.
    auto to8 = [&](int value, int c) { return c < 3 ? value * 8 / s + value / (4 * s) : value * 16 / s + value / s; };

    const uint32_t mod = Modulation(x / m_bw, y / 4);
    const bool mode = (ColourBits(x / m_bw, y / 4) & 1) != 0;
    const uint32_t lx = x % m_bw, ly = y % 4;
    int weight = 0;
    bool punch = false;
    if (!m_two) {
      const uint32_t code = Field(mod, static_cast<int>(2 * (ly * 4 + lx)), 2);
      static constexpr int kStandard[4] = {0, 3, 5, 8}, kPunch[4] = {0, 4, 4, 8};
      weight = mode ? kPunch[code] : kStandard[code];
      punch = mode && code == 2;
    } else if (!mode || (lx + ly) % 2 == 0) {
      weight = Stored(x, y);
    } else if ((mod & 1) == 0) {
      weight = (Stored(x - 1, y) + Stored(x + 1, y) + Stored(x, y - 1) + Stored(x, y + 1) + 2) / 4;
    } else if (Field(mod, 20, 1) != 0) {
      weight = (Stored(x, y - 1) + Stored(x, y + 1) + 1) / 2;
    } else {
      weight = (Stored(x - 1, y) + Stored(x + 1, y) + 1) / 2;
    }
    for (int c = 0; c < 4; ++c)
      out[c] = static_cast<uint8_t>((to8(a[c], c) * (8 - weight) + to8(b[c], c) * weight) / 8);
    if (punch) out[3] = 0;
  }

  const Bytes& m_data;
  bool m_two;
  uint32_t m_w, m_h, m_bw, m_nx, m_ny;
};

size_t PvrtcBytes(bool twoBits, uint32_t w, uint32_t h) {
  return twoBits ? static_cast<size_t>(std::max(w, 16u)) * std::max(h, 8u) / 4
                 : static_cast<size_t>(std::max(w, 8u)) * std::max(h, 8u) / 2;
}

Bytes Decoded(TgBlockLayout layout, const Bytes& data, uint32_t w, uint32_t h) {
  Bytes out(static_cast<size_t>(w) * h * 4, 0xCD);
  EXPECT_TRUE(TgDecodeBlocks(layout, data.data(), data.size(), w, h, out.data()));
  return out;
}

// The first pixel whose bytes differ, as text; empty when none does.
std::string FirstDifference(const Bytes& got, const Bytes& want, uint32_t w, int channels = 4) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (static_cast<int>(i % 4) >= channels || got[i] == want[i]) continue;
    const size_t pixel = i / 4;
    return "pixel (" + std::to_string(pixel % w) + ", " + std::to_string(pixel / w) + ") channel " +
           std::to_string(i % 4) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  }
  return "";
}

TEST(PvrtcBlocks, EveryModeMatchesAReaderOfTheLayout) {
  const struct {
    bool two;
    uint32_t w, h;
  } sizes[] = {{false, 8, 8},  {false, 16, 16}, {false, 32, 8}, {false, 8, 64}, {false, 4, 4},
               {false, 1, 1},  {false, 64, 32}, {true, 16, 8},  {true, 32, 32}, {true, 64, 16},
               {true, 16, 64}, {true, 8, 8},    {true, 2, 1}};
  for (const auto& s : sizes) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const Bytes data = RandomBytes(PvrtcBytes(s.two, s.w, s.h), seed * 97 + s.w + s.h);
      const TgBlockLayout layout = s.two ? TgBlockLayout::kPvrtc2 : TgBlockLayout::kPvrtc4;
      ASSERT_EQ(TgBlockLevelBytes(layout, s.w, s.h), data.size());
      const Bytes want = PvrtcReader(data, s.two, s.w, s.h).Decode();
      EXPECT_EQ(FirstDifference(Decoded(layout, data, s.w, s.h), want, s.w), "")
          << (s.two ? "2" : "4") << " bpp " << s.w << " x " << s.h << " seed " << seed;
    }
  }
}

// Every block the same word: the blend between centres changes nothing,
// so each pixel is colour A and B mixed by its weight.
Bytes Uniform(bool twoBits, uint32_t w, uint32_t h, uint32_t modulation, uint32_t colour) {
  Bytes data(PvrtcBytes(twoBits, w, h));
  for (size_t at = 0; at < data.size(); at += 8) {
    for (int i = 0; i < 4; ++i) {
      data[at + i] = static_cast<uint8_t>(modulation >> (8 * i));
      data[at + 4 + i] = static_cast<uint8_t>(colour >> (8 * i));
    }
  }
  return data;
}

TEST(PvrtcBlocks, UniformWordsGiveTheColoursWorkedOutByHand) {
  // A: opaque red (R5 31); B: opaque blue (B5 31).
  constexpr uint32_t kRedBlue = 0x80000000u | 0x1Fu << 16 | 0x8000u | 0x1Fu << 10;
  // A: alpha 7 of 3 bits (14 of 4, 238 of 8), red 15 of 4 bits, green 0,
  // blue 7 of 3 bits; B: opaque green (G5 31).
  constexpr uint32_t kClearish = 0x80000000u | 0x1Fu << 21 | 7u << 12 | 0xFu << 8 | 7u << 1;
  const struct {
    const char* name;
    bool two;
    uint32_t modulation, colour;
    uint8_t rgba[4];
  } cases[] = {
      {"4 bpp weight 0", false, 0x00000000, kRedBlue, {255, 0, 0, 255}},
      {"4 bpp weight 8", false, 0xFFFFFFFF, kRedBlue, {0, 0, 255, 255}},
      {"4 bpp weight 3", false, 0x55555555, kRedBlue, {159, 0, 95, 255}},
      {"4 bpp weight 5", false, 0xAAAAAAAA, kRedBlue, {95, 0, 159, 255}},
      {"punch-through half", false, 0x55555555, kRedBlue | 1, {127, 0, 127, 255}},
      {"punch-through clear", false, 0xAAAAAAAA, kRedBlue | 1, {127, 0, 127, 0}},
      {"translucent A", false, 0x00000000, kClearish, {255, 0, 255, 238}},
      {"2 bpp one bit, clear", true, 0x00000000, kRedBlue, {255, 0, 0, 255}},
      {"2 bpp one bit, set", true, 0xFFFFFFFF, kRedBlue, {0, 0, 255, 255}},
      // Interpolated from all four neighbours (the first value's low bit
      // clear): row 1, column 3 stores value 2.
      {"2 bpp interpolated", true, 0xAAAAAAAA, kRedBlue | 1, {95, 0, 159, 255}},
  };
  for (const auto& c : cases) {
    const uint32_t w = c.two ? 16 : 8, h = 8;
    const Bytes data = Uniform(c.two, w, h, c.modulation, c.colour);
    const Bytes got = Decoded(c.two ? TgBlockLayout::kPvrtc2 : TgBlockLayout::kPvrtc4, data, w, h);
    // A pixel that is stored and not next to the first value of a word.
    const size_t at = (static_cast<size_t>(1) * w + 3) * 4;
    if (std::string(c.name) == "2 bpp interpolated") {
      // The first value of each word takes its high bit twice: 3, pure B.
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), std::vector<uint8_t>({0, 0, 255, 255}));
      // Pixel (1, 0) holds none: its neighbours weigh 8 (left), 5 (right),
      // 5 (below) and 5 (above, row 7 of the wrapped picture), (23 + 2) / 4
      // = 6 eighths of B.
      EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.begin() + 8), std::vector<uint8_t>({63, 0, 191, 255}));
    }
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + at, got.begin() + at + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4))
        << c.name;
    EXPECT_EQ(PvrtcReader(data, c.two, w, h).Decode(), got) << c.name;
  }
}

// 2 bpp interpolated words whose row 1 stores weight 8 and every other
// value 0: a pixel without a value takes its neighbours above and below,
// left and right, or all four, as the word's mode says.
TEST(PvrtcBlocks, OneDirectionModesTakeTheirNeighboursByHand) {
  constexpr uint32_t kRedBlue = 0x80000000u | 0x1Fu << 16 | 0x8000u | 0x1Fu << 10 | 1;
  constexpr uint32_t kRow1 = 0x0000FF00u;
  const struct {
    const char* name;
    uint32_t modulation;
    uint8_t at10[3], at01[3];  // pixels (1, 0) and (0, 1)
  } cases[] = {
      // (1, 0): above 0 (row 3 of the word above), below 8; (0, 1): above
      // and below 0, left 8 (the word to the left, wrapped), right 8.
      {"above and below", kRow1 | 1 | 1u << 20, {127, 0, 127}, {255, 0, 0}},
      {"left and right", kRow1 | 1, {255, 0, 0}, {0, 0, 255}},
      // (1, 0): (0 + 8 + 0 + 0 + 2) / 4 = 2; (0, 1): (0 + 0 + 8 + 8 + 2) / 4 = 4.
      {"all four", kRow1, {191, 0, 63}, {127, 0, 127}},
  };
  for (const auto& c : cases) {
    const Bytes got = Decoded(TgBlockLayout::kPvrtc2, Uniform(true, 16, 8, c.modulation, kRedBlue), 16, 8);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.begin() + 7), std::vector<uint8_t>(c.at10, c.at10 + 3))
        << c.name;
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 16 * 4, got.begin() + 16 * 4 + 3),
              std::vector<uint8_t>(c.at01, c.at01 + 3))
        << c.name;
  }
}

// At a block's centre the blend is the block's own colour: a picture whose
// words have colours by their place in the file shows the block order.
TEST(PvrtcBlocks, BlocksFollowTheMortonOrderRowBitFirst) {
  // clang-format off
  const struct {
    uint32_t w, h;
    std::vector<std::pair<int, int>> order;  // block (x, y) of each word in file order
  } cases[] = {
      {8, 16, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}}},
      {16, 8, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}},
      {16,
       16,
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3},
        {2, 0}, {2, 1}, {3, 0}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    Bytes data(PvrtcBytes(false, c.w, c.h), 0);
    ASSERT_EQ(data.size(), c.order.size() * 8);
    for (size_t k = 0; k < c.order.size(); ++k) {
      const uint32_t red = static_cast<uint32_t>(2 * k + 1);  // 5 bits
      const uint32_t colour = 0x80000000u | 0x8000u | red << 10;
      for (int i = 0; i < 4; ++i) data[8 * k + 4 + i] = static_cast<uint8_t>(colour >> (8 * i));
    }
    const Bytes got = Decoded(TgBlockLayout::kPvrtc4, data, c.w, c.h);
    for (size_t k = 0; k < c.order.size(); ++k) {
      const uint32_t x = static_cast<uint32_t>(c.order[k].first) * 4 + 2,
                     y = static_cast<uint32_t>(c.order[k].second) * 4 + 2;
      const int red = static_cast<int>(2 * k + 1);
      EXPECT_EQ(got[(static_cast<size_t>(y) * c.w + x) * 4], (red << 3) | (red >> 2))
          << c.w << " x " << c.h << " word " << k;
    }
  }
}

TEST(TextureBlocks, LevelSizesAndShortData) {
  const struct {
    TgBlockLayout layout;
    uint32_t w, h;
    size_t bytes;
  } cases[] = {
      {TgBlockLayout::kPvrtc4, 1, 1, 32},  {TgBlockLayout::kPvrtc4, 64, 32, 1024},
      {TgBlockLayout::kPvrtc2, 1, 1, 32},  {TgBlockLayout::kPvrtc2, 64, 32, 512},
      {TgBlockLayout::kPvrtc4, 12, 8, 0},  {TgBlockLayout::kPvrtc2, 0, 8, 0},
      {TgBlockLayout::kEtc1, 1, 1, 8},     {TgBlockLayout::kEtc1, 6, 10, 48},
      {TgBlockLayout::kEtc1, 65537, 4, 0}, {TgBlockLayout::kEtc1, 65536, 65536, size_t{1} << 31},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TgBlockLevelBytes(c.layout, c.w, c.h), c.bytes) << c.w << " x " << c.h;
    if (c.bytes == 0 || c.bytes > 4096) continue;
    const Bytes data(c.bytes - 1, 0x55);
    Bytes out(static_cast<size_t>(c.w) * c.h * 4, 0xCD);
    EXPECT_FALSE(TgDecodeBlocks(c.layout, data.data(), data.size(), c.w, c.h, out.data()));
    EXPECT_EQ(out, Bytes(out.size(), 0xCD));  // nothing written
  }
}

// ---- ETC1 ----

#if VEXA_HAVE_ETC1

Bytes LibraryEtc1(const Bytes& data, uint32_t w, uint32_t h) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  EXPECT_EQ(etc1_decode_image(data.data(), rgb.data(), w, h, 3, w * 3), 0);
  Bytes rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

TEST(Etc1Blocks, RandomBlocksMatchTheLibrary) {
  // Random words hold both colour modes, both flips, every table and
  // differential colours that run past 5 bits.
  const std::pair<uint32_t, uint32_t> sizes[] = {{16, 16}, {64, 8}, {6, 10}, {1, 1}, {3, 17}};
  for (const auto& [w, h] : sizes) {
    const Bytes data = RandomBytes(TgBlockLevelBytes(TgBlockLayout::kEtc1, w, h), w * 31 + h);
    EXPECT_EQ(FirstDifference(Decoded(TgBlockLayout::kEtc1, data, w, h), LibraryEtc1(data, w, h), w), "")
        << w << " x " << h;
  }
}

TEST(Etc1Blocks, AnEncodedPictureMatchesTheLibrary) {
  constexpr uint32_t w = 32, h = 32;
  Bytes rgb(w * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(y * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 8);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = static_cast<uint8_t>(((x / 4 + y / 4) % 2) * 200 + 20);
    }
  }
  Bytes data(etc1_get_encoded_data_size(w, h));
  ASSERT_EQ(etc1_encode_image(rgb.data(), w, h, 3, w * 3, data.data()), 0);
  const Bytes got = Decoded(TgBlockLayout::kEtc1, data, w, h);
  EXPECT_EQ(FirstDifference(got, LibraryEtc1(data, w, h), w), "");
  // And it is the picture, near enough.
  int far = 0;
  for (size_t i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) far += std::abs(got[i * 4 + c] - rgb[i * 3 + c]) > 40;
  EXPECT_LT(far, static_cast<int>(w * h) / 20);
}

#endif  // VEXA_HAVE_ETC1

// ---- Texture files ----

constexpr uint64_t kPvrtc2 = 1, kPvrtc4 = 3, kEtc1 = 6;

// Layouts 0 and 1 are PVRTC at 2 bpp (RGB, RGBA), 2 and 3 at 4 bpp.
bool TwoBits(uint64_t format) { return format == 0 || format == 1; }

// A texture file of the layout with `levels` levels of random blocks
// (levels of the sizes the chain gives, cut at 1 x 1); `drop` bytes cut off
// the end.
Bytes TextureFile(uint64_t format, uint32_t w, uint32_t h, uint32_t levels, uint32_t seed, size_t drop = 0) {
  Bytes out(52, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put(0, 0x03525650);
  put(8, static_cast<uint32_t>(format));
  put(24, h);
  put(28, w);
  put(32, 1);
  put(36, 1);
  put(40, 1);
  put(44, levels);
  put(48, 4);
  out.insert(out.end(), {1, 2, 3, 4});  // metadata
  for (uint32_t level = 0, lw = w, lh = h; level < levels; ++level) {
    const size_t n =
        format == kEtc1 ? static_cast<size_t>((lw + 3) / 4) * ((lh + 3) / 4) * 8 : PvrtcBytes(TwoBits(format), lw, lh);
    const Bytes blocks = RandomBytes(n, seed + level);
    out.insert(out.end(), blocks.begin(), blocks.end());
    lw = std::max(lw / 2, 1u);
    lh = std::max(lh / 2, 1u);
  }
  out.resize(out.size() - drop);
  return out;
}

// The levels of a texture file decoded by the readers of this test.
std::vector<Bytes> ReferenceLevels(const Bytes& file, uint64_t format, uint32_t w, uint32_t h, uint32_t levels) {
  std::vector<Bytes> out;
  size_t at = 56;
  for (uint32_t level = 0; level < levels; ++level) {
    const size_t n =
        format == kEtc1 ? static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * 8 : PvrtcBytes(TwoBits(format), w, h);
    const Bytes blocks(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (format == kEtc1) {
#if VEXA_HAVE_ETC1
      out.push_back(LibraryEtc1(blocks, w, h));
#else
      out.push_back(Decoded(TgBlockLayout::kEtc1, blocks, w, h));
#endif
    } else {
      out.push_back(PvrtcReader(blocks, TwoBits(format), w, h).Decode());
    }
    at += n;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  return out;
}

TEST(CompressedTextureFiles, LevelsAreDecodedToRgba) {
  const struct {
    const char* name;
    uint64_t format;
    uint32_t w, h, levels;
  } cases[] = {
      {"PVRTC 4 bpp chain", kPvrtc4, 32, 16, 6}, {"PVRTC 4 bpp RGB", 2, 16, 16, 1},
      {"PVRTC 2 bpp chain", kPvrtc2, 64, 32, 7}, {"PVRTC 2 bpp RGB", 0, 16, 8, 2},
      {"ETC1 chain", kEtc1, 16, 32, 6},
  };
  for (const auto& c : cases) {
    const Bytes file = TextureFile(c.format, c.w, c.h, c.levels, 7);
    for (const Bytes& bytes : {file, test_support::gzip_bytes(file)}) {
      TgTextureImage image;
      ASSERT_EQ(TgReadTextureFile(bytes.data(), bytes.size(), &image), kTextureFileOk) << c.name;
      EXPECT_EQ(image.width, c.w) << c.name;
      EXPECT_EQ(image.height, c.h) << c.name;
      EXPECT_EQ(image.format, static_cast<uint32_t>(GL_RGBA)) << c.name;
      EXPECT_EQ(image.bytesPerPixel, 4u) << c.name;
      const std::vector<Bytes> want = ReferenceLevels(file, c.format, c.w, c.h, c.levels);
      ASSERT_EQ(image.levels.size(), want.size()) << c.name;
      for (size_t level = 0; level < want.size(); ++level) {
        EXPECT_EQ(FirstDifference(image.levels[level], want[level], std::max(c.w >> level, 1u)), "")
            << c.name << " level " << level;
      }
    }
  }
}

TEST(CompressedTextureFiles, CutBlocksAndLevelsPastTheDataAreRefused) {
  Bytes tooMany = TextureFile(kPvrtc4, 16, 16, 2, 3);
  uint32_t five = 5;
  std::memcpy(tooMany.data() + 44, &five, 4);
  Bytes headerOnly = TextureFile(kEtc1, 8, 8, 1, 1);
  headerOnly.resize(52);
  const struct {
    const char* name;
    Bytes bytes;
    int result;
  } cases[] = {
      {"last block cut", TextureFile(kPvrtc4, 16, 16, 1, 1, 1), kTextureFileShort},
      {"2 bpp level cut", TextureFile(kPvrtc2, 32, 32, 3, 1, 8), kTextureFileShort},
      {"ETC1 level cut", TextureFile(kEtc1, 8, 8, 4, 1, 3), kTextureFileShort},
      {"levels past the data", tooMany, kTextureFileShort},
      {"PVRTC side not a power of two", TextureFile(kPvrtc4, 12, 8, 1, 1), kTextureFileUnsupported},
      {"PVRTC II", TextureFile(5, 16, 16, 1, 1), kTextureFileUnsupported},
      {"DXT1", TextureFile(7, 16, 16, 1, 1), kTextureFileUnsupported},
      {"header only", headerOnly, kTextureFileShort},
  };
  for (const auto& c : cases) {
    TgTextureImage image;
    EXPECT_EQ(TgReadTextureFile(c.bytes.data(), c.bytes.size(), &image), c.result) << c.name;
    EXPECT_TRUE(image.levels.empty()) << c.name;
  }
}

// ---- Handed to the engine and drawn ----

class CompressedTextureHandOver : public ::testing::Test {
 protected:
  static constexpr int kSide = 64;
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kSide, kSide, &m_gl), "");
    m_engine = test_support::new_engine_at(m_root.str());
    ASSERT_NE(m_engine, nullptr);
    vx_mapengine_surface_initmap(m_engine, kSide, kSide);
  }
  void TearDown() override { vx_mapengine_destroy(m_engine); }
  int Hand(const Bytes& file, int id) {
    return vx_mapengine_set_internaltexture(m_engine, file.data(), static_cast<int>(file.size()), id);
  }
  // The texture over the whole surface, texel for pixel, top row first.
  Bytes Draw(uint32_t texture) {
    test_support::clear_flat_frame(kSide, kSide);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const float quad[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    return m_gl->read_pixels();
  }
  GLint MinFilter(uint32_t texture) {
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    return filter;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
};

TEST_F(CompressedTextureHandOver, TrafficAndSpareTexturesTakeEveryLayout) {
  TgRenderContext* ctx = m_engine->GetRenderContext();
  const struct {
    int id, slot;
    uint64_t format;
    bool traffic;
  } cases[] = {
      {4, kTexTraffic0 + 2, kPvrtc4, true}, {5, kTexTraffic0 + 1, kPvrtc2, true},  {6, kTexTraffic0, kEtc1, true},
      {7, kTexTraffic0 + 3, kPvrtc4, true}, {18, kTexTraffic0 + 4, kPvrtc2, true}, {21, kTexSpareTraffic, kEtc1, true},
      {20, kTexSpare, kPvrtc4, false},
  };
  for (bool night : {false, true}) {
    vx_parameter_struct v{night ? 1 : 0, 0, 0, 0};
    vx_mapengine_setparameter(m_engine, 2401, &v);
    for (const auto& c : cases) {
      if (c.id == 20 && night) continue;  // loads only into an empty slot
      const Bytes file = TextureFile(c.format, kSide, kSide, 1, static_cast<uint32_t>(c.id) + (night ? 50 : 0));
      ASSERT_EQ(Hand(file, c.id), 1) << c.id;
      const uint32_t texture = ctx->textures[c.slot];
      ASSERT_NE(texture, 0u) << c.id;
      const Bytes want = ReferenceLevels(file, c.format, kSide, kSide, 1)[0];
      // The framebuffer keeps no alpha worth comparing: red, green, blue.
      EXPECT_EQ(FirstDifference(Draw(texture), want, kSide, 3), "") << "id " << c.id << (night ? " at night" : "");
      const GLint filter = MinFilter(texture);
      EXPECT_EQ(filter, c.traffic && night ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR) << c.id;

      // A cut file keeps what the slot holds.
      EXPECT_EQ(Hand(TextureFile(c.format, kSide, kSide, 1, 9, 5), c.id), 0) << c.id;
      EXPECT_EQ(ctx->textures[c.slot], texture) << c.id;
    }
  }
  // The spare loads only while its slot is empty.
  const uint32_t spare = ctx->textures[kTexSpare];
  EXPECT_EQ(Hand(TextureFile(kEtc1, 16, 16, 1, 4), 20), 0);
  EXPECT_EQ(ctx->textures[kTexSpare], spare);

  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
