#pragma once
// The binary style sheet: how each feature class looks at each zoom level.
// A sheet is a list of style records, each keyed by two integers (feature
// class, sub class) and holding items of one kind (POI, line, region,
// building, guideboard); an item applies to a list of zoom levels and
// carries a draw order and the kind's colours, widths and types.
//
// Layout (little-endian throughout):
//   sheet:  8 bytes not read, record count (u32), the records
//   record: length L (u32; the next record starts L bytes after this field),
//           key 1 (i32), key 2 (i32), kind (u8), item count (u16), the items
//   item:   length M (u32; the next item starts M bytes after this field),
//           level count N (u8), N levels, draw order (u16), the kind's body
//
// The sheet comes from outside, so every length and count is checked against
// the bytes that hold it: a record or item running past its container, an
// item whose fixed fields do not fit its length, or a count the bytes cannot
// hold makes the whole sheet bad. Parse refuses a bad sheet (nothing is
// kept); SetDataWithBuffer keeps the records it had. A sheet shorter than 13
// bytes or announcing no records (0, or the top bit set) is a valid empty
// sheet on which every look-up answers null. Fewer records than announced
// are read up to the end of the bytes.
//
// Once parsed a sheet is read-only and may be read from any thread. Grids,
// layers and labels hold records by pointer, so the engine hands sheets out
// through shared pointers (StyleSheetRef) and replaces them by swapping the
// pointer: whoever still holds the old sheet keeps it alive.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

enum VmapStyleKind : int32_t {
  kStyleKindPoi = 0,
  kStyleKindLine = 1,
  kStyleKindRegion = 2,
  kStyleKindBuilding = 3,
  kStyleKindGuideboard = 4,
};

// Result of a parse.
enum VmapStyleParse : int32_t {
  kStyleParseOk = 0,
  kStyleParseBad = -1,       // lengths or counts past the bytes
  kStyleParseInflate = -2,   // compressed bytes that do not inflate
  kStyleParseOverrun = -4,   // a record ran past the bytes: the whole records before it were kept
};

// Reads little-endian fields of one structure within [pos, end).
class StyleSheetReader;

class VmapStyleItem {
 public:
  virtual ~VmapStyleItem() = default;
  // Reads the kind's body from `reader` (positioned after the header, bounded
  // by the item's end). false when a fixed field does not fit.
  virtual bool SetDataWithBuffer(StyleSheetReader& reader) = 0;
  // Binary search of the ascending level list; false for an empty list.
  bool ContainLevel(int level) const;

  std::vector<uint8_t> levels;
  uint16_t drawOrder = 0;
};

struct VmapPoiStyleItem : VmapStyleItem {
  bool SetDataWithBuffer(StyleSheetReader& reader) override;
  uint8_t displayType = 0;  // 1-4; 4 makes a colour icon label
  uint8_t fontSize = 0;     // 0: no text
  uint16_t iconId = 0;      // above 2000: a big icon label
  uint32_t textColor = 0, haloColor = 0, boxColor = 0;
  uint8_t selectable = 1, alwaysShown = 0, upright = 1;
  float iconScale = 1.0f;
};

struct VmaplineStyleItem : VmapStyleItem {
  bool SetDataWithBuffer(StyleSheetReader& reader) override;
  // The first stroke is the front stroke (the fill, drawn over all roads),
  // the second the back stroke (the casing, drawn under them).
  uint8_t frontType = 0, frontWidth = 0;
  uint8_t backType = 0, backWidth = 0;
  uint8_t nameFontSize = 0;  // 0: no name label
  uint32_t frontColor = 0, backColor = 0;
  uint32_t nameColor = 0, nameHaloColor = 0;
  int32_t extra[3] = {0, 0, 0};
};

struct VmapRegionStyleItem : VmapStyleItem {
  bool SetDataWithBuffer(StyleSheetReader& reader) override;
  uint8_t regionFlag = 0;
  uint32_t fillColor = 0;
};

struct VmapBuildingStyleItem : VmapStyleItem {
  bool SetDataWithBuffer(StyleSheetReader& reader) override;
  uint32_t roofColor = 0, outlineColor = 0, wallColor2 = 0, wallColor1 = 0;
  uint8_t flag = 255;
};

