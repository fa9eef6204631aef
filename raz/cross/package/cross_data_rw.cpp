/*
 * Reads junction pictures out of one package file. Init takes in the header and, from version 2
 * on, the range table. A look-up then goes through searchRange, which loads an index block when
 * needed, searchInRoad, searchOutRoad and, for GetCross, getPic. The file is opened anew for each
 * load, and no handle stays open. The tree, its item list and the entering roads are tied together
 * by pointers, so they are filled and emptied together. Pictures live in two buffers that a later
 * GetCross overwrites and releaseSource empties.
 */
#include "raz/cross/package/cross_data_rw.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>

#include "raz/baselib/tool_kit.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/png_picture.hpp"

namespace raz_cross {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The two scales run in opposite directions and start a quarter turn apart; a full turn is 65535
// steps. Angle 0 gives (pi/2) * 65535 / 2pi = 16383.75, stored as 16383; angle pi takes the 5pi/2
// branch and is stored as 49151.
uint16_t EncodeBearing(double angle) {
  const double v = ((angle < kPi / 2 ? kPi / 2 : 5 * kPi / 2) - angle) * 65535.0 / (2 * kPi);
  // Angles far outside a turn are garbage; keep the conversion defined.
  if (!std::isfinite(v) || std::fabs(v) > 4.0e18) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF);
}

double DecodeBearing(uint16_t bearing) {
  const double c = bearing * 2 * kPi / 65535.0;
  return (c < kPi / 2 ? kPi / 2 : 5 * kPi / 2) - c;
}

double DirectionDifference(uint16_t bearing, double angle) {
  double d = std::fabs(DecodeBearing(bearing) - angle);
  // One reduction instead of a subtraction loop: a wild angle cannot spin.
  if (d > 2 * kPi) d = std::fmod(d, 2 * kPi);
  // Takes the shorter way round: 350 degrees against 10 differ by 340, which becomes 20. A NaN
  // angle comes out as NaN, which the !(d <= bound) tests of both road searches refuse.
  if (d > kPi) d = 2 * kPi - d;
  return d * 180.0 / kPi;
}

int SearchHalfWidth(uint32_t y) {
  // A longitude unit is cos(latitude) times as long as a latitude unit, so the
  // box widens towards the poles to keep the same ground distance; the floor
  // keeps it finite at and past 89.4 degrees.
  const double c = std::cos(y / 3600000.0 * kPi / 180.0);
  // With y in 1/3600000 degree this gives 1666 at the equator, about twice that at 60 degrees and
  // about 166650 at the floor.
  return static_cast<int>(3333 * 0.5 / std::max(c, 0.01));
}

}  // namespace raz_cross

using namespace raz_cross;

namespace {

constexpr int kHalfHeight = 1666;
constexpr double kInRoadLimit = 20.0;
constexpr double kStartBound = 10.0;
constexpr double kExact = 1e-6;

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void SearchBox(uint32_t x, uint32_t y, int32_t* box) {
  const int64_t h = SearchHalfWidth(y);
  box[0] = Clamp32(static_cast<int64_t>(x) - h);
  box[1] = Clamp32(static_cast<int64_t>(y) - kHalfHeight);
  box[2] = Clamp32(static_cast<int64_t>(x) + h);
  box[3] = Clamp32(static_cast<int64_t>(y) + kHalfHeight);
}

uint64_t FileLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool ReadAt(std::FILE* file, uint64_t offset, unsigned char* out, uint64_t length) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, file) == length;
}

}  // namespace

void CCrossDataRW::releaseSource() {
  m_loaded = false;
  m_loadedRange = -1;
  // The tree goes first because its items point into m_inRoads. Emptying the picture buffers below
  // also ends the life of the pointers GetCross handed out.
  m_tree.Clear();
  m_treeItems.clear();
  m_inRoads.clear();
  m_outRoads.clear();
  m_back.clear();
  m_back.shrink_to_fit();
  m_arrow.clear();
  m_arrow.shrink_to_fit();
}

