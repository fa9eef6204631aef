#pragma once
// The route reply decoder: one binary reply of the route service, holding up
// to 16 alternative routes ("paths"), checked, inflated when compressed and
// decoded into the route store as one new route team.
//
// States: 0 nothing decoded (Reset); 1 preview decoded (routes and segments
// made, summaries applied); 2 detail blocks under way; 3 complete (every
// route finished and valid); -1 failed, GetErrorCode tells why: the
// service's own error byte, 128 (malformed reply) or 129 (details without a
// preview). A detail block that does not fit its declared size or indices
// fails with the state left at 2, so GetErrorCode is 0 then.
//
// A decode that fails removes every route it created, and the store's
// navigation id and end POI coordinate are only replaced by a decode that
// succeeds, so a refused reply leaves the store's routes as they were. A
// decode that succeeds with state 1 (no detail part) keeps its routes; its
// caller decides about them (RemoveNewRoutes).
//
// Threads: not reentrant. The planner calls it with the store locked for the
// whole decode; the decoder takes no lock of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_seg.hpp"

namespace raz::planning {
class ReplyReader;
}

class IPathDecoder {
 public:
  virtual void Reset() = 0;
  // 1 on success, 0 on failure (then GetState is -1 or 2).
  virtual int Decode(const unsigned char* data, int length, raz::IRouteManager* store) = 0;
  virtual int GetErrorCode() = 0;
  virtual int GetState() = 0;
  virtual ~IPathDecoder() = default;
};

class CPathDecoder final : public IPathDecoder {
 public:
  static constexpr int kHeaderSize = 50;
  static constexpr int kMaxPaths = 16;
  static constexpr uint8_t kErrorMalformed = 128;
  static constexpr uint8_t kErrorNoPreview = 129;
  // Reset lets go of link scratch grown past this many links.
  static constexpr uint32_t kKeptLinkScratch = 4096;
  // Inflated payloads above this size are refused.
  static constexpr uint32_t kMaxInflatedSize = 64u << 20;

  CPathDecoder() = default;
  ~CPathDecoder() override;
  CPathDecoder(const CPathDecoder&) = delete;
  CPathDecoder& operator=(const CPathDecoder&) = delete;

  void Reset() override;
  int Decode(const unsigned char* data, int length, raz::IRouteManager* store) override;
  int GetErrorCode() override { return m_state == -1 ? m_error : 0; }
  int GetState() override { return m_state; }

  int GetPathCount() const { return (m_state == 0 || m_state == -1) ? 0 : m_pathCount; }
  // The end point name of the last preview (zero-terminated), or absent.
  const char16_t* GetEndPointName() const { return m_endPointName.empty() ? nullptr : m_endPointName.data(); }
  // Removes the routes that the last decode created from `store`.
  void RemoveNewRoutes(raz::IRouteManager* store);
  // Prints each failure's message to standard output when on.
  void SetDiagnostics(bool on) { m_diagnostics = on; }

 private:
  struct Summary;
  void failWith(uint8_t code, const char* message);
  void say(const char* message) const;
  int decodePreview(raz::planning::ReplyReader& r, raz::IRouteManager* store, bool extended, size_t payloadLength);
  int decodeSummaries(raz::planning::ReplyReader& r, std::vector<Summary>& out, uint8_t flags, uint16_t count,
                      uint16_t nameUnits,
                      const uint8_t* names);
  int decodePath(raz::planning::ReplyReader& r, int path, const std::vector<Summary>& summaries, uint8_t flags,
                 bool extended);
  // 1 decoded, 0 failed with the state left at 2, -1 failed with state -1.
  int decodeDetailBlock(raz::planning::ReplyReader& r, size_t left);
  int decodeLinkData(raz::planning::ReplyReader& r, raz::CRouteSegment& seg, uint8_t extra, uint8_t flags);
  // Doubles the link scratch, keeping the links decoded so far.
  void growLinkScratch();
  void complete();
  void discard(raz::IRouteManager* store);

  int m_state = 0;
  uint8_t m_error = 0;
  uint8_t m_pathCount = 0;
  bool m_diagnostics = false;

  // Header fields kept from the last message.
  uint8_t m_flags = 0;
  uint16_t m_dataVersion = 0;
  uint16_t m_normalMinutes = 0;
  char m_naviId[33] = {};

  std::vector<char16_t> m_endPointName;  // zero-terminated when not empty
  char m_endPoiX[17] = {};
  char m_endPoiY[17] = {};

  // Per path: route, own segment count and first shared segment index.
  raz::IRoute* m_routes[kMaxPaths] = {};
  int m_routeIds[kMaxPaths] = {};
  uint16_t m_ownSegments[kMaxPaths] = {};
  uint16_t m_firstShared[kMaxPaths] = {};
  // Routes created by the current decode (UIDs), for removal after a failure.
  std::vector<int> m_created;
  // Per summary: the first segment that used it, as path and segment index
  // (looked up again when used, so no pointer outlives its route).
  struct SegmentRef {
    int16_t path = -1;
    uint16_t segment = 0;
  };
  std::vector<SegmentRef> m_firstSegment;
  // The preview shapes of the summaries being decoded, one after another;
  // reused between decodes.
  std::vector<tag_GeoPoint> m_summaryPoints;
  // Inflated payload of a compressed reply; reused between decodes.
  std::vector<uint8_t> m_inflated;
  // Scratch for one segment's link data, decoded in one walk before the
  // segment's own arrays are made at their exact sizes; reused between
  // segments and decodes.
  std::unique_ptr<raz::CLinkSeg[]> m_linkScratch;
  uint32_t m_linkScratchSize = 0;
  std::vector<tag_GeoPoint> m_pointScratch;
  std::vector<uint16_t> m_firstScratch;
  std::vector<uint64_t> m_wordScratch;
  // Completion: per segment of a route, a segment of an earlier completed
  // route whose link lengths may be taken over; reused between decodes.
  std::vector<const raz::CRouteSegment*> m_measured;
  // Beside it, those segments' shapes in degrees (their routes' GetSegCoor).
  std::vector<const double*> m_measuredDegrees;
  // And their owners, so that the completed route shares them.
  std::vector<std::shared_ptr<const double[]>> m_measuredShared;
};

class CPathDecoderFactory {
 public:
  static CPathDecoder* GetInstance();
  static void Release();
};
