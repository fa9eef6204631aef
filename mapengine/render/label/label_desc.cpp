/*
 * Holds a label's name and key text, hashes them, and measures the name for drawing. Setting a
 * name hashes the name itself; adding a key suffix then replaces that hash with one of the key, so
 * the suffix has to come after the name. CalName turns glyph widths into a size on screen, line
 * breaks and a power-of-two bitmap size, and remembers its inputs so that an unchanged text is not
 * measured twice. A few free helpers strip split marks, test for narrow characters and scale font
 * sizes.
 */
#include "mapengine/render/label/label_desc.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/base/base_text.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/map_state.hpp"

LabelText& LabelText::operator=(const LabelText& other) {
  if (this != &other) Set(other.Name(), other.m_nameLength, other.Key(), other.m_keyLength);
  return *this;
}

LabelText& LabelText::operator=(LabelText&& other) noexcept {
  if (this != &other) {
    m_units = std::move(other.m_units);
    m_nameLength = other.m_nameLength;
    m_keyLength = other.m_keyLength;
    // The block pointer is null after the move, so zero lengths leave the source a valid empty
    // text.
    other.m_nameLength = 0;
    other.m_keyLength = 0;
  }
  return *this;
}

void LabelText::Set(const uint16_t* name, int nameLength, const uint16_t* key, int keyLength) {
  nameLength = name != nullptr ? std::clamp(nameLength, 0, 255) : 0;
  keyLength = key != nullptr ? std::clamp(keyLength, 0, 255) : 0;
  if (nameLength == 0 && keyLength == 0) {
    m_units.reset();
    m_nameLength = m_keyLength = 0;
    return;
  }
  // A new block first: the key may be read from the one held now.
  const size_t size = static_cast<size_t>(nameLength) + static_cast<size_t>(keyLength) + 2;
  // Room for both texts and their two zeros: a name of 3 and a key of 5 units take 10, with the
  // key starting at index 4.
  std::unique_ptr<uint16_t[]> units(new uint16_t[size]);
  if (nameLength > 0) std::memcpy(units.get(), name, static_cast<size_t>(nameLength) * sizeof(uint16_t));
  units[static_cast<size_t>(nameLength)] = 0;
  if (keyLength > 0)
    std::memcpy(units.get() + nameLength + 1, key, static_cast<size_t>(keyLength) * sizeof(uint16_t));
  units[size - 1] = 0;
  m_units = std::move(units);
  m_nameLength = static_cast<uint8_t>(nameLength);
  m_keyLength = static_cast<uint8_t>(keyLength);
}

void LabelDesc::SetName(const uint16_t* text) {
  int n = 0;
  if (text != nullptr)
    while (n < kNameUnits - 1 && text[n] != 0) ++n;
  // The old key is carried over unchanged until SetKeySuffix makes a new one.
  m_text.Set(text, n, m_text.Key(), m_text.KeyLength());
  measuredWidths = 0;  // a new text is measured afresh
  SetHashCode();
}

void LabelDesc::SetNameUtf8(const char* text) {
  uint16_t units[kNameUnits] = {};
  int count = 0;
  if (text != nullptr) Vexabase_Utf8ToUtf16Bounded(units, kNameUnits - 1, &count, text, std::strlen(text));
  count = std::clamp(count, 0, kNameUnits - 1);
  units[count] = 0;
  SetName(units);
}

void LabelDesc::CutName(int length) {
  if (length < 0 || length >= m_text.NameLength()) return;
  // The name passed in lies in the block being replaced, which works because Set fills the new
  // block before it drops the old one.
  m_text.Set(m_text.Name(), length, m_text.Key(), m_text.KeyLength());
}

void LabelDesc::SetKeySuffix(const char* suffix) {
  uint16_t key[kKeyUnits];
  const uint16_t* name = m_text.Name();
  int n = 0;
  // A name of 147 units or more fills the key alone and leaves no room for the suffix. A name of
  // 10 with the suffix ",-1,14" gives a key of 16 units.
  while (n < kKeyUnits - 1 && n < m_text.NameLength()) {
    key[n] = name[n];
    ++n;
  }
  for (int i = 0; suffix != nullptr && suffix[i] != 0 && i < kSuffixUnits && n < kKeyUnits - 1; ++i)
    key[n++] = static_cast<uint8_t>(suffix[i]);
  key[n] = 0;
  m_text.Set(name, m_text.NameLength(), key, n);
  ChangeHashCodeUsingIndex();
}

