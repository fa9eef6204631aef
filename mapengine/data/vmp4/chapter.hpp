#pragma once
// The chapter framework of a vector tile: every chapter's data starts with a
// compression scheme byte; the rest (inflated when the scheme says so) is the
// payload that the chapter class reads with a BitReader.
//
// A chapter belongs to the one tile decode that made it (no locks). Payload
// decoders treat their bytes as untrusted. A payload may end before its
// fields do (its missing fields read as zero), so a count read from it is not
// bounded by the bytes left: every count is charged to the tile's
// DecodeBudget before anything is allocated or looped over for it, and a
// count the budget cannot cover fails the chapter.

#include <cstdint>
#include <vector>

#include "mapengine/base/containers/telvoran_memory_pool.hpp"
#include "mapengine/base/containers/telvoran_smart_pointer.hpp"
#include "mapengine/data/vmp4/decode_limits.hpp"

namespace telvoran {

class BitReader;

class Chapter {
 public:
  enum CHAPTER : std::uint16_t {
    eGlobal_Tile_Attribute_Chapter = 1,
    eLabel_Data_Chapter = 10,
    eLabel_Localization_Data_Chapter = 11,
    eVertex_Pool_Chapter = 20,
    ePoint_Chapter = 30,
    eLine_Chapter = 31,
    ePolygon_Chapter = 32,
    eBuilding_Footprint_Chapter = 33,
    eCoastline_Chapter = 34,
    eCasing_Chapter = 35,
    eLane_Marking_Chapter = 36,
    eOther_Line_Chapter = 37,
    eWrapping_Coastline_Chapter = 38,
    e3DBuilding_Mesh_Chapter = 39,
    eLine_Point_Characteristic_Chapter = 51,
    ePolygon_Point_Characteristic_Chapter = 52,
    ePolygon_Point_Label_Position_Chapter = 55,
    eConnectivity_Chapter = 60,
    eDisputed_Chapter = 70,
    eSegment_Info_Chapter = 80,
    eTile_References_Chapter = 93,
    eLabel_Feature_Chapter = 100,
    ePC_Label_Feature_Chapter = 101,
    ePrecise_Vertex_Pool_Chapter = 102,
    ePrecise_Line_Chapter = 130,
    ePrecise_Polygon_Chapter = 131,
    ePrecise_Line_Point_Characteristic_Chapter = 132,
    ePrecise_Polygon_Point_Characteristic_Chapter = 133,
    ePrecise_Building_Footprint_Chapter = 134,
    ePOI_Expansion_Chapter = 135,
  };

  enum COMPRESS_SCHEME : std::int32_t {
    eCompress_None = 0,
    eCompress_Zlib = 1,  // i32 LE inflated length, then a zlib stream
    eCompress_Empty = 2, // nothing to decode; constructed values stand
  };

  virtual ~Chapter() = default;

  virtual CHAPTER getChapterId() const = 0;
  // True when the chapter holds at least one record of its main list.
  virtual bool isValid() const = 0;
  // Reads the scheme byte, inflates when asked and hands the payload to
  // decode(). 0 on success, -1 on failure (logged through the log hook).
  virtual int decodeChapterData(const std::uint8_t* data, int length);

  // A new chapter of the class for `id`, or an empty pointer for ids without
  // a class.
  static SmartPointer<Chapter> getChapter(int id);
  // The chapter's name text used in log messages; "" for ids without a name.
  static const char* getChapterDesp(int id);

  // Shares `budget` (owned by the tile decode) for the allocations of decode().
  void setBudget(DecodeBudget* budget) { m_budget = budget; }
  // Lends a buffer for inflating the payload (owned by the tile decode, reused
  // from chapter to chapter); without one each inflate allocates its own.
  void setScratch(std::vector<std::uint8_t>* scratch) { m_scratch = scratch; }
  // Lends the tile's pool (owned by the tile decode, alive while decode()
  // runs) for the records that decode() makes; without one they come from the
  // heap.
  void setPool(MemoryPool* pool) { m_pool = pool; }
  MemoryPool* pool() const { return m_pool; }
  // Lends a second pool (owned by the tile decode, alive while the chapter
  // is) for the chapter's own arrays that no decoded feature keeps, such as
  // its list of records: they then leave the tile's pool, which holds only
  // what the tile keeps, and their memory goes back with the decode. Without
  // one they come from the tile's pool.
  void setRecordPool(MemoryPool* pool) { m_record_pool = pool; }
  MemoryPool* recordPool() const { return m_record_pool != nullptr ? m_record_pool : m_pool; }

  std::uint32_t m_table_value = 0xffffffffu;
  std::uint32_t m_size = 0xffffffffu;
  std::int32_t m_reserved1 = -1;
  COMPRESS_SCHEME m_compress_scheme;
  std::int32_t m_reserved2 = 0;
  std::int32_t m_version = 2;

 protected:
  explicit Chapter(COMPRESS_SCHEME initial) : m_compress_scheme(initial) {}
  // The chapter's own payload decoder: 0 on success, -1 on failure.
  virtual int decode(const std::uint8_t* payload, int length) = 0;

  DecodeBudget& budget() { return *m_budget; }
  // Charges `count` records of `unit` bytes each (unit > 0) to the tile's
  // budget; when it cannot cover them, logs that and gives false. Guards
  // every count read from the data.
  bool admit(std::uint64_t count, std::uint64_t unit) {
    if (m_budget->take(count, unit)) return true;
    overBudget();
    return false;
  }
  // Logs that the tile's budget is spent and gives -1.
  int overBudget() const;

 private:
  DecodeBudget m_own_budget;
  DecodeBudget* m_budget = &m_own_budget;
  std::vector<std::uint8_t>* m_scratch = nullptr;
  MemoryPool* m_pool = nullptr;
  MemoryPool* m_record_pool = nullptr;
};

}  // namespace telvoran
