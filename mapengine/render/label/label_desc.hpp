#pragma once
// The text description every map label carries: its UTF-16 text and key, the
// hash code textures and placements are keyed by, colours, anchor, and the
// measured size of its text bitmap with the breaking into lines. Plain values;
// copies are independent.
//
// Sizes: glyph-cell pixels are pixels of the glyph cell (24 x screen scale);
// display sizes are window pixels at the label's font size.

#include <cstdint>
#include <memory>
#include <utility>

class CharacterInfoCache;
class MapState;

// Where a text sits relative to its point.
enum tagELabelAnchorType : uint32_t {
  kLabelAnchorCenter = 0,
  kLabelAnchorTop = 2,
  kLabelAnchorRight = 8,
  kLabelAnchorBottom = 32,
  kLabelAnchorLeft = 128,
};

// A label rectangle in window pixels (y down).
struct tagGFLOAT64RECT {
  double x = 0;
  double y = 0;
  float width = 0;
  float height = 0;
};

// The rectangle with top-left corner (x, y) and the given size.
inline tagGFLOAT64RECT LabelRect(double x, double y, float width, float height) {
  tagGFLOAT64RECT r;
  r.x = x;
  r.y = y;
  r.width = width;
  r.height = height;
  return r;
}

// The rectangle grown by mx on the left and on the right and by my above and
// below.
inline tagGFLOAT64RECT GrownLabelRect(const tagGFLOAT64RECT& r, float mx, float my) {
  tagGFLOAT64RECT g = r;
  g.x -= mx;
  g.y -= my;
  g.width += 2 * mx;
  g.height += 2 * my;
  return g;
}

class SimpleLabelDesc {
 public:
  virtual ~SimpleLabelDesc() = default;

  // Same hash code, text colour, halo colour and anchor.
  bool EqualToLabelDesc(const SimpleLabelDesc& other) const {
    return hashCode == other.hashCode && textColor == other.textColor && haloColor == other.haloColor &&
           anchor == other.anchor;
  }
  void SetBySimpleLabelDesc(const SimpleLabelDesc& other) { *this = other; }

  uint16_t bitmapWidth = 0;   // power of two at or above the text width
  uint16_t bitmapHeight = 0;  // likewise for the text height
  float widthRatio = 0;       // text width / bitmap width
  float heightRatio = 0;      // text height / bitmap height
  uint32_t hashCode = 0;
  uint32_t textColor = 0;
  uint32_t haloColor = 0;  // its alpha byte only switches the halo on
  uint32_t boxColor = 0;
  uint32_t anchor = kLabelAnchorCenter;
  int32_t textureSlot = -1;
};

// The name and key text of a label description, kept in one block of their
// own: a layout reads the measured fields of thousands of descriptions and
// their texts only when it measures one, so the texts stay out of the
// records the layout walks. Plain values: a copy has its own block.
class LabelText {
 public:
  LabelText() = default;
  LabelText(const LabelText& other) { *this = other; }
  LabelText& operator=(const LabelText& other);
  LabelText(LabelText&& other) noexcept { *this = std::move(other); }
  LabelText& operator=(LabelText&& other) noexcept;
  ~LabelText() = default;

  // Zero-terminated; never null (an empty text without a block).
  const uint16_t* Name() const { return m_units != nullptr ? m_units.get() : Empty(); }
  const uint16_t* Key() const { return m_units != nullptr ? m_units.get() + m_nameLength + 1 : Empty(); }
  uint8_t NameLength() const { return m_nameLength; }
  uint8_t KeyLength() const { return m_keyLength; }
  // The name's units, to change in place (its length stays).
  uint16_t* MutableName() { return m_units != nullptr ? m_units.get() : nullptr; }

  // The texts given by units and lengths (at most 255 units each); the key
  // may be the one held now.
  void Set(const uint16_t* name, int nameLength, const uint16_t* key, int keyLength);

