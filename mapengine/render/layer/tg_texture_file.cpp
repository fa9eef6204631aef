/*
 * Turns a texture container, plain or gzip-packed, into pixel levels, uploads them to OpenGL ES,
 * and works out which parts of a line texture show. TgReadTextureFile unpacks when needed and
 * passes the bytes to ReadContainer, which checks the header and copies or decodes each level.
 * TgLineBand::FromImage then condenses a one-level image into a class per column and, for images
 * with alpha, a table of sums; Span and Parts work from the first, CapParts from the second.
 * TgSetLineTexture runs the whole path for one line texture and swaps the result into the render
 * context, so it needs the GL context current.
 */
#include "mapengine/render/layer/tg_texture_file.hpp"

#include <GLES/gl.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapengine/render/layer/tg_texture_blocks.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

constexpr uint32_t kVersion3 = 0x03525650;
constexpr size_t kHeaderBytes = 52;
// A built-in texture is small; this bounds what a packed file may unpack to.
constexpr size_t kMaxUnpacked = 16u << 20;
// The largest level, 4096 x 4096 x 4 bytes, is 64 MiB, which still fits a 32-bit size_t.
// ReadContainer's limit of 13 levels is the full chain of this side (4096 down to 1), so the two
// change together.
constexpr uint32_t kMaxSide = 4096;

// Works at any alignment. The top byte is widened to unsigned before the shift, since a value of
// 0x80 or more would not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// True only when the stream reaches its proper end; truncated or corrupt input, or output that
// hits kMaxUnpacked first, gives false and may leave partial bytes in `out`.
bool Gunzip(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  out->clear();
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out->size() >= kMaxUnpacked) break;
    const size_t at = out->size();
    // The buffer grows to twice its size plus 4096 (4096, 12288, 28672 and so on), never past the
    // cap. Growing may move the data, so next_out is set again each round.
    out->resize(std::min(kMaxUnpacked, at + 4096 + at));
    z.next_out = out->data() + at;
    z.avail_out = static_cast<uInt>(out->size() - at);
    rc = inflate(&z, Z_NO_FLUSH);
    // Cut back to the bytes really written, so that size() is both the result's length and the
    // next write position.
    out->resize(out->size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

struct Layout {
  uint64_t code;
  uint32_t format, bytes;
};

// Channel names in the low four bytes, bits per channel in the high four.
constexpr uint64_t Code(const char* names, uint32_t bits) {
  // The first name lands in the lowest byte, as Le32 reads it from the header; a shorter name
  // leaves zero bytes. "rgb" with 0x00080808 gives 0x0008080800626772.
  uint64_t low = 0;
  for (int i = 0; i < 4 && names[i] != 0; ++i) low |= static_cast<uint64_t>(static_cast<uint8_t>(names[i])) << (8 * i);
  return low | static_cast<uint64_t>(bits) << 32;
}

// The whole 64-bit code must match, so the same channels at other bit depths are not accepted. The
// GL format serves as both internal and pixel format at upload, which OpenGL ES 1 requires to be
// equal.
constexpr Layout kLayouts[] = {
    {Code("rgba", 0x08080808), GL_RGBA, 4}, {Code("rgb", 0x00080808), GL_RGB, 3},
    {Code("la", 0x00000808), GL_LUMINANCE_ALPHA, 2}, {Code("l", 0x00000008), GL_LUMINANCE, 1},
    {Code("a", 0x00000008), GL_ALPHA, 1},
};

// Block-compressed layouts: the format word's high half is 0 and the low
// half names the layout (PVRTC 2 bpp RGB and RGBA, 4 bpp RGB and RGBA,
// ETC1). Their levels are decoded to RGBA.
bool BlockLayout(uint64_t code, TgBlockLayout* layout) {
  // The switch is on all 64 bits, so a code with any channel bits in its high half falls to the
  // default, which leaves *layout unchanged.
  switch (code) {
    case 0:
    case 1: *layout = TgBlockLayout::kPvrtc2; return true;
    case 2:
    case 3: *layout = TgBlockLayout::kPvrtc4; return true;
    case 6: *layout = TgBlockLayout::kEtc1; return true;
    default: return false;
  }
}

int ReadContainer(const uint8_t* p, size_t length, TgTextureImage* out) {
  // Must come before the field reads: the last one takes bytes 48 to 51.
  if (length < kHeaderBytes) return kTextureFileShort;
  if (Le32(p) != kVersion3) return kTextureFileNotTexture;
  // The words at offsets 4 and 16 are not read. Note that height is stored before width.
  const uint64_t code = Le32(p + 8) | static_cast<uint64_t>(Le32(p + 12)) << 32;
  const uint32_t channelType = Le32(p + 20);
  const uint32_t height = Le32(p + 24), width = Le32(p + 28), depth = Le32(p + 32);
  const uint32_t surfaces = Le32(p + 36), faces = Le32(p + 40), levels = Le32(p + 44), meta = Le32(p + 48);
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts)
    if (l.code == code) layout = &l;
  TgBlockLayout blocks = TgBlockLayout::kEtc1;
  const bool compressed = layout == nullptr && BlockLayout(code, &blocks);
  // One plain 2D picture, sides powers of two; plain pixels are unsigned
  // normalised bytes (the channel type says nothing of block layouts).
  auto pow2 = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if ((layout == nullptr && !compressed) || (!compressed && channelType != 0) || depth != 1 || surfaces != 1 ||
      faces != 1 || !pow2(width) || !pow2(height) || width > kMaxSide || height > kMaxSide || levels > 13)
    return kTextureFileUnsupported;
  // Compared by subtraction, because 52 + meta could overflow a 32-bit size_t. From here on `at`
  // never exceeds `length`, which the level loop relies on.
  if (meta > length - kHeaderBytes) return kTextureFileShort;
  size_t at = kHeaderBytes + meta;
  // Built locally and moved out at the end, so a failure at any level leaves the caller's image as
  // it was.
  TgTextureImage image;
  image.width = width;
  image.height = height;
  image.format = compressed ? GL_RGBA : layout->format;
  image.bytesPerPixel = compressed ? 4 : layout->bytes;
  uint32_t w = width, h = height;
  // A level count of 0 is read as one level. Each side halves on its own and stays at 1: 8 x 2 is
  // followed by 4 x 1, 2 x 1 and 1 x 1.
  for (uint32_t level = 0; level < (levels == 0 ? 1u : levels); ++level) {
    const size_t pixels = static_cast<size_t>(w) * h * image.bytesPerPixel;
    // The stored size can exceed what the pixels suggest: a 1 x 1 PVRTC level still takes 2 x 2
    // blocks, 32 bytes, and decodes to 4.
    const size_t bytes = compressed ? TgBlockLevelBytes(blocks, w, h) : pixels;
    if (bytes == 0) return kTextureFileUnsupported;
    if (bytes > length - at) return kTextureFileShort;
    if (compressed) {
      std::vector<uint8_t> decoded(pixels);
      if (!TgDecodeBlocks(blocks, p + at, bytes, w, h, decoded.data())) return kTextureFileShort;
      image.levels.push_back(std::move(decoded));
    } else {
      image.levels.emplace_back(p + at, p + at + bytes);
    }
    at += bytes;
    // Nothing follows 1 x 1, so surplus levels named by the header are ignored.
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  *out = std::move(image);
  return kTextureFileOk;
}

}  // namespace

