#include "mapengine/render/label/map_labels_manager.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/render/label/label_road.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"

// What the placement needs of a POI candidate placed by its footprint, read
// from it once in list order: its footprint and hash code, in half a line.
struct alignas(32) LabelLayoutRecord {
  MapLabelsManager::PoiFootprint poi;
  uint32_t hash;
};
static_assert(sizeof(LabelLayoutRecord) == 32, "two layout records a cache line");

// How a candidate is placed, by its position in the list.
enum LabelLayoutMode : uint8_t {
  kLayoutSkipped = 0,  // an indoor POI while they are left out
  kLayoutFootprint = 1,  // a POI without a road, measured: placed by its record
  kLayoutUnmeasured = 2,  // a POI without a road whose label stood already
  kLayoutItem = 3,  // placed from its item (by its road, or kept)
};

struct LabelLayoutScratch {
  std::vector<BaseLabelItem*> list, sorted;
  // The candidates' ranks: a priority key in the high half, the position in
  // the list in the low half; and, while they differ between candidates,
  // the opacity and kept keys by position (see SortLabelRanks).
  std::vector<uint64_t> ranks, spare, upper;
  std::vector<uint32_t> counts;
  std::vector<LabelLayoutRecord> records;
  std::vector<uint8_t> mode;  // LabelLayoutMode by list position
  std::vector<uint32_t> roads;  // the ranks of the candidates placed from their items
};

namespace {

// The hash code the layouts know a placed item by: its whole name's.
inline uint32_t PlaceKey(const BaseLabelItem& item) {
  return item.wholeHash != 0 ? item.wholeHash : item.desc.hashCode;
}

// An indoor POI whose name is kept within its room.
bool IsRoomLabel(const BaseLabelItem& item) {
  if (item.road != nullptr || item.alwaysShown != 0 || item.GetLabelShapeType() != 0) return false;
  const auto& point = static_cast<const PointLabelItem&>(item);
  return point.room20 != nullptr && point.room20->size() >= 6;
}

// Where the window row `y` crosses the outline `poly` (x, y pairs) nearest
// to `x` on either side: the room's walls left and right of the point on
// that row; false when the row misses the outline on one side.
bool RowInside(const std::vector<float>& poly, float x, float y, float* left, float* right) {
  const size_t n = poly.size() / 2;
  float l = -1e30f, r = 1e30f;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
    if ((yi <= y) == (yj <= y)) continue;
    const float cx = xi + (y - yi) * (xj - xi) / (yj - yi);
    if (cx <= x) {
      l = std::max(l, cx);
    } else {
      r = std::min(r, cx);
    }
  }
  *left = l;
  *right = r;
  return l > -1e29f && r < 1e29f;
}

bool Overlaps(const tagGFLOAT64RECT& a, const tagGFLOAT64RECT& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

uint32_t NextAnchor(uint32_t a) {
  switch (a) {
    case kLabelAnchorTop: return kLabelAnchorBottom;
    case kLabelAnchorBottom: return kLabelAnchorRight;
    case kLabelAnchorRight: return kLabelAnchorLeft;
    default: return kLabelAnchorTop;
  }
}

// The window row where the ground shows: in the sky mode the sky picture
// covers the rows down to a band under the horizon row (the sky pass draws
// it down to 20/256 of the horizon's height below it).
double GroundTopRow(const MapState& camera) {
  if (camera.sky == 0 || !std::isfinite(camera.horizonWinY) || camera.horizonWinY <= 0) return -1e30;
  return static_cast<double>(camera.horizonWinY) * (1.0 + 20.0 / 256.0);
}

bool ShowSubWayPointLineLabel(TgRenderContext* context, const BaseLabelItem& item) {
  if (item.kind != kLabelSubwayLine && item.kind != kLabelSubwayStation) return false;
  const int display = context->mapMode[2];
  if (display == 1 || display == 2 || display == 4) return false;
  if (context->mapMode[0] == 2) return context->GetMapState().zoom >= 13;
  if (context->mapMode[0] == 0) return context->subwaySelection != 0 && context->isInSelectedSubwayIds(&item.subwayIds);
  return false;
}

// Asks the memory for what a layout reads of every candidate: the base
// fields (with a POI's position and icon) and the measured text.
void PrefetchLabelCandidate(const BaseLabelItem* item) {
  const char* p = reinterpret_cast<const char*>(item);
  PrefetchLabelBytes(p, static_cast<size_t>(reinterpret_cast<const char*>(&item->desc.glUnit) - p));
}

// A key that orders floats downwards: a larger value gives a smaller key.
// Both zeros give one key, as they compare equal.
uint32_t DescendingFloatKey(float v) {
  uint32_t bits = 0;
  if (v != 0.0f) std::memcpy(&bits, &v, sizeof(bits));
  const uint32_t upwards = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return ~upwards;
}

// A candidate's position in the list, from its rank.
inline uint32_t RankedAt(uint64_t rank) { return static_cast<uint32_t>(rank); }

// Sorts the ranks by opacity, then kept, then priority, keeping the list
// order among equal ones: `ranks` holds (priority key << 32 | position) and
// `upper`, unless it is null (every candidate has the opacity and kept keys
// of the first), (opacity key << 32 | kept key) by position. Past a few
// hundred ranks, by a radix sort on 11-bit digits, the least significant
// first, that leaves out the digits all candidates share (mostly those of
// the opacities and the kept marks), so a layout's sort grows with its
// candidates and not faster; the ranks move as 8 bytes each.
void SortLabelRanks(std::vector<uint64_t>& ranks, const std::vector<uint64_t>* upper, std::vector<uint64_t>& other,
                    std::vector<uint32_t>& counts) {
  const size_t n = ranks.size();
  if (n < 2) return;
  if (n < 256) {
    // The positions differ, so the ranks are all different: any sort gives
    // the stable order.
    if (upper == nullptr) {
      std::sort(ranks.begin(), ranks.end());
    } else {
      std::sort(ranks.begin(), ranks.end(), [upper](uint64_t a, uint64_t b) {
        const uint64_t ua = (*upper)[RankedAt(a)], ub = (*upper)[RankedAt(b)];
        return ua != ub ? ua < ub : a < b;
      });
    }
    return;
  }
  // The digits from the least significant: the priority key's (of the
  // rank's high half), then the kept key's and the opacity key's.
  uint64_t any[2] = {0, 0}, all[2] = {~0ull, ~0ull};
  for (size_t i = 0; i < n; ++i) {
    any[0] |= ranks[i];
    all[0] &= ranks[i];
    if (upper != nullptr) {
      any[1] |= (*upper)[i];
      all[1] &= (*upper)[i];
    }
  }
  if (upper == nullptr) any[1] = all[1] = 0;
  struct Digit {
    int word, shift;
  };
  constexpr uint32_t kBuckets = 2048;
  Digit digits[9];
  int used = 0;
  for (int shift = 32; shift < 64; shift += 11)
    if (((any[0] ^ all[0]) >> shift) & (kBuckets - 1)) digits[used++] = {0, shift};
  for (int shift = 0; shift < 64; shift += 11)
    if (((any[1] ^ all[1]) >> shift) & (kBuckets - 1)) digits[used++] = {1, shift};
  if (used == 0) return;  // all keys equal: the list order stands
  const auto digit = [upper](uint64_t rank, const Digit& d) {
    const uint64_t word = d.word == 0 ? rank : (*upper)[RankedAt(rank)];
    return static_cast<uint32_t>(word >> d.shift) & (kBuckets - 1);
  };
  counts.assign(static_cast<size_t>(used) * kBuckets, 0);
  for (size_t i = 0; i < n; ++i)
    for (int d = 0; d < used; ++d) ++counts[static_cast<size_t>(d) * kBuckets + digit(ranks[i], digits[d])];
  other.resize(n);
  for (int d = 0; d < used; ++d) {
    uint32_t* count = &counts[static_cast<size_t>(d) * kBuckets];
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t c = count[b];
      count[b] = sum;
      sum += c;
    }
    const Digit g = digits[d];
    for (const uint64_t rank : ranks) other[count[digit(rank, g)]++] = rank;
    ranks.swap(other);
  }
}

}  // namespace