struct VmapGuideboardStyleItem : VmapStyleItem {
  bool SetDataWithBuffer(StyleSheetReader& reader) override;
  uint8_t value1 = 0;
  uint32_t value2 = 0, value3 = 0;
  uint16_t value4 = 0;
};

// The style record keys of railways and of subway lines (drawn keyed by line
// and dimmed in some map modes).
constexpr int32_t kRailwayRecord = 20010;
constexpr int32_t kSubwayRecord = 20015;

class VmapStyleRecord {
 public:
  virtual ~VmapStyleRecord() = default;
  // Reads the record at the reader's position; false when it is bad. The
  // reader is left at the record's end (start + 4 + L).
  virtual bool SetDataWithBuffer(StyleSheetReader& reader);

  bool EqualKey(int32_t first, int32_t second) const { return first == m_first && second == m_second; }
  // The first item in file order that applies at `level`; null if none.
  const VmapStyleItem* GetStyleItem(int level) const;
  void AddStyleItem(std::unique_ptr<VmapStyleItem> item) { m_items.push_back(std::move(item)); }

  int32_t FirstKey() const { return m_first; }
  int32_t SecondKey() const { return m_second; }
  int32_t Kind() const { return m_kind; }
  const std::vector<std::unique_ptr<VmapStyleItem>>& Items() const { return m_items; }

 private:
  int32_t m_first = 0, m_second = 0;
  int32_t m_kind = -1;
  std::vector<std::unique_ptr<VmapStyleItem>> m_items;
};

class TvVmapV4StyleCache {
 public:
  TvVmapV4StyleCache() = default;
  virtual ~TvVmapV4StyleCache() = default;
  TvVmapV4StyleCache(const TvVmapV4StyleCache&) = delete;
  TvVmapV4StyleCache& operator=(const TvVmapV4StyleCache&) = delete;

  // Parses plain sheet bytes into a new sheet; null for a bad sheet (and
  // *result, when given, says why).
  static std::unique_ptr<TvVmapV4StyleCache> Parse(const uint8_t* bytes, size_t length, int* result = nullptr);
  // Inflates gzip (or zlib) bytes, then parses them.
  static std::unique_ptr<TvVmapV4StyleCache> ParseCompressed(const uint8_t* bytes, size_t length,
                                                             int* result = nullptr);

  // Replaces this sheet's records with those of `bytes`. A parser bounded
  // by the bytes: when a record (or one of its items) runs past them, the
  // whole records read before it replace the held ones and the overrun is
  // reported (kStyleParseOverrun); when the first record already does, the
  // sheet is refused with kStyleParseBad and the records already held stay.
  int SetDataWithBuffer(const uint8_t* bytes, size_t length);

  // The first record in file order with both keys; null if none.
  const VmapStyleRecord* GetStyleRecord(int32_t first, int32_t second) const;
  // GetStyleRecord, then that record's item for `level`.
  const VmapStyleItem* GetStyleItem(int32_t first, int32_t second, int level) const;

  void AddStyleRecords(std::unique_ptr<VmapStyleRecord> record);
  int GetRecordsCount() const { return static_cast<int>(m_records.size()); }
  const VmapStyleRecord* GetRecord(int i) const { return m_records[static_cast<size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<VmapStyleRecord>> m_records;
  // (first, second) -> index of the first record with those keys.
  std::unordered_map<uint64_t, size_t> m_index;
};

using StyleSheetRef = std::shared_ptr<const TvVmapV4StyleCache>;

// The ARGB colour of a sheet as GL's red, green, blue, alpha in 0..1.
void VmapStyleColorToRGBA(uint32_t argb, float rgba[4]);

struct VmapEngine;
constexpr int kStyleSheetMap = 0;
constexpr int kStyleSheetIndoor = 1;
// The engine's sheet of a kind (1 indoor, anything else the map sheet); null
// before one is handed over. Any thread.
StyleSheetRef vmap_style_get(const VmapEngine* engine, int kind);
void vmap_style_set(VmapEngine* engine, int kind, StyleSheetRef sheet);