void LabelDesc::ShortenName(int keep) {
  // At most 254 units are kept, which leaves room for the ellipsis and the closing zero.
  keep = std::clamp(keep, 0, std::min(static_cast<int>(m_text.NameLength()), kNameUnits - 2));
  uint16_t units[kNameUnits] = {};
  std::memcpy(units, m_text.Name(), static_cast<size_t>(keep) * sizeof(uint16_t));
  units[keep] = 0x2026;
  m_text.Set(units, keep + 1, m_text.Key(), m_text.KeyLength());
  measuredWidths = 0;
  // The key, the ellipsis and the count kept.
  uint16_t key[kKeyUnits + 8] = {};
  int n = 0;
  for (const uint16_t* k = m_text.Key(); *k != 0 && n < kKeyUnits; ++k) key[n++] = *k;
  key[n++] = 0x2026;
  // The digits go in lowest first: keeping 11 units gives a length of 12 and adds "21". The order
  // does not matter, since the key is only hashed and different lengths still give different
  // digits.
  for (int v = keep + 1; v > 0; v /= 10) key[n++] = static_cast<uint16_t>('0' + v % 10);
  key[n] = 0;
  hashCode = Vexabase_StringHashWchar(key);
}

void LabelDesc::ChangeHashCodeUsingIndex() { hashCode = Vexabase_StringHashWchar(m_text.Key()); }

void LabelDesc::SetHashCode() { hashCode = Vexabase_StringHashWchar(m_text.Name()); }

// Stops at 2^30, since doubling further would overflow to 0 and loop without end. 100 gives 128
// and 128 stays 128.
uint32_t GetNearstSize2N(uint32_t n) {
  uint32_t p = 1;
  while (p < n && p < (1u << 30)) p <<= 1;
  return p;
}