// ---- filter ----

void RQPoiFilterManager::AddPoiFilter(const vx_poi_filter_rect_struct& record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& list = record.list == 0 ? m_a : m_b;
  vx_poi_filter_rect_struct copy = record;
  copy.key[sizeof(copy.key) - 1] = 0;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const vx_poi_filter_rect_struct& r) { return std::strcmp(r.key, copy.key) == 0; }),
             list.end());
  list.push_back(copy);
}

void RQPoiFilterManager::RemovePoiFilter(const char* key, int list) {
  if (key == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto& l = list == 0 ? m_a : m_b;
  l.erase(std::remove_if(l.begin(), l.end(),
                         [&](const vx_poi_filter_rect_struct& r) { return std::strncmp(r.key, key, sizeof(r.key)) == 0; }),
          l.end());
}

void RQPoiFilterManager::ClearPoiFilter(int list, const void* owner) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (list == 0) {
    m_a.clear();
  } else if (owner != nullptr) {
    m_b.erase(std::remove_if(m_b.begin(), m_b.end(), [&](const vx_poi_filter_rect_struct& r) { return r.owner == owner; }),
              m_b.end());
  } else {
    m_b.clear();
  }
}

tagGFLOAT64RECT GetPointLabelEstimateRect(const PointLabelItem& item, const MapState& camera, float margin) {
  float px = 0, py = 0;
  item.WindowPosition(camera, &px, &py);
  const float w = item.rectWidth + margin, h = item.rectHeight + margin, i = static_cast<float>(item.iconWidth);
  switch (item.desc.anchor) {
    case kLabelAnchorTop: return LabelRect(px - w / 2, py - h + i / 2, w, h);
    case kLabelAnchorRight: return LabelRect(px - i / 2, py - h / 2, w, h);
    case kLabelAnchorBottom: return LabelRect(px - w / 2, py - i / 2, w, h);
    case kLabelAnchorLeft: return LabelRect(px - w + i / 2, py - h / 2, w, h);
    default: return LabelRect(px - w / 2, py - h / 2, w, h);
  }
}

namespace {

// Whether the whole of a placed item lies at or below the ground's top row.
bool LabelOnGround(const BaseLabelItem& item, const MapState& camera, double groundTop) {
  if (item.GetLabelShapeType() == 1) {
    const auto& line = static_cast<const LineLabelItem&>(item);
    std::vector<float> xy;
    if (!line.SlotWindowPositions(camera, &xy)) return false;
    const float half = line.desc.fontSize / 2.0f;
    for (int i = 0; i < line.count; ++i)
      if (!(xy[2 * static_cast<size_t>(i) + 1] - half >= groundTop)) return false;
    return true;
  }
  const auto& point = static_cast<const PointLabelItem&>(item);
  if (point.rectWidth <= 0 || point.rectHeight <= 0) {
    float wx = 0, wy = 0;
    return point.WindowPosition(camera, &wx, &wy) && wy >= groundTop;
  }
  return GetPointLabelEstimateRect(point, camera, 0).y >= groundTop;
}

}  // namespace

int RQPoiFilterManager::IsLabelItemInScreen(TgRenderContext* context, BaseLabelItem* item) const {
  if (item->GetLabelShapeType() == 1) return 1;
  const auto* point = static_cast<const PointLabelItem*>(item);
  return Overlaps(GetPointLabelEstimateRect(*point, context->GetMapState(), 2), m_screen) ? 1 : 0;
}

int RQPoiFilterManager::IsFilterLabel(TgRenderContext* context, BaseLabelItem* item) {
  if (item == nullptr || item->GetLabelShapeType() == 1) return 0;
  auto* point = static_cast<PointLabelItem*>(item);
  if (point->rectWidth <= 0 || point->rectHeight <= 0) return 0;
  const MapState& camera = context->GetMapState();
  const tagGFLOAT64RECT mine = GetPointLabelEstimateRect(*point, camera, 14);
  auto hit = [&](const std::vector<vx_poi_filter_rect_struct>& list) {
    for (size_t i = list.size(); i-- > 0;) {
      const vx_poi_filter_rect_struct& r = list[i];
      float gx = 0, gy = 0, wx = 0, wy = 0;
      camera.P20toGLcoordinate(r.x20, r.y20, &gx, &gy);
      if (!camera.GetWinWithGL(gx, gy, &wx, &wy)) continue;
      const double x = r.align == 2 ? wx - r.width / 2 : r.align == 1 ? wx - r.width : wx;
      if (Overlaps(mine, LabelRect(x, wy - r.height / 2, r.width, r.height))) return true;
    }
    return false;
  };
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool hidden = hit(m_a) || (item->kind != kLabelIconCentre && !point->iconOnly && !point->boxed && hit(m_b));
  if (hidden) item->filteredZoom = static_cast<uint8_t>(std::clamp(static_cast<int>(camera.zoom), 0, 255));
  return hidden ? 1 : 0;
}

// ---- placed index ----

void PlacedLabelIndex::Put(uint32_t key, BaseLabelItem* item) {
  if (2 * (m_size + 1) > m_items.size()) Grow();
  for (size_t i = Home(key);; i = (i + 1) & m_mask) {
    if (m_items[i] == nullptr) {
      m_keys[i] = key;
      m_items[i] = item;
      ++m_size;
      return;
    }
    if (m_keys[i] == key) {
      m_items[i] = item;
      return;
    }
  }
}

