#pragma once
// Writes binary style sheets for tests: records of items with their levels,
// draw order and kind body, each length field filled in from what follows.
// Raw() gives full control for damaged sheets.
//
//   style_test::SheetWriter w;
//   w.Record(20001, 1, kStyleKindLine).Item({14, 15}, 200, style_test::LineBody(2, 20, 2, 30, 0xFF999999, 0xFFFFFFFF));
//   std::vector<uint8_t> bytes = w.Build();

#include <cstdint>
#include <string>
#include <vector>

namespace style_test {

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& b, uint32_t v);
void PutU16(Bytes& b, uint32_t v);
void PutU32(Bytes& b, uint32_t v);

Bytes LineBody(int frontType, int frontWidth, int backType, int backWidth, uint32_t frontColor, uint32_t backColor,
               int nameFont = 0, bool withExtra = false);
Bytes RegionBody(uint32_t fill, int flag = 0);
Bytes BuildingBody(uint32_t roof, uint32_t outline, uint32_t wall2, uint32_t wall1);
// A POI body; iconScale < 0 leaves the optional scale out.
Bytes PoiBody(int display, int font, int icon, uint32_t flags = 0xA0, int iconScale = -1);

class SheetWriter {
 public:
  SheetWriter& Record(int32_t first, int32_t second, int kind);
  // An item of the current record.
  SheetWriter& Item(const std::vector<uint8_t>& levels, uint16_t order, const Bytes& body);
  // Extra bytes at the end of the current record (inside its length).
  SheetWriter& Padding(size_t n);
  // The sheet; `count` overrides the record count when >= 0.
  style_test::Bytes Build(int64_t count = -1) const;

 private:
  struct Rec {
    int32_t first, second;
    int kind;
    std::vector<std::vector<uint8_t>> items;
    size_t padding = 0;
  };
  std::vector<Rec> m_records;
};

}  // namespace style_test