int TgReadTextureFile(const uint8_t* data, size_t length, TgTextureImage* out) {
  if (data == nullptr || out == nullptr) return kTextureFileShort;
  // The two gzip signature bytes. The unpacked buffer may go away on return because ReadContainer
  // gives each level its own storage.
  if (length >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    std::vector<uint8_t> unpacked;
    if (!Gunzip(data, length, &unpacked)) return kTextureFileBadPacking;
    return ReadContainer(unpacked.data(), unpacked.size(), out);
  }
  return ReadContainer(data, length, out);
}

// Returns a texture name that the caller must delete, or 0 on failure. Leaves no 2D texture bound
// and the unpack alignment at 1.
uint32_t TgUploadTexture(const TgTextureImage& image, bool mipmaps) {
  if (image.levels.empty()) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are stored without padding. At GL's default alignment of 4, a row of two RGB pixels would
  // be read as 8 bytes instead of 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A full chain ends at 1 x 1; otherwise only level 0 is sampled, or GL
  // makes the levels below it when mipmaps are asked for.
  size_t full = 1;
  // Counts the levels of a complete chain from the longer side: 256 x 64 needs 9.
  for (uint32_t side = std::max(image.width, image.height); side > 1; side /= 2) ++full;
  const bool chain = image.levels.size() == full && full > 1;
  const bool generate = mipmaps && !chain && full > 1;
  // Has to be on before level 0 is specified, since that is what makes GL build the smaller
  // levels.
  if (generate) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  uint32_t w = image.width, h = image.height;
  const size_t upload = generate ? 1 : image.levels.size();
  for (size_t level = 0; level < upload; ++level) {
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(image.format), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), 0, image.format, GL_UNSIGNED_BYTE, image.levels[level].data());
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  if (generate) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
  // A mipmap filter is used only where the whole chain exists; with levels missing the texture
  // would be incomplete and GL would draw as if texturing were off.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mipmaps && (chain || generate) ? GL_NEAREST_MIPMAP_LINEAR
                  : chain                        ? GL_LINEAR_MIPMAP_NEAREST
                                                 : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // OpenGL ES 1 needs power-of-two sides, which ReadContainer enforces. The wrapping of column and
  // row indexes in TgLineBand matches this mode.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// Null unless the image has exactly one level, as the classes describe level 0 alone.