void PlacedLabelIndex::Clear() {
  if (m_size == 0) return;
  std::fill(m_items.begin(), m_items.end(), nullptr);
  m_size = 0;
}

void PlacedLabelIndex::Grow() {
  std::vector<uint32_t> keys;
  std::vector<BaseLabelItem*> items;
  keys.swap(m_keys);
  items.swap(m_items);
  const size_t slots = std::max<size_t>(64, 2 * items.size());
  m_keys.assign(slots, 0);
  m_items.assign(slots, nullptr);
  m_mask = slots - 1;
  m_shift = 32 - std::countr_zero(slots);
  m_size = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] != nullptr) Put(keys[i], items[i]);
}

// ---- labels manager ----

MapLabelsManager::MapLabelsManager(TgRenderContext* context)
    : m_context(context), m_scratch(std::make_unique<LabelLayoutScratch>()) {
  m_used.reserve(128);
  m_placed.reserve(32);
}

MapLabelsManager::~MapLabelsManager() {
  if (m_context != nullptr && m_context->labelMaker != nullptr) m_context->labelMaker->TextureCache().SetUseQuery(nullptr);
}

float MapLabelsManager::ResetLablesRects(const tagGFLOAT64RECT& viewport, float margin) {
  m_used.clear();
  m_names.clear();
  m_groundTop = GroundTopRow(m_context->GetMapState());
  m_view = viewport;
  m_filter.SetScreenRect(viewport);
  m_screen = GrownLabelRect(viewport, margin, margin);
  m_screenArea = m_screen.width * m_screen.height;
  m_cellsX = std::clamp(static_cast<int>(std::ceil(std::max(0.0f, m_screen.width) / kCell)), 1, 512);
  m_cellsY = std::clamp(static_cast<int>(std::ceil(std::max(0.0f, m_screen.height) / kCell)), 1, 512);
  m_cells.resize(static_cast<size_t>(m_cellsX) * m_cellsY);
  for (auto& cell : m_cells) cell.clear();
  // The host's controls over the map take their boxes first: no label is
  // placed under them.
  for (const std::vector<float>* boxes : {&m_context->labelFreeRects, &m_context->labelFreeMarks})
    for (size_t i = 0; i + 3 < boxes->size(); i += 4)
      AddLabelSpace(LabelRect((*boxes)[i], (*boxes)[i + 1], (*boxes)[i + 2], (*boxes)[i + 3]));
  return m_screenArea;
}

void MapLabelsManager::CellRange(const tagGFLOAT64RECT& r, int* x0, int* y0, int* x1, int* y1) const {
  auto cell = [](double v, int n) { return static_cast<int>(std::clamp(std::floor(v / kCell), 0.0, n - 1.0)); };
  *x0 = cell(r.x - m_screen.x, m_cellsX);
  *x1 = cell(r.x + r.width - m_screen.x, m_cellsX);
  *y0 = cell(r.y - m_screen.y, m_cellsY);
  *y1 = cell(r.y + r.height - m_screen.y, m_cellsY);
}

void MapLabelsManager::AddLabelSpace(const tagGFLOAT64RECT& rect) {
  const uint32_t at = static_cast<uint32_t>(m_used.size());
  m_used.push_back(rect);
  if (m_cells.empty() || !(rect.width >= 0) || !(rect.height >= 0)) return;
  int x0, y0, x1, y1;
  CellRange(rect, &x0, &y0, &x1, &y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) m_cells[static_cast<size_t>(y) * m_cellsX + x].push_back(at);
}

int MapLabelsManager::IsLabelRectUsed(const tagGFLOAT64RECT& rect, float marginX, float marginY) const {
  const tagGFLOAT64RECT r = GrownLabelRect(rect, marginX, marginY);
  if (!Overlaps(r, m_screen) || !(rect.y >= m_groundTop)) return 2;
  if (m_cells.empty()) {
    for (const tagGFLOAT64RECT& u : m_used)
      if (Overlaps(r, u)) return 1;
    return 0;
  }
  int x0, y0, x1, y1;
  CellRange(r, &x0, &y0, &x1, &y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      for (uint32_t i : m_cells[static_cast<size_t>(y) * m_cellsX + x])
        if (Overlaps(r, m_used[i])) return 1;
  return 0;
}

bool MapLabelsManager::InsideView(const tagGFLOAT64RECT& r) const {
  return r.x >= m_view.x && r.y >= m_view.y && r.x + r.width <= m_view.x + m_view.width &&
         r.y + r.height <= m_view.y + m_view.height && r.y >= m_groundTop;
}

bool MapLabelsManager::CrossesViewEdge(const tagGFLOAT64RECT& r) const {
  const bool inside = r.x >= m_view.x && r.y >= m_view.y && r.x + r.width <= m_view.x + m_view.width &&
                      r.y + r.height <= m_view.y + m_view.height;
  return !inside && Overlaps(r, m_view);
}

bool MapLabelsManager::CutByViewEdge(const PointLabelItem& item) const {
  if (item.desc.NameLength() == 0 || item.iconOnly != 0 || item.rectWidth <= 0 || item.rectHeight <= 0) return false;
  // The place taken at layout, less the spacing kept around it.
  const tagGFLOAT64RECT r = GrownLabelRect(GetPointLabelEstimateRect(item, m_context->GetMapState(), 0),
                                           -m_context->GetLabelSpanH(), -m_context->GetLabelSpanV());
  return r.width > 0 && r.height > 0 && CrossesViewEdge(r);
}

bool MapLabelsManager::CutByViewEdge(const LineLabelItem& item) const {
  std::vector<float> xy;
  if (item.count == 0 || !item.SlotWindowPositions(m_context->GetMapState(), &xy)) return false;
  // Some glyph in the view and some not wholly in it: the name is cut.
  const float half = item.desc.fontSize / 2.0f;
  bool in = false, out = false;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const tagGFLOAT64RECT r = LabelRect(xy[i] - half, xy[i + 1] - half, 2 * half, 2 * half);
    in |= Overlaps(r, m_view);
    out |= CrossesViewEdge(r) || !Overlaps(r, m_view);
  }
  return in && out;
}

bool MapLabelsManager::InControlBox(const tagGFLOAT64RECT& r) const {
  for (const std::vector<float>* boxes : {&m_context->labelFreeRects, &m_context->labelFreeMarks})
    for (size_t i = 0; i + 3 < boxes->size(); i += 4)
      if (Overlaps(r, LabelRect((*boxes)[i], (*boxes)[i + 1], (*boxes)[i + 2], (*boxes)[i + 3]))) return true;
  return false;
}

