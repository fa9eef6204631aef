/*
 * Turns a binary style sheet, plain or compressed, into records found by a pair of 32-bit keys,
 * each holding style items for sets of levels. Records and items carry their own lengths, and each
 * is parsed through a StyleSheetReader bounded to it, so a field cannot run into its neighbour. A
 * lookup goes from the key pair through m_index to a record, then to its first item covering the
 * level. The last functions convert colours and exchange an engine's current sheets under its
 * mutex.
 */
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mapengine/base/base_inflate.hpp"
#include "mapengine/data/core/vmap_engine.hpp"

// A little-endian cursor over part of a buffer. Positions count from the start of the whole
// buffer, not of the part. The position must not pass the end, or Left() would wrap to a huge
// value; Seek does not check this, so callers compare with Left() first.
class StyleSheetReader {
 public:
  StyleSheetReader(const uint8_t* data, size_t pos, size_t end) : m_data(data), m_pos(pos), m_end(end) {}

  size_t Pos() const { return m_pos; }
  size_t End() const { return m_end; }
  size_t Left() const { return m_end - m_pos; }
  bool Has(size_t n) const { return Left() >= n; }
  void Seek(size_t pos) { m_pos = pos; }

  // Each reader fails (false, nothing read) when the field does not fit.
  bool U8(uint8_t* v) {
    if (!Has(1)) return false;
    *v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Has(2)) return false;
    *v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Has(4)) return false;
    *v = static_cast<uint32_t>(m_data[m_pos]) | (static_cast<uint32_t>(m_data[m_pos + 1]) << 8) |
         (static_cast<uint32_t>(m_data[m_pos + 2]) << 16) | (static_cast<uint32_t>(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  const uint8_t* Bytes() const { return m_data + m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_pos;
  size_t m_end;
};

bool VmapStyleItem::ContainLevel(int level) const {
  // Checked before the cast to a byte, which would turn 256 into 0. The binary search needs
  // `levels` ascending, which ReadItem sees to.
  if (level < 0 || level > 255) return false;
  return std::binary_search(levels.begin(), levels.end(), static_cast<uint8_t>(level));
}

bool VmapPoiStyleItem::SetDataWithBuffer(StyleSheetReader& r) {
  uint8_t flags = 0;
  if (!(r.U8(&displayType) && r.U8(&fontSize) && r.U16(&iconId) && r.U32(&textColor) && r.U32(&haloColor) &&
        r.U32(&boxColor) && r.U8(&flags)))
    return false;
  // The flags sit in the top three bits: 0xA0 sets selectable and upright but not alwaysShown.
  selectable = (flags >> 7) & 1;
  alwaysShown = (flags >> 6) & 1;
  upright = (flags >> 5) & 1;
  // The scale is an optional tail after 17 fixed bytes. 1500 becomes 1.5; without the tail
  // iconScale keeps its initial value.
  if (r.Has(4)) {
    uint32_t thousandths = 0;
    r.U32(&thousandths);
    iconScale = static_cast<float>(thousandths) / 1000.0f;
  }
  return true;
}

bool VmaplineStyleItem::SetDataWithBuffer(StyleSheetReader& r) {
  if (!(r.U8(&frontType) && r.U8(&frontWidth) && r.U8(&backType) && r.U8(&backWidth) && r.U8(&nameFontSize) &&
        r.U32(&frontColor) && r.U32(&backColor) && r.U32(&nameColor) && r.U32(&nameHaloColor)))
    return false;
  // The 12 trailing bytes are taken together or not at all; a shorter tail is ignored and `extra`
  // stays as it was.
  if (r.Has(12)) {
    for (int32_t& v : extra) r.I32(&v);
  }
  return true;
}

bool VmapRegionStyleItem::SetDataWithBuffer(StyleSheetReader& r) { return r.U8(&regionFlag) && r.U32(&fillColor); }

bool VmapBuildingStyleItem::SetDataWithBuffer(StyleSheetReader& r) {
  // The order of the calls is the order in the sheet, where wallColor2 comes before wallColor1.
  return r.U32(&roofColor) && r.U32(&outlineColor) && r.U32(&wallColor2) && r.U32(&wallColor1) && r.U8(&flag);
}

bool VmapGuideboardStyleItem::SetDataWithBuffer(StyleSheetReader& r) {
  return r.U8(&value1) && r.U32(&value2) && r.U32(&value3) && r.U16(&value4);
}

namespace {

std::unique_ptr<VmapStyleItem> MakeItem(int32_t kind) {
  switch (kind) {
    case kStyleKindPoi: return std::make_unique<VmapPoiStyleItem>();
    case kStyleKindLine: return std::make_unique<VmaplineStyleItem>();
    case kStyleKindRegion: return std::make_unique<VmapRegionStyleItem>();
    case kStyleKindBuilding: return std::make_unique<VmapBuildingStyleItem>();
    case kStyleKindGuideboard: return std::make_unique<VmapGuideboardStyleItem>();
    default: return nullptr;
  }
}

// Reads one item of `kind` bounded by `r`; the reader ends at the item's end.
std::unique_ptr<VmapStyleItem> ReadItem(StyleSheetReader& r, int32_t kind) {
  uint32_t length = 0;
  if (!r.U32(&length) || length > r.Left()) return nullptr;
  // Bytes() minus Pos() is the start of the whole buffer, so positions carry over. With the cursor
  // at 20 and a length of 9, the item reader covers 20 up to, but not including, 29.
  StyleSheetReader item(r.Bytes() - r.Pos(), r.Pos(), r.Pos() + length);
  // Moving on before the item is parsed puts `r` at the next item however much of this one is
  // used, so surplus bytes at an item's end are passed over.
  r.Seek(r.Pos() + length);
  std::unique_ptr<VmapStyleItem> out = MakeItem(kind);
  uint8_t count = 0;
  if (!item.U8(&count) || !item.Has(count)) return nullptr;
  out->levels.assign(item.Bytes(), item.Bytes() + count);
  item.Seek(item.Pos() + count);
  // Levels are meant to be ascending; sorting keeps the binary search sound
  // whatever the sheet holds.
  std::sort(out->levels.begin(), out->levels.end());
  if (!item.U16(&out->drawOrder)) return nullptr;
  if (!out->SetDataWithBuffer(item)) return nullptr;
  return out;
}

uint64_t KeyOf(int32_t first, int32_t second) {
  // Going through uint32_t keeps a negative second key from spreading its sign into the upper
  // half: (1, -1) gives 0x00000001FFFFFFFF.
  return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(second);
}

}  // namespace

// The body starts with 4 + 4 + 1 + 2 = 11 bytes of keys, kind and item count. With the length
// field that makes the 15-byte minimum the sheet parser counts on. A single bad item fails the
// whole record.
bool VmapStyleRecord::SetDataWithBuffer(StyleSheetReader& r) {
  uint32_t length = 0;
  if (!r.U32(&length) || length > r.Left()) return false;
  const size_t end = r.Pos() + length;
  StyleSheetReader body(r.Bytes() - r.Pos(), r.Pos(), end);
  r.Seek(end);
  uint8_t kind = 0;
  uint16_t count = 0;
  if (!(body.I32(&m_first) && body.I32(&m_second) && body.U8(&kind) && body.U16(&count))) return false;
  m_kind = kind;
  m_items.clear();
  if (kind > kStyleKindGuideboard) return true;  // a kind without items
  // Each item takes at least its 4-byte length, its level count and its
  // draw order: a count the record's bytes cannot hold is bad.
  if (static_cast<size_t>(count) * 7 > body.Left()) return false;
  m_items.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    std::unique_ptr<VmapStyleItem> item = ReadItem(body, m_kind);
    if (!item) return false;
    m_items.push_back(std::move(item));
  }
  return true;
}

// Where items overlap in levels, the one that comes first in the sheet wins.
const VmapStyleItem* VmapStyleRecord::GetStyleItem(int level) const {
  for (const auto& item : m_items)
    if (item->ContainLevel(level)) return item.get();
  return nullptr;
}

std::unique_ptr<TvVmapV4StyleCache> TvVmapV4StyleCache::Parse(const uint8_t* bytes, size_t length, int* result) {
  auto sheet = std::make_unique<TvVmapV4StyleCache>();
  const int rc = sheet->SetDataWithBuffer(bytes, length);
  if (result != nullptr) *result = rc;
  // An overrun still yields a sheet, holding the records before the bad one; `result` tells the
  // caller that it is cut short.
  if (rc != kStyleParseOk && rc != kStyleParseOverrun) return nullptr;
  return sheet;
}

std::unique_ptr<TvVmapV4StyleCache> TvVmapV4StyleCache::ParseCompressed(const uint8_t* bytes, size_t length,
                                                                        int* result) {
  unsigned char* plain = nullptr;
  size_t plainLength = 0;
  if (bytes == nullptr || Vexabase_Gzdecompress(bytes, length, &plain, &plainLength) != 0) {
    if (result != nullptr) *result = kStyleParseInflate;
    return nullptr;
  }
  std::unique_ptr<TvVmapV4StyleCache> sheet = Parse(plain, plainLength, result);
  // The buffer can go now because the parsed records copy their values and keep no pointer into
  // it.
  free(plain);
  return sheet;
}

int TvVmapV4StyleCache::SetDataWithBuffer(const uint8_t* bytes, size_t length) {
  std::vector<std::unique_ptr<VmapStyleRecord>> records;
  bool overrun = false;
  uint32_t count = 0;
  // The header is 12 bytes with the count at byte 8, and 13 leaves room for at least one byte of
  // records. Null or shorter input gives an empty sheet and kStyleParseOk.
  if (bytes != nullptr && length >= 13) {
    StyleSheetReader header(bytes, 8, length);
    header.U32(&count);
    // A count with its top bit set, negative as a signed number, is treated as no records.
    if ((count & 0x80000000u) != 0) count = 0;
  }
  if (count != 0) {
    StyleSheetReader r(bytes, 12, length);
    // A record takes at least 15 bytes.
    records.reserve(std::min<size_t>(count, r.Left() / 15));
    while (records.size() < count && r.Left() > 0) {
      auto record = std::make_unique<VmapStyleRecord>();
      if (!record->SetDataWithBuffer(r)) {
        // Returns before any member is touched, so a sheet whose first record is bad leaves the
        // earlier contents in place.
        if (records.empty()) return kStyleParseBad;
        overrun = true;
        break;
      }
      records.push_back(std::move(record));
    }
  }
  m_records = std::move(records);
  m_index.clear();
  // The index holds positions in m_records. emplace does not overwrite, so the first of two
  // records with the same keys is the one found.
  for (size_t i = 0; i < m_records.size(); ++i)
    m_index.emplace(KeyOf(m_records[i]->FirstKey(), m_records[i]->SecondKey()), i);
  return overrun ? kStyleParseOverrun : kStyleParseOk;
}

const VmapStyleRecord* TvVmapV4StyleCache::GetStyleRecord(int32_t first, int32_t second) const {
  const auto it = m_index.find(KeyOf(first, second));
  return it == m_index.end() ? nullptr : m_records[it->second].get();
}

const VmapStyleItem* TvVmapV4StyleCache::GetStyleItem(int32_t first, int32_t second, int level) const {
  const VmapStyleRecord* record = GetStyleRecord(first, second);
  return record != nullptr ? record->GetStyleItem(level) : nullptr;
}

void TvVmapV4StyleCache::AddStyleRecords(std::unique_ptr<VmapStyleRecord> record) {
  if (!record) return;
  // Must come before the push_back: the current size is the position the record is about to get,
  // and its keys cannot be read once it has been moved.
  m_index.emplace(KeyOf(record->FirstKey(), record->SecondKey()), m_records.size());
  m_records.push_back(std::move(record));
}

// Alpha is the top byte of the input but the last float of the output: 0x80FF0000 gives 1, 0, 0
// and about 0.502.
void VmapStyleColorToRGBA(uint32_t argb, float rgba[4]) {
  rgba[0] = static_cast<float>((argb >> 16) & 0xff) / 255.0f;
  rgba[1] = static_cast<float>((argb >> 8) & 0xff) / 255.0f;
  rgba[2] = static_cast<float>(argb & 0xff) / 255.0f;
  rgba[3] = static_cast<float>((argb >> 24) & 0xff) / 255.0f;
}

StyleSheetRef vmap_style_get(const VmapEngine* engine, int kind) {
  if (engine == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(engine->styleMutex);
  // The reference is copied while the lock is held, so vmap_style_set cannot swap the slot
  // halfway. Any kind other than kStyleSheetIndoor uses slot 0.
  return engine->styleSheets[kind == kStyleSheetIndoor ? 1 : 0];
}

void vmap_style_set(VmapEngine* engine, int kind, StyleSheetRef sheet) {
  if (engine == nullptr) return;
  // Declared outside the locked block so that freeing a whole sheet does not keep vmap_style_get
  // callers waiting.
  StyleSheetRef old;
  {
    std::lock_guard<std::mutex> lock(engine->styleMutex);
    old = std::move(engine->styleSheets[kind == kStyleSheetIndoor ? 1 : 0]);
    engine->styleSheets[kind == kStyleSheetIndoor ? 1 : 0] = std::move(sheet);
  }
  // `old` is released here, outside the lock.
}
