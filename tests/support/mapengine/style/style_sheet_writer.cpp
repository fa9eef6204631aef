/*
 * Collects records in memory and writes them out as one little-endian binary sheet, working out
 * item and record lengths from the finished bytes. Items and padding go to the latest record, so a
 * record must be opened before either is added. Building leaves the writer as it was, so it can be
 * repeated or followed by more records. The body functions supply the bytes of one kind, which the
 * writer wraps with levels, order and length.
 */
#include "tests/support/mapengine/style/style_sheet_writer.hpp"

namespace style_test {

// Keeps the low 8 bits only. The wider writers rely on that and send the low half first, so 0x1234
// goes out as 34 12.
void PutU8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void PutU16(Bytes& b, uint32_t v) {
  PutU8(b, v);
  PutU8(b, v >> 8);
}
void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v);
  PutU16(b, v >> 16);
}

Bytes LineBody(int frontType, int frontWidth, int backType, int backWidth, uint32_t frontColor, uint32_t backColor,
               int nameFont, bool withExtra) {
  Bytes b;
  PutU8(b, frontType);
  PutU8(b, frontWidth);
  PutU8(b, backType);
  PutU8(b, backWidth);
  PutU8(b, nameFont);
  PutU32(b, frontColor);
  PutU32(b, backColor);
  PutU32(b, 0xFF303030);
  PutU32(b, 0xFFFFFFFF);
  // The body is 21 bytes without these three fields and 33 with them.
  if (withExtra) {
    PutU32(b, 7);
    PutU32(b, static_cast<uint32_t>(-8));
    PutU32(b, 9);
  }
  return b;
}

Bytes RegionBody(uint32_t fill, int flag) {
  Bytes b;
  PutU8(b, flag);
  PutU32(b, fill);
  return b;
}

Bytes BuildingBody(uint32_t roof, uint32_t outline, uint32_t wall2, uint32_t wall1) {
  Bytes b;
  PutU32(b, roof);
  PutU32(b, outline);
  PutU32(b, wall2);
  PutU32(b, wall1);
  PutU8(b, 255);
  return b;
}

Bytes PoiBody(int display, int font, int icon, uint32_t flags, int iconScale) {
  Bytes b;
  PutU8(b, display);
  PutU8(b, font);
  PutU16(b, icon);
  PutU32(b, 0xFF000000);
  PutU32(b, 0xFFFFFFFF);
  PutU32(b, 0);
  PutU8(b, flags);
  // Without the scale the body is 17 bytes, with it 21; a scale of 0 is still written.
  if (iconScale >= 0) PutU32(b, static_cast<uint32_t>(iconScale));
  return b;
}

SheetWriter& SheetWriter::Record(int32_t first, int32_t second, int kind) {
  m_records.push_back(Rec{first, second, kind, {}, 0});
  return *this;
}

// The length counts what follows it, not itself. Levels {14, 15} with a 21-byte line body give 1 +
// 2 + 2 + 21 = 26, so the whole item takes 30 bytes.
SheetWriter& SheetWriter::Item(const std::vector<uint8_t>& levels, uint16_t order, const style_test::Bytes& body) {
  style_test::Bytes payload;
  PutU8(payload, static_cast<uint32_t>(levels.size()));
  payload.insert(payload.end(), levels.begin(), levels.end());
  PutU16(payload, order);
  payload.insert(payload.end(), body.begin(), body.end());
  style_test::Bytes item;
  PutU32(item, static_cast<uint32_t>(payload.size()));
  item.insert(item.end(), payload.begin(), payload.end());
  m_records.back().items.push_back(item);
  return *this;
}

SheetWriter& SheetWriter::Padding(size_t n) {
  m_records.back().padding += n;
  return *this;
}

style_test::Bytes SheetWriter::Build(int64_t count) const {
  style_test::Bytes out = {'V', 'X', 'S', 'T', 'Y', 'L', 'E', 0};
  // An overriding count changes this field alone; the records that were added are all still
  // written.
  PutU32(out, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(m_records.size()));
  for (const Rec& r : m_records) {
    style_test::Bytes body;
    PutU32(body, static_cast<uint32_t>(r.first));
    PutU32(body, static_cast<uint32_t>(r.second));
    PutU8(body, r.kind);
    PutU16(body, static_cast<uint32_t>(r.items.size()));
    for (const auto& item : r.items) body.insert(body.end(), item.begin(), item.end());
    // Added before the length is taken, so the record's length covers the padding while its item
    // count does not.
    body.insert(body.end(), r.padding, 0xEE);
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace style_test