bool MapLabelsManager::UnderControls(const PointLabelItem& item) const {
  if ((m_context->labelFreeRects.empty() && m_context->labelFreeMarks.empty()) || item.rectWidth <= 0 ||
      item.rectHeight <= 0)
    return false;
  // The place taken at layout, less the spacing kept around it.
  const tagGFLOAT64RECT r = GrownLabelRect(GetPointLabelEstimateRect(item, m_context->GetMapState(), 0),
                                           -m_context->GetLabelSpanH(), -m_context->GetLabelSpanV());
  return r.width > 0 && r.height > 0 && InControlBox(r);
}

bool MapLabelsManager::UnderControls(const LineLabelItem& item) const {
  if (m_context->labelFreeRects.empty() && m_context->labelFreeMarks.empty()) return false;
  std::vector<float> xy;
  if (item.count == 0 || !item.SlotWindowPositions(m_context->GetMapState(), &xy)) return false;
  const float half = item.desc.fontSize / 2.0f;
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    if (InControlBox(LabelRect(xy[i] - half, xy[i + 1] - half, 2 * half, 2 * half))) return true;
  return false;
}

void MapLabelsManager::SetLabelSpaceUsed(const tagGFLOAT64RECT& rect, float marginX, float marginY) {
  AddLabelSpace(GrownLabelRect(rect, marginX, marginY));
}

void MapLabelsManager::AddPointLabelItem(BaseLabelItem* item, const tagGFLOAT64RECT& rect) {
  if (item == nullptr) return;
  item->kept = 0;
  m_placed.emplace_back(item);
  m_index.Put(PlaceKey(*item), item);
  if (item->GetLabelShapeType() != 0 || rect.width <= 0 || rect.height <= 0 || item->alwaysShown) return;
  AddLabelSpace(rect);
  auto* point = static_cast<PointLabelItem*>(item);
  const MapState& camera = m_context->GetMapState();
  float gx = 0, gy = 0;
  int64_t x = 0, y = 0;
  if (camera.GetMapPlaneWithWin(static_cast<float>(rect.x), static_cast<float>(rect.y), &gx, &gy)) {
    camera.GLtoP20Pixel(gx, gy, &x, &y);
    point->rectX20 = static_cast<double>(x);
    point->rectY20 = static_cast<double>(y);
  }
  point->rectWidth = rect.width;
  point->rectHeight = rect.height;
}

uint32_t MapLabelsManager::NameTextHash(const LabelDesc& desc) { return Vexabase_StringHashWchar(desc.Name()); }

bool MapLabelsManager::RoadNameSpot(const LineLabelItem& item, float* cx, float* cy, float* length) const {
  std::vector<float> xy;
  if (item.count == 0 || !item.SlotWindowPositions(m_context->GetMapState(), &xy)) return false;
  const size_t last = 2 * static_cast<size_t>(item.count - 1);
  *cx = (xy[0] + xy[last]) / 2;
  *cy = (xy[1] + xy[last + 1]) / 2;
  *length = std::hypot(xy[last] - xy[0], xy[last + 1] - xy[1]) + item.desc.fontSize;
  return true;
}

bool MapLabelsManager::SameNameNear(uint32_t nameHash, float cx, float cy, float length) const {
  for (const PlacedName& n : m_names) {
    if (n.hash != nameHash) continue;
    const float apart = std::hypot(n.x - cx, n.y - cy) - (n.length + length) / 2;
    if (apart < std::max(n.length, length)) return true;
  }
  return false;
}

void MapLabelsManager::AddLineLabelItem(BaseLabelItem* item) {
  if (item == nullptr) return;
  float cx = 0, cy = 0, length = 0;
  if (item->GetLabelShapeType() == 1 && RoadNameSpot(static_cast<const LineLabelItem&>(*item), &cx, &cy, &length))
    m_names.push_back({NameTextHash(item->desc), cx, cy, length});
  item->kept = 0;
  m_placed.emplace_back(item);
  m_index.Put(item->desc.hashCode, item);
}

BaseLabelItem* MapLabelsManager::GetLableItem(const BaseLabelItem& item) const {
  return m_index.Find(item.desc.hashCode);
}

void MapLabelsManager::Reindex() {
  m_index.Clear();
  for (const auto& p : m_placed) m_index.Put(PlaceKey(*p), p.get());
}

void MapLabelsManager::DropPlacedIf(bool (*drop)(const BaseLabelItem&)) {
  m_placed.erase(std::remove_if(m_placed.begin(), m_placed.end(),
                                [&](const std::unique_ptr<BaseLabelItem>& p) { return drop(*p); }),
                 m_placed.end());
  Reindex();
}

void MapLabelsManager::ClearLabelItems() {
  m_placed.clear();
  m_index.Clear();
}

void MapLabelsManager::ClearLineLabels() {
  DropPlacedIf([](const BaseLabelItem& i) { return i.GetLabelShapeType() == 1; });
}

void MapLabelsManager::ClearSubwayPointLineLabels() {
  DropPlacedIf([](const BaseLabelItem& i) { return i.kind == kLabelSubwayLine || i.kind == kLabelSubwayStation; });
}

MapLabelsManager::PoiFootprint MapLabelsManager::FootprintOf(const PointLabelItem& item) const {
  PoiFootprint poi;
  poi.alwaysShown = item.alwaysShown;
  if (poi.alwaysShown) return poi;
  const float s = m_context->screenScale;
  float e = item.desc.displayWidth, f = item.desc.displayHeight;
  if (item.kind == kLabelSubwayStation) {
    e += 10 * s;
    f += 5 * s;
  } else if (item.kind == kLabelIconCentre) {
    e += 20;
    f += 20;
  }
  poi.textWidth = e;
  poi.textHeight = f;
  poi.iconWidth = static_cast<float>(item.iconWidth);
  poi.iconHeight = static_cast<float>(item.iconHeight);
  poi.bigIcon = item.iconId > 2000 ? 1 : 0;
  poi.iconOnly = item.iconOnly != 0 ? 1 : 0;
  poi.boxed = item.boxed != 0 ? 1 : 0;
  poi.anchor = item.desc.anchor < 256 ? static_cast<uint8_t>(item.desc.anchor) : PoiFootprint::kOtherAnchor;
  poi.visible = item.WindowPosition(m_context->GetMapState(), &poi.px, &poi.py) ? 1 : 0;
  return poi;
}

int MapLabelsManager::CaculatePoiLabelRect(PointLabelItem* item, tagGFLOAT64RECT* out) {
  PoiFootprint poi = FootprintOf(*item);
  const int ok = PlaceFootprint(poi, out);
  if (ok && poi.turned) item->desc.anchor = poi.anchor;
  return ok;
}

