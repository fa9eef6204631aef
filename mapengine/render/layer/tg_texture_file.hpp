#pragma once
// Built-in road textures as the host hands them over: a compressed-texture
// container (version 3 layout: 52-byte header, metadata, then the levels),
// optionally gzip-packed. The pixels the loader takes are the uncompressed
// 8-bit layouts (RGBA, RGB, luminance-alpha, luminance, alpha) and the
// block-compressed PVRTC (2 and 4 bpp) and ETC1 layouts, which this GL has
// no extension for: their levels are decoded to RGBA as they are read
// (tg_texture_blocks.hpp).
//
// The reader checks every size against the bytes it was given; a file that
// does not add up is refused and nothing is uploaded. GL work (the upload)
// on the GL thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TgRenderContext;

enum TgTextureFileResult : int {
  kTextureFileOk = 0,
  kTextureFileShort = -1,      // fewer bytes than the header or the levels need
  kTextureFileNotTexture = -2, // no container mark
  kTextureFileUnsupported = -3,// a pixel layout or shape the loader does not take
  kTextureFileBadPacking = -4, // gzip data that does not unpack
};

struct TgTextureImage {
  uint32_t width = 0, height = 0;
  uint32_t format = 0;  // GL pixel format (GL_RGBA, GL_RGB, ...)
  uint32_t bytesPerPixel = 0;
  // Level 0 first, each level half the size of the one before.
  std::vector<std::vector<uint8_t>> levels;
};

// Reads a texture file (gzip-packed or plain) into `out`.
int TgReadTextureFile(const uint8_t* data, size_t length, TgTextureImage* out);

// Makes a GL texture of the image: linear filtering (nearest-level mipmaps
// when the file holds a full chain), repeat wrapping. With `mipmaps` the
// texture is minified from its mipmaps instead (nearest texel, linear
// between levels), GL making the levels a file without a full chain lacks.
// 0 on failure.
uint32_t TgUploadTexture(const TgTextureImage& image, bool mipmaps = false);

// Loads a built-in road texture handed under `id` into its render context
// slot: 2 road arrow, 3 line texture, 8, 9 and 10 dash textures (linear
// filtering, repeat wrapping). The slot's texture before is deleted. Other
// ids do nothing. The result of reading the file, or kTextureFileUnsupported
// for an id this loader does not hold.
int TgSetLineTexture(TgRenderContext* context, int id, const uint8_t* data, size_t length);

// How the line texture reads across a road band: the band samples it along
// one row (v 0.5) with linear filtering and repeat wrapping, u running from
// the band's left edge to its right. Per texel column, whether the texels
// that row samples are all clear (alpha 0: a blended fragment leaves the
// pixel as it was), all solid (every channel 255: the texture multiplies
// the colour by one) or neither. Band geometry uses it to leave the clear
// sides out and draw the solid middle without the texture.
class TgLineBand {
 public:
  enum Column : uint8_t { kClear = 0, kSolid = 1, kMixed = 2 };
  // Of a single-level image (the band of a mipmapped texture would read
  // other levels when minified): null for one with levels below it, an
  // empty image or a layout without 8-bit channels.
  static std::shared_ptr<const TgLineBand> FromImage(const TgTextureImage& image);

  // The parts of a band whose u runs from `uLeft` at fraction 0 to `uRight`
  // at 1: outside [*from, *to] every sample is clear, inside [*solidFrom,
  // *solidTo] (the widest such run) every sample is solid. Each answer
  // keeps a texel column of margin. false when the band has no solid run.
  bool Parts(float uLeft, float uRight, float* from, float* solidFrom, float* solidTo, float* to) const;
  // The class of all samples with u in [u0, u1] (u0 <= u1), margin kept.
  Column Span(float u0, float u1) const;
  size_t Width() const { return m_columns.size(); }

  // The part of a cap quad that shows, read off the whole image: u runs
  // from `uLeft` at fraction 0 of its width to `uRight` at 1, v from
  // `vBase` at its base (fraction 0 of its length) to `vTip` at its tip.
  // Every sample beyond fraction *reach along, or outside [*from, *to]
  // across, is clear (a texel of margin kept each way); *reach 0: all of it
  // is. false when the image cannot tell (no alpha, coordinates out of
  // bounds).
  bool CapParts(float uLeft, float uRight, float vBase, float vTip, float* from, float* to, float* reach) const;

 private:
  std::vector<Column> m_columns;
  // Whether any texel of columns x0..x1 and rows y0..y1 (inclusive, taken
  // modulo the image's sides: repeat wrapping) is not clear.
  bool AnyShown(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const;

  // Of an image with alpha of at most 2^20 texels, 4,096 a side (empty
  // otherwise; CapParts then cannot tell): the
  // count of texels that are not clear (alpha above 0) in rows below y and
  // columns below x, at (y * (width + 1) + x).
  std::vector<uint32_t> m_shownSums;
  uint32_t m_width = 0, m_height = 0;
};