void CCrossDataRW::reset() {
  releaseSource();
  m_ranges.clear();
  m_rangeCount = 0;
  m_rangeTableSize = 0;
  m_header = tag_CrossFileHeadv2{};
  m_fileLength = 0;
  m_valid = false;
  m_missing = false;
  m_active = 0;
}

bool CCrossDataRW::loadFileHead(std::FILE* file, tag_CrossFileHeadv2& header, uint64_t& headerLength) const {
  unsigned char b[40];
  if (!ReadAt(file, 0, b, sizeof b)) return false;
  header = tag_CrossFileHeadv2{};
  header.version = b[0];
  if (b[0] <= 1) {
    header.edition = U16(b + 1);
    header.style = b[3];
    header.minX = U32(b + 4);
    header.minY = U32(b + 8);
    header.maxX = U32(b + 12);
    header.maxY = U32(b + 16);
    header.indexSize = U32(b + 20);
    header.dataSize = U32(b + 24);
    headerLength = 28;
  } else {
    header.style = b[1];
    header.edition = U16(b + 2);
    header.stamp = U32(b + 4);
    header.minX = U32(b + 8);
    header.minY = U32(b + 12);
    header.maxX = U32(b + 16);
    header.maxY = U32(b + 20);
    header.indexSize = U32(b + 24);
    header.dataSize = U32(b + 28);
    headerLength = 32;
  }
  if (header.style > 1) header.style = 0;
  // The three parts must add up to the file length exactly, so a truncated file fails and so does
  // one with extra bytes. headerLength is 64 bits wide, which keeps the sum from wrapping.
  return FileLength(file) == headerLength + header.indexSize + header.dataSize;
}

bool CCrossDataRW::loadRangeIndexData(std::FILE* file) {
  unsigned char b[8];
  if (!ReadAt(file, 32, b, sizeof b)) return false;
  m_rangeCount = U32(b);
  m_rangeTableSize = U32(b + 4);
  const uint64_t tableBytes = static_cast<uint64_t>(m_rangeCount) * 24;
  // Checked before the table is allocated, so a wrong count cannot ask for more memory than the
  // file is long. Ten ranges need 40 + 240 = 280 bytes.
  if (m_rangeCount == 0 || 40 + tableBytes > m_fileLength) return false;
  std::vector<unsigned char> table(tableBytes);
  if (!ReadAt(file, 40, table.data(), tableBytes)) return false;
  m_ranges.resize(m_rangeCount);
  for (uint32_t i = 0; i < m_rangeCount; ++i) {
    const unsigned char* p = table.data() + static_cast<size_t>(i) * 24;
    m_ranges[i] = {U32(p), U32(p + 4), U32(p + 8), U32(p + 12), U32(p + 16), U32(p + 20)};
  }
  return true;
}

int CCrossDataRW::Init(const char* path, uint8_t style) {
  reset();
  m_path = path != nullptr ? path : "";
  m_style = style;
  // Read-only: nothing is ever written to a package.
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    m_missing = true;
    return 0;
  }
  uint64_t headerLength = 0;
  bool ok = loadFileHead(file, m_header, headerLength);
  if (ok) {
    m_fileLength = FileLength(file);
    // The style in the file wins over the argument, which stays only when no header was accepted.
    m_style = m_header.style;
    if (m_header.version >= 2) ok = loadRangeIndexData(file);
  }
  std::fclose(file);
  if (!ok) {
    // Drops whatever was half read. The path stays known, so the index manager's DataUpdate still
    // recognises the file and tries it again.
    reset();
    m_path = path;
    return 0;
  }
  m_valid = true;
  return 1;
}

int CCrossDataRW::CheckHeader() const {
  std::FILE* file = std::fopen(m_path.c_str(), "rb");
  if (file == nullptr) return 0;
  tag_CrossFileHeadv2 now;
  uint64_t headerLength = 0;
  const bool ok = loadFileHead(file, now, headerLength);
  std::fclose(file);
  return ok && m_valid && now == m_header ? 1 : 0;
}

void CCrossDataRW::SetActiveState(uint8_t active) {
  m_active = active;
  if (active == 0) releaseSource();
}