int MapLabelsManager::PlaceFootprint(PoiFootprint& poi, tagGFLOAT64RECT* out) const {
  if (poi.alwaysShown) {
    *out = tagGFLOAT64RECT();
    return 1;
  }
  if (!poi.visible) return 0;
  const float e = poi.textWidth, f = poi.textHeight, g = poi.iconWidth, c = poi.iconHeight;
  const float px = poi.px, py = poi.py;
  const float m = std::max(c, f);
  const float spanH = m_context->GetLabelSpanH(), spanV = m_context->GetLabelSpanV();
  auto candidate = [&](uint32_t anchor) {
    if (poi.bigIcon) {
      const float half = std::max(g / 2, e / 2);
      return LabelRect(px - half, py - c, 2 * half, c + f);
    }
    if (poi.iconOnly) return LabelRect(px - g / 2, py - c / 2, g, c);
    if (anchor == kLabelAnchorCenter || poi.boxed) return LabelRect(px - e / 2, py - f / 2, e, f);
    switch (anchor) {
      case kLabelAnchorTop: return LabelRect(px - e / 2, py - c / 2 - f, e, c + f);
      case kLabelAnchorBottom: return LabelRect(px - e / 2, py - c / 2, e, c + f);
      case kLabelAnchorRight: return LabelRect(px - g / 2, py - m / 2, e + g, m);
      default: return LabelRect(px - g / 2 - e, py - m / 2, e + g, m);
    }
  };
  const uint32_t first = poi.anchor;
  const bool cycles = first != kLabelAnchorCenter && !poi.iconOnly && !poi.boxed && !poi.bigIcon &&
                      (first == kLabelAnchorTop || first == kLabelAnchorBottom || first == kLabelAnchorRight ||
                       first == kLabelAnchorLeft);
  uint32_t anchor = first;
  for (int tries = 0; tries < 4; ++tries) {
    // A name that would run off the view's edge is not read: another side
    // is tried, or the label waits until its place is in view. Labels wholly
    // in the margin around the view are laid out, ready for a pan.
    const tagGFLOAT64RECT r = candidate(anchor);
    if (!CrossesViewEdge(r) && IsLabelRectUsed(r, spanH, spanV) == 0) {
      poi.anchor = static_cast<uint8_t>(anchor);
      poi.turned = anchor != first ? 1 : 0;
      *out = GrownLabelRect(r, spanH, spanV);
      return 1;
    }
    if (!cycles) break;
    anchor = NextAnchor(anchor);
    if (anchor == first) break;
  }
  return 0;
}

int MapLabelsManager::PlaceRoomLabel(PointLabelItem* item, tagGFLOAT64RECT* out) {
  const MapState& camera = m_context->GetMapState();
  CharacterInfoCache* widths = m_context->labelMaker != nullptr ? &m_context->labelMaker->Widths() : nullptr;
  item->desc.CalName(widths, true);
  float px = 0, py = 0;
  if (!item->WindowPosition(camera, &px, &py)) return 0;
  // The room as the camera shows it.
  const std::vector<int32_t>& room = *item->room20;
  std::vector<float> poly(room.size());
  for (size_t i = 0; i + 1 < room.size(); i += 2) {
    float gx = 0, gy = 0;
    camera.P20toGLcoordinate(room[i], room[i + 1], &gx, &gy);
    if (!camera.GetWinWithGL(gx, gy, &poly[i], &poly[i + 1])) return 0;
  }
  const float s = m_context->screenScale;
  const float spanH = m_context->GetLabelSpanH(), spanV = m_context->GetLabelSpanV();
  const bool text = item->iconOnly == 0 && item->desc.NameLength() > 0 && item->desc.displayWidth > 0;
  const float margin = s / 2;  // kept clear of the room's walls
  // Under the icon, over it; in a room too low for either (a corridor),
  // beside it; last, where the room as the camera shows it holds none of
  // these (tilted and turned, a room stands low and slanted on screen), the
  // name alone, centred on the point: the room is still named.
  const uint32_t anchors[5] = {kLabelAnchorBottom, kLabelAnchorTop, kLabelAnchorRight, kLabelAnchorLeft,
                               kLabelAnchorCenter};
  for (uint32_t anchor : anchors) {
    const bool alone = anchor == kLabelAnchorCenter;
    if (alone && !text) break;
    const bool stacked = anchor == kLabelAnchorBottom || anchor == kLabelAnchorTop || alone;
    // The icon, a square of its width about the point; none for the name
    // alone. The name stands the icon's gap from the point (see DrawText).
    const float g = alone ? 0.0f : static_cast<float>(item->iconWidth);
    const float gap = alone ? 0.0f : item->TextGap(camera.zoom, s);
    // The rows the label covers with a text of height f.
    auto rows = [&](float f, float* top, float* bottom) {
      *top = py - g / 2;
      *bottom = py + g / 2;
      if (!text) return;
      if (anchor == kLabelAnchorBottom) *bottom = std::max(*bottom, py + gap / 2 + f);
      if (anchor == kLabelAnchorTop) *top = std::min(*top, py - gap / 2 - f);
      if (!stacked || alone) *top = std::min(*top, py - f / 2), *bottom = std::max(*bottom, py + f / 2);
    };
    // The room's walls about the point at every row the label covers: the
    // room left (roomL) and right (roomR) of the point.
    auto walls = [&](float top, float bottom, float* roomL, float* roomR) {
      *roomL = 1e30f;
      *roomR = 1e30f;
      for (float row : {top, py, bottom, (top + py) / 2, (py + bottom) / 2}) {
        float l = 0, r = 0;
        if (!RowInside(poly, px, row, &l, &r)) return false;
        *roomL = std::min(*roomL, px - l - margin);
        *roomR = std::min(*roomR, r - px - margin);
      }
      return *roomL >= g / 2 && *roomR >= g / 2 && *roomL > 0 && *roomR > 0;
    };
    // The widest text the room leaves beside or about the icon.
    auto room_for_text = [&](float roomL, float roomR) {
      if (stacked) return 2 * std::min(roomL, roomR);
      return (anchor == kLabelAnchorRight ? roomR : roomL) - gap / 2;
    };
    float top = 0, bottom = 0, roomL = 0, roomR = 0;
    rows(text ? static_cast<float>(item->desc.displayHeight) : 0.0f, &top, &bottom);
    if (!walls(top, bottom, &roomL, &roomR)) continue;
    LabelDesc fitted = item->desc;
    fitted.anchor = anchor;
    bool shortened = false;
    if (text && fitted.displayWidth > room_for_text(roomL, roomR)) {
      // The longest start of the name that fits with an ellipsis, as one
      // line; at least one character of it.
      bool fits = false;
      for (int keep = item->desc.NameLength() - 1; keep >= 1 && !fits; --keep) {
        fitted = item->desc;
        fitted.anchor = anchor;
        fitted.ShortenName(keep);
        fitted.CalName(widths, false);
        rows(static_cast<float>(fitted.displayHeight), &top, &bottom);
        fits = walls(top, bottom, &roomL, &roomR) && fitted.displayWidth <= room_for_text(roomL, roomR);
      }
      if (!fits) continue;
      shortened = true;
    }
    const float e = text ? static_cast<float>(fitted.displayWidth) : 0.0f;
    tagGFLOAT64RECT r;
    if (stacked || !text) {
      const float w = std::max(g, e);
      r = LabelRect(px - w / 2, top, w, bottom - top);
    } else if (anchor == kLabelAnchorRight) {
      r = LabelRect(px - g / 2, top, g / 2 + gap / 2 + e, bottom - top);
    } else {
      r = LabelRect(px - gap / 2 - e, top, g / 2 + gap / 2 + e, bottom - top);
    }
    if (CrossesViewEdge(r) || IsLabelRectUsed(r, spanH, spanV) != 0) continue;
    if (shortened) {
      const uint32_t whole = item->wholeHash != 0 ? item->wholeHash : item->desc.hashCode;
      item->desc = fitted;
      item->wholeHash = whole;
    } else {
      item->desc.anchor = anchor;
    }
    // The name alone draws no icon (and stands no gap from it).
    if (alone) item->iconWidth = item->iconHeight = 0;
    *out = GrownLabelRect(r, spanH, spanV);
    return 1;
  }
  return 0;
}