 private:
  static const uint16_t* Empty() {
    static const uint16_t kNone[1] = {0};
    return kNone;
  }
  // The lengths first: a layout reads the name's length beside the
  // measured fields of the description, not the block.
  uint8_t m_nameLength = 0;
  uint8_t m_keyLength = 0;
  // The name, a zero, the key and a zero; null while both are empty.
  std::unique_ptr<uint16_t[]> m_units;
};

class LabelDesc : public SimpleLabelDesc {
 public:
  static constexpr int kKeyUnits = 148;
  static constexpr int kNameUnits = 256;
  static constexpr int kMaxLines = 10;
  static constexpr int kSuffixUnits = 31;

  // Copies the zero-terminated name (at most 255 units), and hashes it.
  void SetName(const uint16_t* name);
  void SetNameUtf8(const char* name);
  // Keeps the first `length` units of the name (a longer length changes
  // nothing); the hash code stays.
  void CutName(int length);
  // The key text: the name followed by `suffix` (ASCII, at most 31
  // characters copied), cut to fit; then the hash code is taken from it.
  void SetKeySuffix(const char* suffix);
  // The name's first `keep` units followed by an ellipsis (U+2026), to be
  // measured afresh; the key text stays and the hash code becomes one of the
  // shortened text's own (so its texture is not the whole name's).
  void ShortenName(int keep);
  void ChangeHashCodeUsingIndex();
  void SetHashCode();

  // The name (zero-terminated) and its length in UTF-16 units, at most 255.
  const uint16_t* Name() const { return m_text.Name(); }
  uint8_t NameLength() const { return m_text.NameLength(); }
  // Its units to change in place; null for an empty name.
  uint16_t* MutableName() { return m_text.MutableName(); }
  // The key text (zero-terminated), at most 147 units.
  const uint16_t* KeyText() const { return m_text.Key(); }

  // Measures the text: one line, or (multiLine) broken into at most 10 lines
  // of about equal character counts, where Latin words are not split. Nothing
  // when the font size is 0. A text measured before is not measured again
  // while its hash code, length, font size and line mode and the widths
  // (their table and its host callback) are those it was measured with.
  void CalName(CharacterInfoCache* widths, bool multiLine);

  // GL units per window pixel at the point (its y moved 40 % of the way to
  // the camera centre); writes the moved point's window position.
  virtual float CaculateTextGLUnit(const MapState& camera, float gx, float gy, float* wx, float* wy);

  void SetByLabelDesc(const LabelDesc& other) { *this = other; }

  // The fields a layout reads of every candidate it tries come first: the
  // text's size on screen, what it was measured with and (in the text) the
  // name's length. The texts themselves are held apart (see LabelText), and
  // the line records, written when a text is measured and read when it is
  // drawn, after them.
  int16_t displayWidth = 0;
  uint16_t displayHeight = 0;
  uint8_t fontSize = 0;
  uint8_t measuredLength = 0;
  uint8_t measuredFont = 0;
  uint8_t measuredMultiLine = 0;
  // What the measured fields were measured with (see CalName); a widths
  // generation of 0: not measured.
  uint32_t measuredWidths = 0;
  uint32_t measuredHash = 0;

 private:
  LabelText m_text;

 public:
  float glUnit = 0;
  uint8_t lineCount = 0;
  uint8_t lineChars[kMaxLines + 1] = {};  // [0] target characters per line, [1..10] per line
  uint16_t lineWidths[kMaxLines + 1] = {};
};

// Removes every "^" split mark from a UTF-16 text in place; the new length.
int g_word_delsplitflag(uint16_t* text, int length);
// Whether the text holds a character of U+0001..U+00FF or U+3000.
bool g_word_hasascii(const uint16_t* text);
// The font size of a style for the label scale.
int GetTrueFontSize(int styleSize, float labelScale);
// The smallest power of two at or above n (1 for 0).
uint32_t GetNearstSize2N(uint32_t n);
