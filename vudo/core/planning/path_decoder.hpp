#pragma once
// The decoder of the walking route service's binary reply into the route
// manager: the envelope, the preview block (paths, segment table, path
// records) and the detail blocks (per segment: name pool, link attributes,
// links, detailed shape). Identical segments are shared between paths, and
// each route is marked valid once its last detail block has arrived.
//
// Untrusted bytes: every read is bounded by its block, every count by what
// is left of it, and a reply that fails removes the routes its preview made,
// so the routes that were there before stay as they were.
//
// Threads: the route planner calls Decode under the route manager's lock.

#include <cstdint>
#include <string>
#include <vector>

#include "raz/baselib/mc_hash_map.hpp"
#include "raz/baselib/geo_point.hpp"
#include "vudo/core/route/child_poi.hpp"
#include "vudo/core/route/i_route_manager.hpp"
#include "vudo/core/route/route_segment.hpp"

namespace vudo {

class ByteReader;
class CRoute;

class CPathDecoder {
 public:
  enum State : int { kEmpty = 0, kPreview = 1, kDetail = 2, kComplete = 3, kFailed = -1 };
  // Error codes of our own beside the service's.
  static constexpr int kErrMalformed = 128;
  static constexpr int kErrNoPreview = 129;
  static constexpr int kMaxPaths = 16;

  CPathDecoder();
  virtual ~CPathDecoder();
  CPathDecoder(const CPathDecoder&) = delete;
  CPathDecoder& operator=(const CPathDecoder&) = delete;

  virtual void Reset();
  // 1 on success, 0 on failure.
  virtual int Decode(const uint8_t* bytes, int length, IRouteManager* manager);
  // The error code when the state is failed, else 0.
  virtual int GetErrorCode();
  virtual int GetState() { return m_state; }

  int GetPathCount() const { return m_state != kEmpty && m_state != kFailed ? m_pathCount : 0; }
  // Zero-terminated, or null when the reply named none.
  const char16_t* GetEndPointName() const { return m_endName.empty() ? nullptr : m_endName.c_str(); }
  int GetVersion() const { return m_version; }
  // The low 16 bits of the CRC-32 (reflected 0xEDB88320, initial value all
  // ones, complemented at the end).
  static uint16_t CRC32(const uint8_t* bytes, int length);

  // Reply coordinates (1/230,400 degree) to engine units (x 15.625); false
  // when the result is no 32-bit engine coordinate.
  static bool ToEngine(int64_t replyUnits, uint32_t& out);
  // A 16-bit length code: bit 15 set means (code & 0x7FFF) x 32 metres.
  static int LengthOfCode(uint16_t code) { return code & 0x8000 ? (code & 0x7FFF) * 32 : code; }

 private:
  struct NameRef {
    uint16_t offset = 0;
    uint8_t length = 0;
    bool present = false;
  };
  struct TableEntry {
    int length = 0;
    int length2 = 0;
    NameRef name;
    std::vector<tag_GeoPoint> points;
  };
  struct SegmentPlace {
    int slot = -1;
    int segment = -1;
  };

  int Fail(int code);
  int DecodePreview(const uint8_t* at, size_t available, IRouteManager* manager, size_t& consumed);
  bool ReadPathRecord(ByteReader& r, int slot, int preview_flags, int& errorOut);
  bool ReadChildPoints(ByteReader& r, std::vector<tag_ChildPoiInfo>& out);
  // 1 decoded, 0 failed (state and error already set); `consumed` its length.
  int DecodeDetail(const uint8_t* at, size_t remaining, size_t& consumed);
  bool ReadFullDetail(ByteReader& r, CRouteSegment& seg, int flags);
  void CompletePaths();
  void RemoveOwnRoutes(IRouteManager* manager);

  NameRef ReadNameRef(ByteReader& r);
  NameRef ReadIdRef(ByteReader& r);
  std::u16string PoolText(const NameRef& ref, size_t maxUnits) const;
  CRoute* RouteOfSlot(int slot) const;

  int m_state = kEmpty;
  int m_error = 0;
  int m_pathCount = 0;
  int m_version = 0;
  int m_headerFlags = 0;  // bits 4 and 5 of the reply flags
  uint16_t m_headerValue = 0;
  std::u16string m_endName;
  uint8_t m_text1[16] = {};
  uint8_t m_text2[16] = {};
  std::vector<SegmentPlace> m_firstOfTable;  // per segment table entry

  // Per preview: the pool, the table and the routes by slot.
  std::u16string m_pool;
  std::vector<TableEntry> m_table;
  std::vector<CRoute*> m_routes;
  std::vector<int> m_ownIds;  // unique ids of the routes this preview made
  IRouteManager* m_manager = nullptr;

  // Path index -> route slot; slot -> own segment count; slot -> rejoin index.
  mcHashMap<HashNum<int>, int> m_pathMap;
  mcHashMap<HashNum<int>, int> m_ownCount;
  mcHashMap<HashNum<int>, int> m_rejoin;
};

// The process's decoder: made on the first GetInstance, deleted by Release.
class CPathDecoderFactory {
 public:
  static CPathDecoder* GetInstance();
  static void Release();
};

}  // namespace vudo