MapLabelsManager::KeptLine MapLabelsManager::AddPreframeLineLabel(LineLabelItem* item) {
  const MapState& camera = m_context->GetMapState();
  const float spanH = m_context->GetLabelSpanH(), spanV = m_context->GetLabelSpanV();
  const float font = item->desc.fontSize;
  std::vector<tagGFLOAT64RECT> rects;
  for (int i = 0; i < item->count; ++i) {
    float wx = 0, wy = 0;
    const std::vector<float>& at = item->SlotPositions();
    if (at.size() < 2 * static_cast<size_t>(i) + 2 || !camera.GetWinWithGL(at[2 * i], at[2 * i + 1], &wx, &wy))
      return KeptLine::kOutOfView;
    const tagGFLOAT64RECT r = LabelRect(wx - (font / 2 + spanH / 4), wy - (font / 2 + spanV / 4), font + 2 * (spanH / 4),
                                   font + 2 * (spanV / 4));
    if (!InsideView(r)) return KeptLine::kOutOfView;
    if (IsLabelRectUsed(r, spanH / 4, spanV / 4) != 0) return KeptLine::kCovered;
    rects.push_back(r);
  }
  float cx = 0, cy = 0, length = 0;
  if (RoadNameSpot(*item, &cx, &cy, &length) && SameNameNear(NameTextHash(item->desc), cx, cy, length))
    return KeptLine::kCovered;
  for (const tagGFLOAT64RECT& r : rects) SetLabelSpaceUsed(r, spanH / 4, spanV / 4);
  AddLineLabelItem(item->Clone());
  return KeptLine::kPlaced;
}

void MapLabelsManager::ProcessAllGirdsLabels(int flags, const std::vector<BaseLabelItem*>& candidates) {
  if (m_context->labelMaker != nullptr) m_context->labelMaker->TextureCache().SetUseQuery(this);
  m_layoutZoom = m_context->GetMapState().zoom;
  if ((flags & 7) == 1) ClearLabelItems();
  if (flags & 8) ClearLineLabels();
  if (flags & 0x10) ClearSubwayPointLineLabels();
  std::vector<BaseLabelItem*>& list = m_scratch->list;
  list.clear();
  list.reserve(candidates.size());
  for (BaseLabelItem* c : candidates)
    if (c != nullptr) list.push_back(c);
  if (m_placed.empty()) {
    AddGridsLabels(flags, list);
    return;
  }
  // Carry the placed items over: each takes the place of its candidate.
  std::vector<std::unique_ptr<BaseLabelItem>> carried;
  std::unordered_map<uint32_t, size_t> byHash;
  for (size_t i = 0; i < m_placed.size(); ++i) byHash.emplace(PlaceKey(*m_placed[i]), i);
  std::vector<bool> matched(m_placed.size(), false);
  for (BaseLabelItem*& c : list) {
    const auto it = byHash.find(c->desc.hashCode);
    if (it == byHash.end() || matched[it->second]) continue;
    matched[it->second] = true;
    BaseLabelItem* old = m_placed[it->second].get();
    if (old->wholeHash != 0 || IsRoomLabel(*c)) {
      // A name fitted to its room is fitted again from the whole name (the
      // room may show larger now): the candidate keeps the old opacity.
      c->opacity = old->opacity;
      c->kept = 1;
      c->filteredZoom = 0;
      continue;
    }
    old->kept = 1;
    old->filteredZoom = 0;
    old->road = c->road;  // this layout's road: the candidates' owner may drop the old ones after it
    c = old;
  }
  for (size_t i = 0; i < m_placed.size(); ++i)
    if (matched[i]) carried.push_back(std::move(m_placed[i]));
  m_placed.clear();
  m_index.Clear();
  AddGridsLabels(flags, list);
  carried.clear();
}