std::shared_ptr<const TgLineBand> TgLineBand::FromImage(const TgTextureImage& image) {
  if (image.levels.size() != 1 || image.width == 0 || image.height == 0 || image.bytesPerPixel == 0 ||
      image.bytesPerPixel > 4)
    return nullptr;
  const std::vector<uint8_t>& pixels = image.levels[0];
  if (pixels.size() < static_cast<size_t>(image.width) * image.height * image.bytesPerPixel) return nullptr;
  const bool alpha = image.format == GL_RGBA || image.format == GL_LUMINANCE_ALPHA || image.format == GL_ALPHA;
  // v 0.5 samples the rows just above and below the middle.
  const uint32_t rows[2] = {(image.height / 2 + image.height - 1) % image.height, image.height / 2 % image.height};
  auto band = std::make_shared<TgLineBand>();
  band->m_columns.resize(image.width);
  for (uint32_t x = 0; x < image.width; ++x) {
    // Without alpha a column can never be clear. Solid needs every byte at 255, colour included,
    // in both rows. Height 8 looks at rows 3 and 4; height 1 looks at row 0 twice.
    bool clear = alpha, solid = true;
    for (uint32_t y : rows) {
      const uint8_t* texel = pixels.data() + (static_cast<size_t>(y) * image.width + x) * image.bytesPerPixel;
      for (uint32_t c = 0; c < image.bytesPerPixel; ++c) solid = solid && texel[c] == 255;
      if (alpha) clear = clear && texel[image.bytesPerPixel - 1] == 0;
    }
    band->m_columns[x] = clear ? kClear : solid ? kSolid : kMixed;
  }
  // When the table is not built it stays empty, and CapParts then returns false; Span and Parts
  // still work.
  if (alpha && image.width <= 4096 && image.height <= 4096 &&
      static_cast<uint64_t>(image.width) * image.height <= (uint64_t{1} << 20)) {
    const size_t w = image.width, h = image.height;
    band->m_width = image.width;
    band->m_height = image.height;
    // Entry (y, x) counts the texels with non-zero alpha in the rows above y and the columns left
    // of x. The extra first row and column stay 0, so lookups need no edge case.
    band->m_shownSums.assign((w + 1) * (h + 1), 0);
    uint32_t* sums = band->m_shownSums.data();
    for (size_t y = 0; y < h; ++y) {
      uint32_t row = 0;
      for (size_t x = 0; x < w; ++x) {
        row += pixels[(y * w + x) * image.bytesPerPixel + image.bytesPerPixel - 1] != 0 ? 1 : 0;
        sums[(y + 1) * (w + 1) + x + 1] = sums[y * (w + 1) + x + 1] + row;
      }
    }
  }
  return band;
}

namespace {

// The texels linear filtering reads for coordinates in [a, b] (a <= b) of
// a side of `size` texels: floor(c size - 0.5) and the next, one more on
// each side for the rounding of interpolated coordinates; all of them when
// that is the whole side.
void SampledTexels(float a, float b, int64_t size, int64_t* first, int64_t* last) {
  *first = static_cast<int64_t>(std::floor(a * static_cast<float>(size) - 0.5f)) - 1;
  *last = static_cast<int64_t>(std::floor(b * static_cast<float>(size) - 0.5f)) + 2;
  if (*last - *first >= size) *first = 0, *last = size - 1;
}

// The % operator keeps the sign of its left side, so -1 % 8 is -1; adding the size and reducing
// again gives 7.
int64_t Wrapped(int64_t i, int64_t size) { return ((i % size) + size) % size; }

// The runs [first, last] of 0..size-1 that i0..i1 (i0 <= i1) covers taken
// modulo size: one, or two where it wraps.
int WrappedRuns(int64_t i0, int64_t i1, int64_t size, int64_t runs[2][2]) {
  if (i1 - i0 + 1 >= size) {
    runs[0][0] = 0, runs[0][1] = size - 1;
    return 1;
  }
  // For size 8, the range -2..3 starts at 6 and ends at 11, giving the runs 6..7 and 0..3.
  const int64_t a = Wrapped(i0, size), b = a + (i1 - i0);
  runs[0][0] = a, runs[0][1] = std::min(b, size - 1);
  if (b < size) return 1;
  runs[1][0] = 0, runs[1][1] = b - size;
  return 2;
}

}  // namespace

