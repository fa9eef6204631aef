#include "mapengine/data/vmp4/chapter.hpp"

#include <libdeflate.h>

#include <cstring>
#include <vector>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

// One zlib stream decompressor per thread, made once instead of for every
// chapter (a tile has a few dozen), freed when the thread ends. The chapters
// are whole buffers with their inflated length in front, so the stream is
// inflated in one call by libdeflate, which inflates such buffers about twice
// as fast as zlib's streaming inflate and checks the stream's Adler-32 itself.
class ChapterInflater {
 public:
  ChapterInflater() = default;
  ChapterInflater(const ChapterInflater&) = delete;
  ChapterInflater& operator=(const ChapterInflater&) = delete;
  ~ChapterInflater() {
    if (m_decompressor != nullptr) libdeflate_free_decompressor(m_decompressor);
  }

  // Inflates one zlib stream into output (room for *capacity bytes). True
  // when the stream ends within that room and its check value matches;
  // *capacity becomes the bytes made. Input that runs out, or output that
  // fills, before the stream's end fails; bytes after the stream's end are
  // left unread.
  bool inflateAll(const std::uint8_t* in, std::size_t in_left, std::uint8_t* out, std::size_t* capacity) {
    if (m_decompressor == nullptr) m_decompressor = libdeflate_alloc_decompressor();
    if (m_decompressor == nullptr) {
      *capacity = 0;
      return false;
    }
    std::size_t used = 0;
    std::size_t made = 0;
    const libdeflate_result rc =
        libdeflate_zlib_decompress_ex(m_decompressor, in, in_left, out, *capacity, &used, &made);
    *capacity = rc == LIBDEFLATE_SUCCESS ? made : 0;
    return rc == LIBDEFLATE_SUCCESS;
  }

 private:
  libdeflate_decompressor* m_decompressor = nullptr;
};

}  // namespace

const char* Chapter::getChapterDesp(int id) {
  switch (id) {
    case eGlobal_Tile_Attribute_Chapter: return "eGlobal_Tile_Attribute_Chapter";
    case eLabel_Data_Chapter: return "eLabel_Data_Chapter";
    case eLabel_Localization_Data_Chapter: return "eLabel_Localization_Data_Chapter";
    case eVertex_Pool_Chapter: return "eVertex_Pool_Chapter";
    case ePoint_Chapter: return "ePoint_Chapter";
    case eLine_Chapter: return "eLine_Chapter";
    case ePolygon_Chapter: return "ePolygon_Chapter";
    case eBuilding_Footprint_Chapter: return "eBuilding_Footprint_Chapter";
    case eCoastline_Chapter: return "eCoastline_Chapter";
    case eCasing_Chapter: return "eCasing_Chapter";
    case eLane_Marking_Chapter: return "eLane_Marking_Chapter";
    case eOther_Line_Chapter: return "eOther_Line_Chapter";
    case eWrapping_Coastline_Chapter: return "eWrapping_Coastline_Chapter";
    case e3DBuilding_Mesh_Chapter: return "e3DBuilding_Mesh_Chapter";
    case eLine_Point_Characteristic_Chapter: return "eLine_Point_Characteristic_Chapter";
    case ePolygon_Point_Characteristic_Chapter: return "ePolygon_Point_Characteristic_Chapter";
    case ePolygon_Point_Label_Position_Chapter: return "ePolygon_Point_Label_Position_Chapter";
    case eConnectivity_Chapter: return "eConnectivity_Chapter";
    case eDisputed_Chapter: return "eDisputed_Chapter";
    case eSegment_Info_Chapter: return "eSegment_Info_Chapter";
    case eTile_References_Chapter: return "eTile_References_Chapter";
    case eLabel_Feature_Chapter: return "eLabel_Feature_Chapter";
    case ePC_Label_Feature_Chapter: return "ePC_Label_Feature_Chapter";
    case ePrecise_Vertex_Pool_Chapter: return "ePrecise_Vertex_Pool_Chapter";
    case ePrecise_Line_Chapter: return "ePrecise_Line_Chapter";
    case ePrecise_Polygon_Chapter: return "ePrecise_Polygon_Chapter";
    case ePrecise_Line_Point_Characteristic_Chapter:
      return "ePrecise_Line_Point_Characteristic_Chapter";
    case ePrecise_Polygon_Point_Characteristic_Chapter:
      return "ePrecise_Polygon_Point_Characteristic_Chapter";
    case ePrecise_Building_Footprint_Chapter: return "ePrecise_Building_Footprint_Chapter";
    default: return "";
  }
}

int Chapter::decodeChapterData(const std::uint8_t* data, int length) {
  // A chapter without even its scheme byte cannot be decoded.
  if (data == nullptr || length <= 0) {
    callback("[Chapter::decode]  Decode error! Chapter data is empty!\n");
    return -1;
  }
  m_compress_scheme = static_cast<COMPRESS_SCHEME>(data[0]);
  switch (m_compress_scheme) {
    case eCompress_Empty:
      return 0;
    case eCompress_None:
      return decode(data + 1, length - 1);
    case eCompress_Zlib: {
      std::int32_t inflated = -1;
      if (length >= 5) {
        const std::uint32_t u = static_cast<std::uint32_t>(data[1]) |
                                static_cast<std::uint32_t>(data[2]) << 8 |
                                static_cast<std::uint32_t>(data[3]) << 16 |
                                static_cast<std::uint32_t>(data[4]) << 24;
        std::memcpy(&inflated, &u, sizeof inflated);
      }
      std::vector<std::uint8_t> own;
      std::vector<std::uint8_t>& out = m_scratch != nullptr ? *m_scratch : own;
      std::size_t produced = 0;
      bool ok = inflated >= 0 && inflated <= kMaxInflatedChapterBytes;
      if (ok) {
        if (out.size() < static_cast<std::size_t>(inflated) + 1) {
          out.clear();
          out.resize(static_cast<std::size_t>(inflated) + 1);
        }
        // The stream must end within the announced length: truncated data, or
        // data that would inflate beyond it, fails.
        produced = static_cast<std::size_t>(inflated);
        thread_local ChapterInflater inflater;
        ok = inflater.inflateAll(data + 5, static_cast<std::size_t>(length - 5), out.data(), &produced);
      }
      if (!ok) {
        callback(
            "[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter desp : "
            "%s !\n",
            getChapterDesp(getChapterId()));
        return -1;
      }
      return decode(out.data(), static_cast<int>(produced));
    }
    default:
      callback("[Chapter::decode]  Decode error! Unkown compress scheme!\n");
      return -1;
  }
}

int Chapter::overBudget() const {
  callback("[Chapter::decode]  Decode error! Counts exceed the tile's decode budget, chapter desp : "
           "%s !\n",
           getChapterDesp(getChapterId()));
  return -1;
}

}  // namespace telvoran