void MapLabelsManager::AddGridsLabels(int flags, std::vector<BaseLabelItem*>& candidates) {
  // The candidates are tried in rank order, which is no order in memory: a
  // layout of thousands of them that went to each item in turn would wait
  // for the memory at nearly every one. So the items are read once, in the
  // order they come in, for what the placement needs of them: their ranks,
  // and for the POIs without a road (most of the candidates) their text
  // measured and their footprint on screen. Those are kept side by side and
  // the placement goes by them, back to an item only to keep it or for the
  // road labels, whose roads it searches.
  const uint32_t count = static_cast<uint32_t>(candidates.size());
  CharacterInfoCache* widths = m_context->labelMaker != nullptr ? &m_context->labelMaker->Widths() : nullptr;
  LabelLayoutScratch& scratch = *m_scratch;
  std::vector<uint64_t>& ranks = scratch.ranks;
  ranks.resize(count);
  std::vector<uint64_t>& upper = scratch.upper;
  upper.clear();
  uint64_t firstUpper = 0;
  bool mixed = false;
  std::vector<LabelLayoutRecord>& hot = scratch.records;
  hot.resize(count);
  std::vector<uint8_t>& mode = scratch.mode;
  mode.resize(count);
  // The items lie wherever their owners made them: each is asked of the
  // memory a few candidates before it is read (its first bytes, where the
  // base fields, a POI's position and icon and the measured text are).
  constexpr uint32_t kAhead = 6;
  for (uint32_t k = 0; k < kAhead && k < count; ++k) PrefetchLabelCandidate(candidates[k]);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) PrefetchLabelCandidate(candidates[i + kAhead]);
    BaseLabelItem* c = candidates[i];
    ranks[i] = static_cast<uint64_t>(DescendingFloatKey(c->priority)) << 32 | i;
    // Candidates mostly share their opacity and kept keys (all do in a
    // first layout): those are kept by position only once one differs.
    const uint64_t up = static_cast<uint64_t>(DescendingFloatKey(c->opacity)) << 32 | (0xFFu - c->kept);
    if (i == 0) {
      firstUpper = up;
    } else if (!mixed && up != firstUpper) {
      mixed = true;
      upper.assign(count, firstUpper);
    }
    if (mixed) upper[i] = up;
    const uint32_t hash = c->desc.hashCode;
    const bool skip = c->kind == kLabelIndoorPoi && !(flags & 0x20);
    const bool plain = c->road == nullptr && c->GetLabelShapeType() == 0 && !IsRoomLabel(*c);
    mode[i] = skip ? kLayoutSkipped : !plain ? kLayoutItem : kLayoutUnmeasured;
    // Measured as the placement would measure it: not when it is left out
    // or when its label stands already.
    if (mode[i] == kLayoutUnmeasured && !m_index.Contains(hash)) {
      auto* point = static_cast<PointLabelItem*>(c);
      point->desc.CalName(widths, true);
      hot[i].poi = FootprintOf(*point);
      hot[i].hash = hash;
      mode[i] = kLayoutFootprint;
    }
  }
  SortLabelRanks(ranks, mixed ? &upper : nullptr, scratch.spare, scratch.counts);
  std::vector<BaseLabelItem*>& sorted = scratch.sorted;
  sorted.resize(count);
  for (uint32_t i = 0; i < count; ++i) sorted[i] = candidates[RankedAt(ranks[i])];
  // The candidates placed from their items are read from them, and a road
  // label searches its road (thousands of instructions). What that reads is
  // asked of the memory in three steps, each needing what the one before
  // brought: the item; then its road and name; then the road's points. One
  // step is taken as each candidate is tried, for the next of those
  // candidates not yet asked for, at most two ahead: so a step has about a
  // candidate's work to arrive in, and what arrived is not pushed out of the
  // cache again by the work of many candidates before it is read.
  std::vector<uint32_t>& roads = scratch.roads;
  roads.clear();
  for (uint32_t r = 0; r < count; ++r)
    if (mode[RankedAt(ranks[r])] == kLayoutItem) roads.push_back(r);
  size_t nextRoad = 0;  // the next of them in rank order
  size_t asked = 0;  // the one being asked for
  int step = 0;
  const auto askAhead = [&]() {
    if (asked < nextRoad) {
      asked = nextRoad;
      step = 0;
    }
    if (asked >= roads.size() || asked > nextRoad + 2) return;
    const BaseLabelItem* item = sorted[roads[asked]];
    if (step == 0) {
      PrefetchLabelCandidate(item);
      step = 1;
    } else if (step == 1) {
      Road::PrefetchRoad(item->road);
      PrefetchLabelBytes(item->desc.Name(), item->desc.NameLength() * sizeof(uint16_t));
      step = 2;
    } else {
      if (item->road != nullptr) item->road->PrefetchParts();
      step = 0;
      ++asked;
    }
  };
  for (uint32_t r = 0; r < count; ++r) {
    askAhead();
    if (nextRoad < roads.size() && roads[nextRoad] == r) ++nextRoad;
    // The records are read in rank order, a few asked for ahead.
    if (r + kAhead < count) __builtin_prefetch(&hot[RankedAt(ranks[r + kAhead])]);
    const uint32_t at = RankedAt(ranks[r]);
    const uint8_t how = mode[at];
    if (how == kLayoutSkipped) continue;
    BaseLabelItem* c = sorted[r];
    LabelLayoutRecord& h = hot[at];
    // An item placed by its road or kept is at hand: its hash code is read
    // as it is tried.
    if (m_index.Contains(how == kLayoutFootprint ? h.hash : c->desc.hashCode)) continue;
    tagGFLOAT64RECT rect;
    if (how != kLayoutItem) {
      auto* point = static_cast<PointLabelItem*>(c);
      if (how == kLayoutUnmeasured) {
        // Left unmeasured above as its label stood then (the index only
        // grows during a layout, so this does not happen today).
        point->desc.CalName(widths, true);
        h.poi = FootprintOf(*point);
      }
      if (PlaceFootprint(h.poi, &rect) == 1) {
        if (h.poi.turned) point->desc.anchor = h.poi.anchor;
        AddPointLabelItem(point->Clone(), rect);
      }
      continue;
    }
    if (IsRoomLabel(*c)) {
      auto* point = static_cast<PointLabelItem*>(c);
      if (PlaceRoomLabel(point, &rect) == 1) AddPointLabelItem(point->Clone(), rect);
      continue;
    }
    if (c->road != nullptr) {
      if (c->GetLabelShapeType() == 1) {
        if (ShowSubWayPointLineLabel(m_context, *c)) continue;
        auto* line = static_cast<LineLabelItem*>(c);
        // A kept name stays where it stood while the zoom is the one its
        // glyphs were spaced for and the tilt still leaves them their
        // advances apart; else it is spaced again (and left out where it
        // cannot be). The zoom it was spaced for lies past the fields the
        // layout reads of every candidate: it is read of kept names only.
        // A kept name that the camera has moved (partly) out of the view is
        // laid out afresh along its road, so a moving map keeps its names;
        // one that a label placed before it now covers waits.
        KeptLine kept = KeptLine::kOutOfView;
        if (line->kept && std::fabs(line->placedZoom - m_context->GetMapState().zoom) < kRespaceZoom &&
            line->GlyphsSpacedOnScreen(m_context->GetMapState()))
          kept = AddPreframeLineLabel(line);
        if (kept == KeptLine::kOutOfView && c->road->PrepareLineLabel(m_context, line) == 1)
          AddLineLabelItem(line->Clone());
        continue;
      }
      auto* point = static_cast<PointLabelItem*>(c);
      int ok = 0;
      if (point->kept) {
        ok = CaculatePoiLabelRect(point, &rect);
        if (ok && c->kind == kLabelSubwayStation) AddLabelSpace(rect);
      } else if (c->kind == kLabelRoadShield) {
        ok = c->road->PrepareShieldLabel(m_context, point, &rect);
      } else if (ShowSubWayPointLineLabel(m_context, *c)) {
        ok = c->road->PrepareSubwayPointLineLabel(m_context, point, &rect);
      }
      if (ok) AddPointLabelItem(point->Clone(), rect);
    }
  }
  candidates.swap(sorted);
}