int CCrossDataRW::CheckRect(const tag_CrossSearchKey& key) const {
  if (!m_valid) return 0;
  const int64_t x = key.inRoad.x;
  const int64_t y = key.inRoad.y;
  int64_t minX = m_header.minX, minY = m_header.minY, maxX = m_header.maxX, maxY = m_header.maxY;
  if (m_header.version <= 1) {
    // Old packages accept points just outside their rectangle, within the
    // unsigned coordinate range.
    minX = std::max<int64_t>(0, minX - 50);
    minY = std::max<int64_t>(0, minY - 50);
    maxX = std::min<int64_t>(UINT32_MAX, maxX + 50);
    maxY = std::min<int64_t>(UINT32_MAX, maxY + 50);
  }
  return minX <= x && x <= maxX && minY <= y && y <= maxY ? 1 : 0;
}

uint64_t CCrossDataRW::dataStart() const {
  return (m_header.version <= 1 ? 28u : 32u) + static_cast<uint64_t>(m_header.indexSize);
}

// A block holds s and n, then s bytes with n entering roads (20 bytes each, followed by 4 bytes
// per leaving road it lists), then 8 bytes whose second word is m, then m leaving records of 16
// bytes. The members change only after the whole block has passed, so on a refusal the caller has
// to clear the former lists.
bool CCrossDataRW::loadIndexBlock(const std::vector<unsigned char>& block) {
  const uint64_t length = block.size();
  if (length < 8) return false;
  const unsigned char* b = block.data();
  const uint64_t s = U32(b);
  const uint64_t n = U32(b + 4);
  if (!(s + 8 < length) || n * 20 > s) return false;
  if (s + 16 > length) return false;
  const uint64_t m = U32(b + 12 + s);
  if (16 * m + 8 > length - s - 8) return false;

  std::vector<InRoadIndex> in(n);
  uint64_t at = 8;
  uint64_t refs = 0;
  std::vector<uint32_t> refList;
  for (uint64_t i = 0; i < n; ++i) {
    if (at + 20 > 8 + s) return false;
    const unsigned char* r = b + at;
    InRoadIndex& road = in[i];
    road.x = U32(r);
    road.y = U32(r + 4);
    road.bearing = U16(r + 8);
    road.formWay = r[10];
    road.outCount = r[11];
    road.backOffset = U32(r + 12);
    road.backLength = U32(r + 16);
    at += 20;
    if (at + 4ull * road.outCount > 8 + s) return false;
    refs += road.outCount;
    // All lists together may hold at most m references, which also bounds the memory for the
    // copies. With m = 3, lists of 2 and 1 pass, while 2 and 2 fail.
    if (refs > m) return false;
    road.firstOut = static_cast<uint32_t>(refList.size());
    for (int k = 0; k < road.outCount; ++k, at += 4) {
      const uint32_t index = U32(b + at);
      if (index >= m) return false;
      refList.push_back(index);
    }
  }

  // Each entering road gets its own copies of the leaving roads it lists, made
  // absolute from its own point.
  std::vector<OutRoadIndex> out(refList.size());
  for (const InRoadIndex& road : in) {
    for (uint32_t k = 0; k < road.outCount; ++k) {
      const unsigned char* r = b + 16 + s + 16ull * refList[road.firstOut + k];
      OutRoadIndex& o = out[road.firstOut + k];
      // The stored offset is a signed 16-bit number. It is sign-extended and then added in
      // unsigned arithmetic, where wrapping is defined: 0xFFF6 is -10, so an entering x of 1000
      // gives 990.
      o.x = static_cast<int32_t>(road.x + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(U16(r)))));
      o.y = static_cast<int32_t>(road.y +
                                 static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(U16(r + 2)))));
      o.bearing = U16(r + 4);
      o.formWay = r[6];
      o.carried = r[7];
      o.arrowOffset = U32(r + 8);
      o.arrowLength = U32(r + 12);
    }
  }
  m_inRoads.swap(in);
  m_outRoads.swap(out);
  return true;
}

