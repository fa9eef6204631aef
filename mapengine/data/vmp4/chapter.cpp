#include "mapengine/data/vmp4/chapter.hpp"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/adler32.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

// One zlib inflater per thread, reset for every chapter instead of set up
// and torn down: its state and window are two large blocks, and a tile has a
// few dozen chapters. Ended when the thread ends.
//
// zlib's own check of the stream's Adler-32 is turned off: it sums the output
// byte by byte, and adler32Update does the same sum several times faster. The
// trailer zlib has read is compared here instead, so a stream is refused
// exactly when zlib would refuse it.
class ChapterInflater {
 public:
  ChapterInflater() = default;
  ChapterInflater(const ChapterInflater&) = delete;
  ChapterInflater& operator=(const ChapterInflater&) = delete;
  ~ChapterInflater() {
    if (m_ready) inflateEnd(&m_stream);
  }

  // Inflates one zlib stream into output (room for *capacity bytes). True
  // when the stream ends within that room and its check value matches;
  // *capacity becomes the bytes made. Input that runs out, or output that
  // fills, before the stream's end fails.
  bool inflateAll(const std::uint8_t* in, std::size_t in_left, std::uint8_t* out, std::size_t* capacity) {
    if (!m_ready) {
      m_stream = z_stream{};
      m_ready = inflateInit2(&m_stream, MAX_WBITS) == Z_OK;
      // The reset below keeps this setting.
      if (m_ready && inflateValidate(&m_stream, 0) != Z_OK) {
        inflateEnd(&m_stream);
        m_ready = false;
      }
      if (!m_ready) {
        *capacity = 0;
        return false;
      }
    } else if (inflateReset(&m_stream) != Z_OK) {
      *capacity = 0;
      return false;
    }
    const std::uint8_t* const in_start = in;
    std::uint8_t* const out_start = out;
    std::size_t out_left = *capacity;
    int rc = Z_OK;
    for (;;) {
      m_stream.next_in = const_cast<Bytef*>(in);
      m_stream.avail_in = slice(in_left);
      m_stream.next_out = out;
      m_stream.avail_out = slice(out_left);
      const uInt in_before = m_stream.avail_in, out_before = m_stream.avail_out;
      // Z_FINISH when all the input and room are handed over: a stream that
      // ends in this call then skips copying its output into zlib's window.
      const bool whole = m_stream.avail_in == in_left && m_stream.avail_out == out_left;
      rc = inflate(&m_stream, whole ? Z_FINISH : Z_NO_FLUSH);
      in += in_before - m_stream.avail_in;
      in_left -= in_before - m_stream.avail_in;
      out += out_before - m_stream.avail_out;
      out_left -= out_before - m_stream.avail_out;
      if (rc != Z_OK) break;
      if (in_left == 0 || out_left == 0) {
        rc = Z_BUF_ERROR;
        break;
      }
    }
    *capacity -= out_left;
    if (rc != Z_STREAM_END) return false;
    // The stream's last four bytes read are its trailer: the Adler-32 of the
    // output, most significant byte first (zlib has read at least the two
    // header bytes and the trailer before it ends a stream).
    const std::size_t used = static_cast<std::size_t>(in - in_start);
    if (used < 6) return false;
    const std::uint8_t* t = in - 4;
    const std::uint32_t stored = static_cast<std::uint32_t>(t[0]) << 24 |
                                 static_cast<std::uint32_t>(t[1]) << 16 |
                                 static_cast<std::uint32_t>(t[2]) << 8 | t[3];
    return adler32Update(1, out_start, *capacity) == stored;
  }

 private:
  // zlib counts in 32-bit units; larger pieces are fed in slices.
  static uInt slice(std::size_t n) { return static_cast<uInt>(n > UINT_MAX ? UINT_MAX : n); }

  z_stream m_stream{};
  bool m_ready = false;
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