bool LabelGround::Holds(const BaseLabelItem& item) const {
  int64_t x = 0, y = 0;
  const std::vector<tagGRQRECT>* rects = &all;
  if (item.GetLabelShapeType() == 1) {
    const auto& line = static_cast<const LineLabelItem&>(item);
    if (line.count <= 0 || line.p20.size() < 2 * static_cast<size_t>(line.count)) return false;
    x = line.p20[2 * static_cast<size_t>(line.count / 2)];
    y = line.p20[2 * static_cast<size_t>(line.count / 2) + 1];
    rects = &roads;
  } else {
    const auto& point = static_cast<const PointLabelItem&>(item);
    x = point.x20;
    y = point.y20;
  }
  for (const tagGRQRECT& r : *rects)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

void MapLabelsManager::DrawLabels(float frameRatio, const LabelGround* ground) {
  m_fading = false;
  m_spread = false;
  const MapState& camera = m_context->GetMapState();
  if (std::trunc(camera.zoom) < std::trunc(m_layoutZoom)) return;
  CTextTextureCache* cache = m_context->labelMaker != nullptr ? &m_context->labelMaker->TextureCache() : nullptr;
  if (cache == nullptr) return;
  cache->SetUseQuery(this);
  cache->ClearRequires();
  // A frame ratio that is not a finite number of at least 1 (no frame cap)
  // counts as one frame.
  if (!std::isfinite(frameRatio) || frameRatio < 1) frameRatio = 1;
  // The camera may have moved since the layout: what has gone up into the
  // sky is not drawn.
  const double groundTop = GroundTopRow(camera);
  LabelsBeginDraw(camera);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& item : m_placed) {
      if ((item->alwaysShown != 0) != (pass == 0)) continue;
      if (pass == 1 && m_filter.IsFilterLabel(m_context, item.get())) continue;
      if (m_filter.IsLabelItemInScreen(m_context, item.get()) != 1) continue;
      if (groundTop > -1e29 && !LabelOnGround(*item, camera, groundTop)) continue;
      if (ground != nullptr && item->fromGrid != 0 && !ground->Holds(*item)) continue;
      // A road name zoomed far from the zoom its glyphs were spaced for
      // would show them spread or crowded: it waits for the next layout.
      if (item->GetLabelShapeType() == 1 &&
          std::fabs(static_cast<const LineLabelItem&>(*item).placedZoom - camera.zoom) >= kHideZoom)
        continue;
      // Nor is one whose glyphs the camera has spread apart since (come
      // nearer on a tilted view): it waits to be laid out again.
      if (item->GetLabelShapeType() == 1 && static_cast<const LineLabelItem&>(*item).GlyphsSpreadOnScreen(camera)) {
        m_spread = true;
        continue;
      }
      // A name is read whole or not at all: one that the camera has moved
      // onto the view's edge since the layout waits until it is wholly in
      // view again (or the next layout), a POI's name and a road's alike.
      if (item->GetLabelShapeType() == 0 && item->alwaysShown == 0 &&
          CutByViewEdge(static_cast<const PointLabelItem&>(*item)))
        continue;
      if (item->GetLabelShapeType() == 1 && CutByViewEdge(static_cast<const LineLabelItem&>(*item))) continue;
      // Nor is a name drawn under the host's controls (the compass, the
      // scale bar, a panel), where the camera may have moved it since the
      // layout kept it clear of them: it shows again once out of them, or
      // is placed afresh at the next layout.
      if (item->alwaysShown == 0 &&
          (item->GetLabelShapeType() == 0 ? UnderControls(static_cast<const PointLabelItem&>(*item))
                                          : UnderControls(static_cast<const LineLabelItem&>(*item))))
        continue;
      item->Draw(m_context);
      if (item->opacity < 1.0f) m_fading = true;
      item->opacity = std::min(1.0f, item->opacity + frameRatio * kFadeStep);
    }
  }
  LabelsEndDraw();
}

bool MapLabelsManager::IsDescInUse(const SimpleLabelDesc& desc) const {
  for (const auto& item : m_placed) {
    if (item->GetLabelShapeType() == 0) {
      if (item->desc.EqualToLabelDesc(desc)) return true;
    } else {
      for (const LabelDesc& c : static_cast<const LineLabelItem*>(item.get())->chars)
        if (c.EqualToLabelDesc(desc)) return true;
    }
  }
  return false;
}

int MapLabelsManager::FillRequiredTexturesNow(vx_label_glyph_request_fn request, void* requestContext) {
  CLabelMaker* maker = m_context->labelMaker;
  if (maker == nullptr) return 0;
  const std::vector<LabelDesc> required = maker->TextureCache().Required();
  int made = 0;
  for (const LabelDesc& d : required) {
    if (d.bitmapWidth == 0 || d.bitmapHeight == 0) continue;
    LabelDescAsync job;
    job.SetByLabelDesc(d);
    maker->FillRequiredChars(&job, request, requestContext);
    if (job.bitmap.empty()) continue;
    maker->TextureCache().GenTextTexture(job.desc, job.bitmap.data(), d.bitmapWidth, d.bitmapHeight);
    ++made;
  }
  return made;
}

int MapLabelsManager::SendRoadNameTip(void (*fn)(void* context, const void* tips, int count), void* context) {
  if (fn == nullptr || context == nullptr) return 0;
  const MapState& camera = m_context->GetMapState();
  std::vector<vx_roadtip_struct> tips;
  for (const auto& item : m_placed) {
    if (item->style == nullptr) continue;
    const int id = item->style->FirstKey(), sub = item->style->SecondKey();
    int64_t x = 0, y = 0;
    if (item->kind == kLabelRoadName && item->GetLabelShapeType() == 1) {
      if (!((id >= 20001 && id <= 20004) || id == 20007)) continue;
      const auto* line = static_cast<const LineLabelItem*>(item.get());
      if (line->count == 0) continue;
      x = line->p20[2 * (line->count / 2)];
      y = line->p20[2 * (line->count / 2) + 1];
    } else if (item->kind == kLabelRoadTipPoi && item->GetLabelShapeType() == 0) {
      if (!(id == 10002 && sub == 11)) continue;
      const auto* point = static_cast<const PointLabelItem*>(item.get());
      x = point->x20;
      y = point->y20;
    } else {
      continue;
    }
    if (!camera.IsInViewPortWithP20(x, y)) continue;
    vx_roadtip_struct tip{};
    for (int i = 0; i < 63 && i < item->desc.NameLength(); ++i) tip.name[i] = item->desc.Name()[i];
    tip.x20 = static_cast<int32_t>(x);
    tip.y20 = static_cast<int32_t>(y);
    tip.textColor = item->desc.textColor;
    tip.styleId = item->GetLabelShapeType() == 1 ? id : 0;
    tips.push_back(tip);
  }
  if (tips.empty()) return 0;
  fn(context, tips.data(), static_cast<int>(tips.size()));
  return static_cast<int>(tips.size());
}