// The tree keeps the addresses of the rectangles inside m_inRoads, so that vector must not grow or
// move while the tree is in use. Call this only after loadIndexBlock has swapped the new roads in.
void CCrossDataRW::makeTree() {
  m_treeItems.clear();
  m_treeItems.reserve(m_inRoads.size());
  for (InRoadIndex& road : m_inRoads) {
    SearchBox(road.x, road.y, road.rect);
    m_treeItems.push_back(road.rect);
  }
  m_tree.MakeRtree(m_treeItems.data(), static_cast<int>(m_treeItems.size()), 4);
}

void CCrossDataRW::loadActiveIndex() {
  // Set before the work, so a block that cannot be read is not tried again on every look-up. It
  // counts as loaded and holds no roads until releaseSource runs.
  m_loaded = true;
  uint64_t offset = 28;
  uint64_t length = m_header.indexSize;
  if (m_header.version >= 2) {
    const tag_CrossRange& range = m_ranges[static_cast<size_t>(m_loadedRange)];
    offset = 40 + static_cast<uint64_t>(m_rangeTableSize) + range.blockOffset;
    length = range.blockLength;
  }
  if (offset + length > m_fileLength) return;
  std::FILE* file = std::fopen(m_path.c_str(), "rb");
  if (file == nullptr) return;
  std::vector<unsigned char> block(length);
  const bool read = ReadAt(file, offset, block.data(), length);
  std::fclose(file);
  if (read && loadIndexBlock(block)) {
    makeTree();
  } else {
    m_inRoads.clear();
    m_outRoads.clear();
  }
}

// A result of 1 says that a range was chosen, not that its block could be read. Where ranges
// overlap, the loaded one is kept as long as it holds the point; otherwise the first in file order
// is taken. In version 2 files, a point outside every range unloads the former block.
int CCrossDataRW::searchRange(uint32_t x, uint32_t y) {
  if (!m_valid) return 0;
  if (m_header.version <= 1) {
    if (!m_loaded) loadActiveIndex();
    return 1;
  }
  auto holds = [&](const tag_CrossRange& r) { return r.minX <= x && x <= r.maxX && r.minY <= y && y <= r.maxY; };
  if (m_loaded && m_loadedRange >= 0 && holds(m_ranges[static_cast<size_t>(m_loadedRange)])) return 1;
  releaseSource();
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    if (holds(m_ranges[i])) {
      m_loadedRange = static_cast<int>(i);
      loadActiveIndex();
      return 1;
    }
  }
  return 0;
}

// A road must have the key's formWay, a heading within 10 degrees and a distance below 20. Each
// match narrows the bound to its own difference: with 8, 3 and 5 degrees in turn, 8 is taken, 3
// replaces it and 5 is refused. An equal difference still passes, so the road weighed later wins a
// tie.
const InRoadIndex* CCrossDataRW::searchInRoad(const tag_RoadKey& key) const {
  double bound = kStartBound;
  double closest = 100.0;
  const InRoadIndex* result = nullptr;
  // True once a match lies on the key's point.
  auto consider = [&](const InRoadIndex& road) {
    if (road.formWay != key.formWay) return false;
    const double d = DirectionDifference(road.bearing, key.angle);
    if (!(d <= bound)) return false;
    const double distance = RAZ_BaseLib::ToolKit::GetMapDistance(road.x, road.y, key.x, key.y);
    if (!(distance < kInRoadLimit)) return false;
    result = &road;
    bound = d;
    if (distance < closest) closest = distance;
    // closest is kept across the blocks below: after one match on the key's point, the next road
    // accepted ends its block whatever its own distance.
    return closest < kExact;
  };
  if (m_inRoads.size() <= 3) {
    for (const InRoadIndex& road : m_inRoads) {
      if (consider(road)) break;
    }
    return result;
  }
  int32_t box[4];
  SearchBox(key.x, key.y, box);
  CrossRTree::PList* found = nullptr;
  const int count = m_tree.SearchRect(box, found);
  // The tree gives its items in tree order (it is loaded in spatial order).
  // They are weighed as a tree loaded in record order hands them out: in
  // record order (the items point into m_inRoads), in result blocks of
  // PList::kCapacity, the newest block first; a match on the key's point
  // ends its block, and the search goes on with the next older one.
  std::vector<const InRoadIndex*> candidates;
  candidates.reserve(static_cast<size_t>(count));
  for (const CrossRTree::PList* block = found; block != nullptr; block = block->next) {
    for (int i = 0; i < block->count; ++i) candidates.push_back(reinterpret_cast<const InRoadIndex*>(block->items[i]));
  }
  CrossRTree::FreeList(found);
  std::sort(candidates.begin(), candidates.end(), std::less<const InRoadIndex*>());
  constexpr size_t kBlock = CrossRTree::PList::kCapacity;
  for (size_t end = candidates.size(); end > 0;) {
    // With a capacity of 512, 1100 candidates are weighed as 1024 to 1099, then 512 to 1023, then
    // 0 to 511.
    const size_t begin = (end - 1) / kBlock * kBlock;
    for (size_t i = begin; i < end; ++i) {
      if (consider(*candidates[i])) break;
    }
    end = begin;
  }
  return result;
}