// Both ranges are inclusive and may lie outside the texture. The table must be filled, which
// CapParts checks first.
bool TgLineBand::AnyShown(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const {
  const int64_t w = m_width, h = m_height;
  if (x1 < x0 || y1 < y0) return false;
  int64_t xs[2][2], ys[2][2];
  const int nx = WrappedRuns(x0, x1, w, xs), ny = WrappedRuns(y0, y1, h, ys);
  const uint32_t* s = m_shownSums.data();
  auto at = [&](int64_t y, int64_t x) { return s[static_cast<size_t>(y * (w + 1) + x)]; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      // The ends become exclusive to suit the table. Four corner entries then give the count of a
      // rectangle of any size.
      const int64_t ya = ys[j][0], yb = ys[j][1] + 1, xa = xs[i][0], xb = xs[i][1] + 1;
      if (at(yb, xb) - at(ya, xb) - at(yb, xa) + at(ya, xa) != 0) return true;
    }
  return false;
}

// Finds the part of a cap quad where any alpha shows: `reach` is the fraction kept from base to
// tip, `from` and `to` the fractions across. False means it cannot tell and the outputs are
// untouched; true with reach 0 means nothing shows.
bool TgLineBand::CapParts(float uLeft, float uRight, float vBase, float vTip, float* from, float* to,
                          float* reach) const {
  const int64_t w = m_width, h = m_height;
  if (w == 0 || h == 0 || m_shownSums.size() != static_cast<size_t>((w + 1) * (h + 1))) return false;
  // Keeps the later conversions of coordinates to integers in range, and turns away NaN and
  // infinity.
  for (float c : {uLeft, uRight, vBase, vTip})
    if (!std::isfinite(c) || std::fabs(c) > 64.0f) return false;
  // Cap coordinates span a texture once or a little more: wider spans are
  // not searched.
  if (!(uRight > uLeft) || uRight - uLeft > 4.0f || std::fabs(vTip - vBase) > 4.0f) return false;
  // The columns any sample of the quad reads.
  int64_t u0 = 0, u1 = 0;
  SampledTexels(uLeft, uRight, w, &u0, &u1);
  auto rowsShown = [&](float va, float vb) {
    int64_t y0 = 0, y1 = 0;
    SampledTexels(std::min(va, vb), std::max(va, vb), h, &y0, &y1);
    return AnyShown(u0, u1, y0, y1);
  };
  // Along: steps of at most one texel row, from the base.
  const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
  // A v span of 0.5 over 64 rows makes 32 steps; equal ends still make one. vTip may be smaller
  // than vBase, hence the min and max around each step.
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(vTip - vBase) * static_cast<float>(h))));
  int shown = 0;  // steps up to the last one that shows
  // Runs to the end instead of stopping at an empty step, because visible texels may follow a gap.
  // If step 23 of 32 is the last to show, reach is 24 / 32 = 0.75.
  for (int i = 0; i < steps; ++i) {
    const float a = static_cast<float>(i) / static_cast<float>(steps), b = static_cast<float>(i + 1) / static_cast<float>(steps);
    if (rowsShown(lerp(vBase, vTip, a), lerp(vBase, vTip, b))) shown = i + 1;
  }
  *from = *to = 0;
  *reach = static_cast<float>(shown) / static_cast<float>(steps);
  if (shown == 0) return true;
  // Across, over the rows of the part kept: steps of at most one column.
  int64_t y0 = 0, y1 = 0;
  const float vKept = lerp(vBase, vTip, *reach);
  SampledTexels(std::min(vBase, vKept), std::max(vBase, vKept), h, &y0, &y1);
  const int across = std::max(1, static_cast<int>(std::ceil((uRight - uLeft) * static_cast<float>(w))));
  int first = -1, last = -1;
  for (int j = 0; j < across; ++j) {
    int64_t x0 = 0, x1 = 0;
    SampledTexels(lerp(uLeft, uRight, static_cast<float>(j) / static_cast<float>(across)),
                  lerp(uLeft, uRight, static_cast<float>(j + 1) / static_cast<float>(across)), w, &x0, &x1);
    if (AnyShown(x0, x1, y0, y1)) {
      if (first < 0) first = j;
      last = j;
    }
  }
  if (first < 0) {
    *reach = 0;
    return true;
  }
  *from = static_cast<float>(first) / static_cast<float>(across);
  *to = static_cast<float>(last + 1) / static_cast<float>(across);
  return true;
}