void LabelDesc::CalName(CharacterInfoCache* widths, bool multiLine) {
  if (fontSize == 0) return;
  const uint8_t mode = multiLine ? 1 : 0;
  if (widths != nullptr && NameLength() != 0 && measuredWidths == widths->Generation() && measuredHash == hashCode &&
      measuredLength == NameLength() && measuredFont == fontSize && measuredMultiLine == mode)
    return;
  // Marked unmeasured first, so that the early return for an empty name or missing widths leaves
  // no stale match behind.
  measuredWidths = 0;
  displayHeight = fontSize;
  const int n = NameLength();
  const uint16_t* name = Name();
  if (n == 0 || widths == nullptr) return;
  const int cell = widths->CellSize();
  uint32_t textWidth = 0, textHeight = 0;
  if (!multiLine) {
    for (int i = 0; i < n; ++i) textWidth += widths->GetCharWidth(name[i]);
    // Scales from glyph-cell pixels to the font size: widths summing to 96 in a 48-pixel cell at
    // font size 26 give 52. The cap keeps the value within int16_t.
    displayWidth = static_cast<int16_t>(std::min<uint32_t>(32767, fontSize * textWidth / static_cast<uint32_t>(cell)));
    textHeight = static_cast<uint32_t>(cell);
    lineCount = 1;
    lineChars[0] = static_cast<uint8_t>(n);
    lineChars[1] = static_cast<uint8_t>(n);
    lineWidths[1] = static_cast<uint16_t>(std::min<uint32_t>(textWidth, 65535));
  } else {
    int target = n;
    if (n > 7) {
      // Aims for lines of at most about 7 characters: 9 characters give k = 2 and a target of 5,
      // 15 give k = 3 and also 5. A name of 71 gives 7, which would need 11 lines, so the loop
      // below raises it to 8.
      const int k = (n + 6) / 7;
      target = n / k + (n % k != 0 ? 1 : 0);
    }
    // At most ten line records: longer names get more characters per line.
    while ((n + target - 1) / target > kMaxLines) ++target;
    for (int i = 0; i <= kMaxLines; ++i) lineChars[i] = static_cast<uint8_t>(target);
    uint32_t limit = static_cast<uint32_t>(target * cell);
    uint32_t widest = 0, run = 0;
    int count = 0, lines = 0;
    bool previousNarrow = false;
    for (int i = 0; i < n; ++i) {
      const uint16_t c = name[i];
      const uint32_t w = widths->GetCharWidth(c);
      const bool narrow = w < static_cast<uint32_t>(cell);
      // No break comes after a narrow character that follows another narrow one, which holds Latin
      // words together; either kind of space allows it again.
      const bool breakable = !(narrow && previousNarrow) || c == 0x20 || c == 0x3000;
      run += w;
      ++count;
      if (run >= limit || i == n - 1) {
        widest = std::max(widest, run);
        // A line that ran past the limit to finish a word raises it, so later lines may grow as
        // wide.
        limit = std::max(limit, run);
        // The last record takes whatever remains.
        if (breakable && i != n - 1 && lines < kMaxLines - 1) {
          ++lines;
          lineChars[lines] = static_cast<uint8_t>(count);
          lineWidths[lines] = static_cast<uint16_t>(std::min<uint32_t>(run, 65535));
          run = 0;
          count = 0;
        }
      }
      previousNarrow = narrow;
    }
    // Closes the last line, whose characters the loop leaves in run and count.
    ++lines;
    lineChars[lines] = static_cast<uint8_t>(count);
    lineWidths[lines] = static_cast<uint16_t>(std::min<uint32_t>(run, 65535));
    widest = std::max(widest, run);
    lineCount = static_cast<uint8_t>(lines);
    textWidth = widest;
    displayWidth = static_cast<int16_t>(std::min<uint32_t>(32767, fontSize * widest / static_cast<uint32_t>(cell)));
    // Lines are 2 pixels apart, with none after the last: two lines at size 26 give 54. In a
    // 48-pixel cell the text height is then 54 * 48 / 26 = 99.
    displayHeight = static_cast<uint16_t>((fontSize + 2) * lines - 2);
    textHeight = static_cast<uint32_t>(displayHeight) * static_cast<uint32_t>(cell) / fontSize;
  }
  // Capped at 32768, the largest power of two a uint16_t holds. A text height of 99 takes a bitmap
  // of 128 and a ratio of about 0.77.
  bitmapWidth = static_cast<uint16_t>(std::min<uint32_t>(GetNearstSize2N(std::max<uint32_t>(textWidth, 1)), 32768));
  bitmapHeight = static_cast<uint16_t>(std::min<uint32_t>(GetNearstSize2N(std::max<uint32_t>(textHeight, 1)), 32768));
  widthRatio = static_cast<float>(textWidth) / bitmapWidth;
  heightRatio = static_cast<float>(textHeight) / bitmapHeight;
  // Written last, with the inputs the early return at the top compares.
  measuredWidths = widths->Generation();
  measuredHash = hashCode;
  measuredLength = NameLength();
  measuredFont = fontSize;
  measuredMultiLine = mode;
}

float LabelDesc::CaculateTextGLUnit(const MapState& camera, float gx, float gy, float* wx, float* wy) {
  const float y = gy - (gy - camera.glCenterY) / 2.5f;
  float x0 = 0, y0 = 0;
  camera.GetWinWithGL(gx, y, &x0, &y0);
  if (wx != nullptr) *wx = x0;
  if (wy != nullptr) *wy = y0;
  glUnit = camera.GetGlUnitWithWinByY(1.0f, y0);
  return glUnit;
}

int g_word_delsplitflag(uint16_t* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  int out = 0;
  for (int i = 0; i < length; ++i)
    if (text[i] != '^') text[out++] = text[i];
  // The freed tail is zeroed so the text still ends at a zero, but a LabelDesc keeps its old
  // length until CutName is called with the result.
  for (int i = out; i < length; ++i) text[i] = 0;
  return out;
}

bool g_word_hasascii(const uint16_t* text) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text <= 0xFF || *text == 0x3000) return true;
  return false;
}

int GetTrueFontSize(int styleSize, float labelScale) {
  // The fraction is dropped: style size 12 at scale 1.5 is 17.5 and gives 17.
  return static_cast<int>(static_cast<float>(styleSize) + 11.0f * (labelScale - 1.0f));
}