const OutRoadIndex* CCrossDataRW::searchOutRoad(const InRoadIndex& in, const tag_RoadKey& key) const {
  double bound = kStartBound;
  const OutRoadIndex* result = nullptr;
  for (uint32_t k = 0; k < in.outCount; ++k) {
    const OutRoadIndex& road = m_outRoads[in.firstOut + k];
    if (road.formWay != key.formWay) continue;
    const double d = DirectionDifference(road.bearing, key.angle);
    if (!(d <= bound)) continue;
    // A nearly equal heading makes up for a farther point: 0.5 degrees at distance 60 passes, 3
    // degrees at 60 does not.
    const double limit = d < 1.0 ? 100.0 : 20.0;
    const double distance = RAZ_BaseLib::ToolKit::GetMapDistance(static_cast<uint32_t>(road.x),
                                                                 static_cast<uint32_t>(road.y), key.x, key.y);
    if (!(distance < limit)) continue;
    result = &road;
    bound = d;
    if (distance < kExact) return result;
  }
  return result;
}

// Answers from the index alone, without reading a picture, so it can give 2 where GetCross gives
// less because a picture cannot be read.
int CCrossDataRW::HaveCross(const tag_CrossSearchKey& key) {
  if (searchRange(key.inRoad.x, key.inRoad.y) == 0) return 0;
  const InRoadIndex* in = searchInRoad(key.inRoad);
  if (in == nullptr) return 0;
  return searchOutRoad(*in, key.outRoad) != nullptr ? 2 : 1;
}

bool CCrossDataRW::getPic(uint32_t offset, uint32_t length, std::vector<unsigned char>& out) const {
  out.clear();
  if (length == 0 || length > INT32_MAX || static_cast<uint64_t>(offset) + length > m_header.dataSize) return false;
  const uint64_t at = dataStart() + offset;
  if (at + length > m_fileLength) return false;
  std::FILE* file = std::fopen(m_path.c_str(), "rb");
  if (file == nullptr) return false;
  out.resize(length);
  const bool ok = ReadAt(file, at, out.data(), length);
  std::fclose(file);
  if (!ok) out.clear();
  return ok;
}

int CCrossDataRW::GetCross(const tag_CrossSearchKey& key, tag_PNGPicture* picture) {
  if (picture == nullptr) return 0;
  *picture = tag_PNGPicture{};
  if (searchRange(key.inRoad.x, key.inRoad.y) == 0) return 0;
  const InRoadIndex* in = searchInRoad(key.inRoad);
  if (in == nullptr) return 0;
  m_arrow.clear();
  // searchRange has to run before this, since loading another range empties both buffers. Without
  // a background the answer is 0 even though the road was found; without an arrow the background
  // stands alone and the answer is 1.
  if (!getPic(in->backOffset, in->backLength, m_back)) return 0;
  picture->backLength = static_cast<int32_t>(m_back.size());
  picture->backData = m_back.data();
  const OutRoadIndex* out = searchOutRoad(*in, key.outRoad);
  if (out == nullptr || !getPic(out->arrowOffset, out->arrowLength, m_arrow)) return 1;
  picture->arrowLength = static_cast<int32_t>(m_arrow.size());
  picture->arrowData = m_arrow.data();
  return 2;
}