// Clear or solid is returned only if every column that filtering may read agrees; unusable input
// and spans over one repeat give kMixed. With 8 columns, 0.25 to 0.5 checks columns 0 to 5.
TgLineBand::Column TgLineBand::Span(float u0, float u1) const {
  const auto w = static_cast<int64_t>(m_columns.size());
  if (w == 0 || !std::isfinite(u0) || !std::isfinite(u1) || u1 < u0 || u1 - u0 > 1.0f) return kMixed;
  // Linear filtering reads columns floor(u w - 0.5) and the next; one more
  // on each side is kept for the rounding of interpolated coordinates.
  const auto first = static_cast<int64_t>(std::floor(u0 * static_cast<float>(w) - 0.5f)) - 1;
  const auto last = static_cast<int64_t>(std::floor(u1 * static_cast<float>(w) - 0.5f)) + 2;
  bool clear = true, solid = true;
  for (int64_t x = first; x <= last && (clear || solid); ++x) {
    const Column c = m_columns[static_cast<size_t>(((x % w) + w) % w)];
    clear = clear && c == kClear;
    solid = solid && c == kSolid;
  }
  return clear ? kClear : solid ? kSolid : kMixed;
}

// Splits the band's width into fractions: `from` to `to` encloses all that is not clear,
// `solidFrom` to `solidTo` is the longest solid run. Of 10 steps with 2 to 7 not clear and 3 to 6
// solid, the results are 0.2, 0.8, 0.3 and 0.7. False, with the outputs untouched, when no step is
// solid.
bool TgLineBand::Parts(float uLeft, float uRight, float* from, float* solidFrom, float* solidTo, float* to) const {
  if (m_columns.empty() || !(uRight > uLeft) || uRight - uLeft > 64.0f) return false;
  // Steps of at most one texel column across the band.
  const int steps = std::max(1, static_cast<int>(std::ceil((uRight - uLeft) * static_cast<float>(m_columns.size()))));
  const float du = (uRight - uLeft) / static_cast<float>(steps);
  int first = -1, last = -1, runStart = -1, bestStart = -1, bestEnd = -1;
  for (int i = 0; i < steps; ++i) {
    const Column c = Span(uLeft + du * static_cast<float>(i), uLeft + du * static_cast<float>(i + 1));
    if (c != kClear) {
      if (first < 0) first = i;
      last = i;
    }
    if (c == kSolid) {
      if (runStart < 0) runStart = i;
      // The strict comparison keeps the first of equally long runs.
      if (bestStart < 0 || i + 1 - runStart > bestEnd - bestStart) {
        bestStart = runStart;
        bestEnd = i + 1;
      }
    } else {
      runStart = -1;
    }
  }
  if (bestStart < 0) return false;
  const auto n = static_cast<float>(steps);
  *from = static_cast<float>(first) / n;
  *to = static_cast<float>(last + 1) / n;
  *solidFrom = static_cast<float>(bestStart) / n;
  *solidTo = static_cast<float>(bestEnd) / n;
  return true;
}

// The new texture is read and uploaded before anything in the context changes, so on failure the
// old one stays in use.
int TgSetLineTexture(TgRenderContext* context, int id, const uint8_t* data, size_t length) {
  int slot = -1;
  switch (id) {
    case 2: slot = kTexRoadArrow; break;
    case 3: slot = kTexWideLine; break;
    case 8: slot = kTexDash34; break;
    case 9: slot = kTexDash891112; break;
    case 10: slot = kTexDash5; break;
    default: return kTextureFileUnsupported;
  }
  if (context == nullptr) return kTextureFileUnsupported;
  TgTextureImage image;
  const int rc = TgReadTextureFile(data, length, &image);
  if (rc != kTextureFileOk) return rc;
  const uint32_t name = TgUploadTexture(image);
  if (name == 0) return kTextureFileUnsupported;
  // Replaced together with the texture it describes; it becomes null if FromImage refuses the
  // image, for example one with several levels.
  if (slot == kTexWideLine) context->lineBand = TgLineBand::FromImage(image);
  uint32_t& held = context->textures[slot];
  if (held != 0) {
    const GLuint old = held;
    glDeleteTextures(1, &old);
  }
  held = name;
  return kTextureFileOk;
}
