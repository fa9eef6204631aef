#pragma once
// The host's glyph renderer: draws one UTF-16 character at a time into an
// 8-bit coverage cell of the engine's glyph cell size (24 x screen scale
// pixels, rows top to bottom), which the host hands to the engine as a glyph.
// Text is drawn with cairo on an alpha-only surface through the faces of the
// platform's font lookup (platform/graphics/font.hpp): DejaVu Sans Bold for
// Latin text and, for characters it lacks, a face that has them (WenQuanYi
// Micro Hei for Chinese).
//
// One creator is used on one thread at a time (the renderer host's serial
// font queue): the cell buffer is overwritten by the next call. Nothing here
// needs the main thread.
//
// Ownership: owned by the renderer host; glyph cells are written into buffers the caller owns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/image.hpp"

class VXFontModelCreator {
 public:
  // `log` receives the creation failure messages (stderr when null).
  explicit VXFontModelCreator(double screenScale, void (*log)(const char* message) = nullptr);
  ~VXFontModelCreator();
  VXFontModelCreator(const VXFontModelCreator&) = delete;
  VXFontModelCreator& operator=(const VXFontModelCreator&) = delete;

  double fontSize() const { return m_fontSize; }  // the cell side in pixels
  int64_t dataSize() const { return m_dataSize; }
  bool hasContext() const;

  // Makes the drawing surface and the fonts; whether they exist afterwards.
  bool createContext();
  // The character's coverage cell (fontSize x fontSize bytes), owned by the
  // creator until the next call; null when no surface can be made. A
  // character no font has (or a lone surrogate) gives an empty cell.
  const uint8_t* fontModelForChar(uint16_t code);
  // The advance of each character at the cell size, in pixels (at most 255):
  // what the engine's width callback answers.
  void charWidths(const uint16_t* codes, int count, int cellSize, uint8_t* widths);
  // The primary font's name, cut to `capacity` - 1 bytes and terminated.
  void getCurrentFontName(char* buffer, size_t capacity) const;
  // The last cell as a picture (white, alpha = coverage), for looking at.
  platform::graphics::image lastCellImage() const;

 private:
  struct Impl;
  double m_fontSize;
  int64_t m_dataSize;
  std::vector<uint8_t> m_data;
  std::unique_ptr<Impl> m_impl;
  void (*m_log)(const char*);
};
