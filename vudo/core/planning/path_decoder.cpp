/*
 * Turns a binary route reply into routes registered with the route manager. Decode checks the
 * envelope, then reads an optional preview block and the detail blocks after it; details may come
 * in a later reply, so the state, text pool, segment table and route pointers live on between
 * calls. The preview creates one route per path and fills its segments from the shared table, with
 * path 0 read first because later paths may share its tail. When Decode fails, it takes back the
 * routes recorded as its own. The factory hands out one shared decoder, and its lock covers
 * creating and deleting it, not decoding.
 */
#include "vudo/core/planning/path_decoder.hpp"

#include <algorithm>
#include <mutex>

#include <zlib.h>

#include "vudo/core/planning/byte_reader.hpp"
#include "vudo/core/route/route.hpp"
#include "vudo/core/route/route_manager.hpp"

namespace vudo {
namespace {

// One reply unit is 1/64 of an arc second: 3600 * 64 = 230400.
constexpr double kReplyUnitsPerDegree = 230400.0;
constexpr int kBlock = 256;

bool AcceptedVersion(int v) { return v == 1 || v == 20 || v == 22 || v == 23 || v == 25 || v == 26; }

// The assistant action a walk type gives the segment before it (0: none).
uint8_t AssistantOfWalkType(int walkType) {
  // Types 9 to 16 map in a row to 96 to 103, by adding 87. Types with no action give 0, and the
  // caller then leaves the earlier segment's action alone.
  switch (walkType) {
    case 1:
    case 2: return 90;
    case 3: return 92;
    case 4: return 91;
    case 5: return 109;
    case 6: return 94;
    case 7: return 93;
    case 8: return 95;
    case 20: return 105;
    case 21: return 106;
    case 22: return 107;
    case 30: return 108;
    default: return walkType >= 9 && walkType <= 16 ? static_cast<uint8_t>(walkType + 87) : 0;
  }
}

float Degrees(uint32_t replyUnits) { return static_cast<float>(replyUnits / kReplyUnitsPerDegree); }

// The buffer needs maxUnits + 1 places, since the terminator comes after the text and isn't
// counted in length. maxUnits must fit the one-byte length.
void CopyUnits(const std::u16string& text, size_t maxUnits, char16_t* out, uint8_t& length) {
  const size_t n = std::min(text.size(), maxUnits);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  length = static_cast<uint8_t>(n);
}

}  // namespace

CPathDecoder::CPathDecoder()
    : m_pathMap(kBlock, kBlock), m_ownCount(kBlock, kBlock), m_rejoin(kBlock, kBlock) {}

CPathDecoder::~CPathDecoder() = default;

// The routes and their ids are left alone here; DecodePreview replaces those lists once it has
// checked that there is room.
void CPathDecoder::Reset() {
  m_endName.clear();
  m_firstOfTable.clear();
  std::fill(std::begin(m_text1), std::end(m_text1), 0);
  std::fill(std::begin(m_text2), std::end(m_text2), 0);
  m_state = kEmpty;
  m_pathCount = 0;
}

// The stored code has meaning only while the state is failed, so an old error isn't reported after
// a later success.
int CPathDecoder::GetErrorCode() { return m_state == kFailed ? m_error : 0; }

uint16_t CPathDecoder::CRC32(const uint8_t* bytes, int length) {
  // zlib's crc32 is the standard CRC-32 (initial value all ones, final
  // complement).
  if (bytes == nullptr || length <= 0) return 0;
  // Only the low 16 bits are kept, as that is all the envelope carries: the text 123456789 has CRC
  // CBF43926 and gives 3926.
  return static_cast<uint16_t>(crc32(0L, bytes, static_cast<uInt>(length)) & 0xFFFF);
}

bool CPathDecoder::ToEngine(int64_t replyUnits, uint32_t& out) {
  // x 15.625 = x * 125 / 8, exact in 64 bits, truncated toward zero.
  if (replyUnits < 0) return false;
  // One degree, 230400 units, becomes 3600000, and a single unit becomes 15. The largest input
  // that still fits 32 bits is 274877906. On failure the output is left untouched.
  const int64_t v = replyUnits * 125 / 8;
  if (v > 0xFFFFFFFFll) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Returns 0 so that callers can fail and return in one statement. The failed state also makes
// Decode refuse details until a new preview arrives.
int CPathDecoder::Fail(int code) {
  m_state = kFailed;
  m_error = code;
  return 0;
}

CRoute* CPathDecoder::RouteOfSlot(int slot) const {
  return slot >= 0 && slot < static_cast<int>(m_routes.size()) ? m_routes[static_cast<size_t>(slot)] : nullptr;
}

// The pointers and the path map go together with the ids, so no slot leads to a route that was
// removed.
void CPathDecoder::RemoveOwnRoutes(IRouteManager* manager) {
  if (manager != nullptr) {
    for (int id : m_ownIds) manager->RemoveRoute(id);
  }
  m_ownIds.clear();
  m_routes.clear();
  m_pathMap.RemoveAll();
}

int CPathDecoder::Decode(const uint8_t* bytes, int length, IRouteManager* manager) {
  // The lambda gives its many failing returns one common exit, so the cleanup after it runs for
  // each of them.
  const int result = [&]() -> int {
    if (bytes == nullptr || manager == nullptr || length < 10) return Fail(kErrMalformed);
    // The total length is a 24-bit little-endian number that counts the header too; bytes 2C 01 00
    // mean 300. Anything beyond it in the buffer is ignored.
    const int total = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    if (length < total || total < 10) return Fail(kErrMalformed);
    const int version = bytes[3];
    if (!AcceptedVersion(version)) return Fail(kErrMalformed);
    m_version = version;
    // Since 24 isn't an accepted version, this holds for 25 and 26. Their two checksum bytes at
    // offset 4 push the remaining header fields from 4 to 6.
    const bool checked = version >= 24;
    size_t at = checked ? 6 : 4;
    const int error = bytes[at];
    m_headerValue = static_cast<uint16_t>(bytes[at + 1] | bytes[at + 2] << 8);
    const int flags = bytes[at + 3];
    m_headerFlags = flags & 0x30;
    at += 4;
    if (error != 0) return Fail(error);
    if (checked) {
      const uint16_t want = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
      // The checksum covers what follows the ten header bytes, and an empty body must carry 0. A
      // mismatch fails with code 0, so Decode's return value, not GetErrorCode, tells the caller
      // about it.
      const uint16_t got = total < 11 ? 0 : CRC32(bytes + 10, total - 10);
      if (want != got) return Fail(0);
    }
    m_pathMap.RemoveAll();
    if (flags & 0x08) return Fail(kErrMalformed);
    // The body: L - 10 bytes from its start (for the older envelope the last
    // two bytes inside L are never read).
    size_t available = static_cast<size_t>(total - 10);
    const uint8_t* body = bytes + at;
    m_manager = manager;
    // Bit 0x01 announces a preview, which starts afresh. Without it the reply can only add to an
    // earlier preview that succeeded.
    if (flags & 0x01) {
      if (m_state != kEmpty) Reset();
      size_t used = 0;
      if (!DecodePreview(body, available, manager, used)) return 0;
      body += used;
      available -= used;
    } else if (m_state == kEmpty || m_state == kFailed) {
      return Fail(kErrNoPreview);
    }
    if (!(flags & 0x02)) return 1;
    // The loop counts on each successful DecodeDetail reporting between 1 and `available` bytes:
    // zero would repeat forever, and more would wrap the unsigned remainder.
    while (available > 0) {
      size_t used = 0;
      if (!DecodeDetail(body, available, used)) return 0;
      body += used;
      available -= used;
    }
    if (m_state == kComplete) CompletePaths();
    return 1;
  }();
  if (result == 0) RemoveOwnRoutes(manager);
  // The manager is borrowed for the length of one call.
  m_manager = nullptr;
  return result;
}

CPathDecoder::NameRef CPathDecoder::ReadNameRef(ByteReader& r) {
  NameRef ref;
  // A zero length is not followed by an offset, so the reference takes one byte instead of three.
  ref.length = r.u8();
  if (ref.length != 0) {
    ref.offset = r.u16();
    ref.present = true;
  }
  return ref;
}

CPathDecoder::NameRef CPathDecoder::ReadIdRef(ByteReader& r) {
  NameRef ref;
  const uint8_t n = r.u8();
  // The offset follows only for lengths 1 to 128. Reading it for others would shift every field
  // after it.
  if (n >= 1 && n <= 128) {
    ref.length = n;
    ref.offset = r.u16();
    ref.present = true;
  }
  return ref;
}

std::u16string CPathDecoder::PoolText(const NameRef& ref, size_t maxUnits) const {
  // A reference counts only when all of it lies inside the pool.
  if (!ref.present || size_t(ref.offset) + ref.length > m_pool.size()) return {};
  // The caller's limit is applied after the bounds test on the full length: in a pool of 100
  // units, offset 95 with length 10 gives no text, not the five units that remain.
  return m_pool.substr(ref.offset, std::min<size_t>(ref.length, maxUnits));
}

bool CPathDecoder::ReadChildPoints(ByteReader& r, std::vector<tag_ChildPoiInfo>& out) {
  const int count = r.u8();
  out.clear();
  for (int i = 0; i < count && r.ok(); ++i) {
    tag_ChildPoiInfo p;
    p.lon = Degrees(r.u32());
    p.lat = Degrees(r.u32());
    const NameRef id = ReadIdRef(r);
    const NameRef name = ReadNameRef(r);
    const NameRef parent = ReadIdRef(r);
    const uint8_t code = r.u8();
    // Rotates the byte right by two, so its low two bits become the top two: 05 becomes 41 in hex.
    p.type = static_cast<uint8_t>((code << 6) | (code >> 2));
    p.floor = r.u8();
    CopyUnits(PoolText(id, 11), 11, p.id, p.idLength);
    CopyUnits(PoolText(name, 127), 127, p.name, p.nameLength);
    CopyUnits(PoolText(parent, 12), 12, p.parentId, p.parentIdLength);
    // Points beyond the limit are still read in full, so the reader stands at the right place for
    // the next field.
    if (out.size() < static_cast<size_t>(CRoute::kMaxChildPoints)) out.push_back(p);
  }
  return r.ok();
}

int CPathDecoder::DecodePreview(const uint8_t* at, size_t available, IRouteManager* manager, size_t& consumed) {
  if (available < 4) return Fail(kErrMalformed);
  // The length includes its own two bytes. The reader is bounded by it, and the test at the end
  // demands that the block was used up exactly.
  const size_t blockLength = static_cast<size_t>(at[0] | at[1] << 8);
  if (blockLength > available || blockLength < 4) return Fail(kErrMalformed);
  ByteReader r(at, blockLength);
  r.skip(2);
  const int paths = r.u8();
  const int flags = r.u8();
  if (paths == 0) return Fail(kErrMalformed);
  if (flags & 0x04) {
    // The copies below go around the reader, so the 32 bytes must be proved present first.
    if (!r.need(32)) return Fail(kErrMalformed);
    std::copy_n(at + r.consumed(), 16, m_text1);
    std::copy_n(at + r.consumed() + 16, 16, m_text2);
    r.skip(32);
    const int n = r.u8();
    std::u16string name;
    r.units(static_cast<size_t>(n), name);
    if (!r.ok()) return Fail(kErrMalformed);
    m_endName = name;
  }
  // Room for every path, checked before any route is touched.
  auto* concrete = dynamic_cast<CRouteManager*>(manager);
  const int free = concrete != nullptr ? concrete->FreeSlots() : kMaxPaths;
  if (paths > kMaxPaths || paths > free) return Fail(kErrMalformed);
  // Routes of an earlier preview now stay with the manager; a failure from here on takes back only
  // those created below.
  m_routes.clear();
  m_ownIds.clear();
  m_ownCount.RemoveAll();
  m_rejoin.RemoveAll();
  const int team = manager->CreateNewTeam();
  for (int p = 0; p < paths; ++p) {
    const int index = manager->CreateRoute();
    CRoute* route = index < 0 ? nullptr : dynamic_cast<CRoute*>(manager->GetRoute(index));
    if (route == nullptr) return Fail(kErrMalformed);
    route->SetTeamID(team);
    m_routes.push_back(route);
    m_ownIds.push_back(route->GetUniqueID());
    m_pathMap.Insert(p, p);
  }

  m_pool.clear();
  const int poolUnits = r.u16();
  r.units(static_cast<size_t>(poolUnits), m_pool);
  const int tableCount = r.u16();
  if (!r.ok() || tableCount == 0) return Fail(kErrMalformed);
  // Each table entry takes at least 13 bytes.
  if (static_cast<size_t>(tableCount) > r.left() / 13) return Fail(kErrMalformed);
  // The 13 bytes are two length codes of two, one name length and two coordinates of four. Testing
  // the count against them first keeps a false count from sizing these arrays.
  m_table.assign(static_cast<size_t>(tableCount), TableEntry{});
  m_firstOfTable.assign(static_cast<size_t>(tableCount), SegmentPlace{});
  for (TableEntry& e : m_table) {
    e.length = LengthOfCode(r.u16());
    e.length2 = LengthOfCode(r.u16());
    e.name = ReadNameRef(r);
    // x and y stay in reply units while the deltas are added, and each sum is converted on its
    // own, so truncation doesn't build up along the line.
    uint32_t x = r.u32(), y = r.u32();
    tag_GeoPoint p;
    if (!ToEngine(x, p.x) || !ToEngine(y, p.y)) return Fail(kErrMalformed);
    e.points.push_back(p);
    if (flags & 0x01) {
      // The low 13 bits hold the number of points and the top three a shift for the deltas: 4003
      // in hex means three points with shift 2, so a stored 5 adds 20.
      const uint16_t word = r.u16();
      const int count = word & 0x1FFF;
      const int shift = word >> 13;
      if (static_cast<size_t>(count) > r.left() / 4) return Fail(kErrMalformed);
      for (int i = 0; i < count; ++i) {
        x += static_cast<uint32_t>(r.u16()) << shift;
        y += static_cast<uint32_t>(r.u16()) << shift;
        if (!ToEngine(x, p.x) || !ToEngine(y, p.y)) return Fail(kErrMalformed);
        e.points.push_back(p);
      }
    }
    if (flags & 0x02) {
      const int extra = r.u8();
      // A zero count still takes two bytes; otherwise it is four per item and one more, so 3 skips
      // 13.
      r.skip(extra != 0 ? static_cast<size_t>(4 * extra + 1) : 2);
    }
    if (!r.ok()) return Fail(kErrMalformed);
  }

  for (int p = 0; p < paths; ++p) {
    int error = 0;
    if (!ReadPathRecord(r, p, flags, error)) return Fail(error);
  }
  if (!r.ok() || r.consumed() != blockLength) return Fail(kErrMalformed);
  m_pathCount = paths;
  m_state = kPreview;
  consumed = blockLength;
  return 1;
}

// The number of segments is the path's own plus the tail it shares with path 0 from the rejoin
// index on. With 10 segments in path 0, an own count of 4 and rejoin 7, the overlap is 3 and the
// route gets 7 segments. A rejoin index beyond path 0's count is refused, as the overlap would be
// negative.
bool CPathDecoder::ReadPathRecord(ByteReader& r, int slot, int previewFlags, int& errorOut) {
  errorOut = kErrMalformed;
  CRoute* route = RouteOfSlot(slot);
  const uint8_t strategy = r.u8();
  const int own = r.u16();
  const int rejoin = r.u16();
  if (!r.ok() || route == nullptr) return false;
  int firstOwn = own;
  if (slot > 0 && !m_ownCount.Lookup(0, firstOwn)) return false;
  if (slot > 0 && rejoin > firstOwn) return false;
  const int overlap = slot == 0 ? 0 : firstOwn - rejoin;
  const int segments = own + overlap;
  // Every segment reference takes at least four bytes; the overlap copies
  // path 0's segments, which its own references bounded already.
  if (static_cast<size_t>(own) > r.left() / 4 || segments > 0xFFFF) return false;
  // One byte carries three values: A3 in hex splits into 2 from bits 4 to 6, 3 from the low four
  // bits and 1 from the top bit.
  route->SetStrategyInfo(static_cast<uint8_t>((strategy >> 4) & 7), static_cast<uint8_t>(strategy & 0x0F),
                         strategy >> 7);
  route->SetOverlapedSegCnt(static_cast<uint16_t>(overlap));
  route->SetDividedSegInfo(0, static_cast<uint16_t>(segments));
  m_ownCount.Insert(slot, own);
  m_rejoin.Insert(slot, rejoin);
  route->startDirection = r.u8() & 7;
  if (m_version >= 22) {
    route->startLon = Degrees(r.u32());
    route->startLat = Degrees(r.u32());
    const NameRef startId = ReadIdRef(r);
    const NameRef startName = ReadNameRef(r);
    route->endLon = Degrees(r.u32());
    route->endLat = Degrees(r.u32());
    const NameRef endId = ReadIdRef(r);
    const NameRef endName = ReadNameRef(r);
    route->startPoiId = PoolText(startId, 128);
    route->startPoiName = PoolText(startName, 255);
    route->endPoiId = PoolText(endId, 128);
    route->endPoiName = PoolText(endName, 255);
  }
  if (m_version >= 25) {
    if (!ReadChildPoints(r, route->startChildPoints) || !ReadChildPoints(r, route->endChildPoints)) return false;
  }
  if (m_version >= 24) r.skip(1);
  if (!r.ok()) return false;

  // Room is made for the shared tail too, but the loop below fills only the path's own segments.
  for (int s = 0; s < segments; ++s) {
    int index = 0;
    route->CreateSegment(index);
  }
  for (int s = 0; s < own; ++s) {
    CRouteSegment& seg = *route->GetSegment(s);
    seg.mainAction = r.u8();
    seg.assistantAction = r.u8();
    if (m_version >= 20) {
      const uint8_t walk = r.u8();
      seg.walkType = walk & 0x1F;
      seg.indoor = (walk >> 5) & 1;
      seg.floor = r.s8();
    }
    if (previewFlags & 0x08) r.skip(1);
    const int table = r.u16();
    if (!r.ok() || table >= static_cast<int>(m_table.size())) return false;
    // A segment without any action gets main action 8, except the path's last own one, which may
    // keep none.
    if (s != own - 1 && seg.mainAction == 0 && seg.assistantAction == 0) seg.mainAction = 8;
    // The action for entering a walk type belongs to the segment before it and replaces what was
    // read there: type 3 on segment 5 sets segment 4 to 92. The first segment has none before it.
    if (seg.walkType != 0 && s > 0) {
      const uint8_t assistant = AssistantOfWalkType(seg.walkType);
      if (assistant != 0) route->GetSegment(s - 1)->assistantAction = assistant;
    }
    seg.tableIndex = static_cast<uint16_t>(table);
    SegmentPlace& first = m_firstOfTable[static_cast<size_t>(table)];
    // Keeps the first use only, so the place recorded for a table entry is on the lowest path that
    // refers to it.
    if (first.slot < 0) first = SegmentPlace{slot, s};
    const TableEntry& e = m_table[static_cast<size_t>(table)];
    seg.length = e.length;
    seg.length2 = e.length2;
    const std::u16string name = PoolText(e.name, 255);
    seg.roadName.assign(name.begin(), name.end());
    seg.previewPoints = e.points;
    // Each table entry has at least its starting point, so front() is valid here.
    seg.shapePoints.assign(1, e.points.front());
    // The time is estimated as four fifths of the length, multiplied before dividing: 120 gives
    // 96, and 1 gives 0.
    seg.time = seg.length * 4 / 5;
  }
  return r.ok();
}

namespace {
std::mutex g_decoderMutex;
CPathDecoder* g_decoder = nullptr;
}  // namespace

// Created on first use. The factory keeps ownership, so callers must not delete the pointer.
CPathDecoder* CPathDecoderFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_decoderMutex);
  if (g_decoder == nullptr) g_decoder = new CPathDecoder();
  return g_decoder;
}

void CPathDecoderFactory::Release() {
  // Pointers handed out earlier are dead after this, and the next GetInstance starts with an empty
  // decoder that knows no earlier preview.
  std::lock_guard<std::mutex> lock(g_decoderMutex);
  delete g_decoder;
  g_decoder = nullptr;
}

}  // namespace vudo
