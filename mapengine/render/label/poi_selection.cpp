/*
 * Answers which placed point label lies under a window point. It walks the manager's placed items
 * in their stored order, passes over those that cannot be picked, and builds for each remaining
 * one a window box from the icon half width, the text size and the anchor. The first box that
 * holds the point, grown by the radius, ends the search, so order decides between overlapping
 * labels and not distance. That item then fills the record, its icon corners being projected
 * through the same camera as its position.
 */
#include "mapengine/render/label/poi_selection.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

struct PoiBox {
  int x, y, w, h;
};

// Both edges count as inside: x 100, w 20 and grow 5 accept 95 to 125. The sums are 64-bit because
// a clamped coordinate near 2000000000 plus a size and the radius could overflow an int.
bool BoxHolds(const PoiBox& b, int grow, int qx, int qy) {
  const int64_t x0 = static_cast<int64_t>(b.x) - grow, y0 = static_cast<int64_t>(b.y) - grow;
  const int64_t x1 = static_cast<int64_t>(b.x) + b.w + grow, y1 = static_cast<int64_t>(b.y) + b.h + grow;
  return qx >= x0 && qx <= x1 && qy >= y0 && qy <= y1;
}

// Casting a double outside int's range is undefined, hence the clamp; NaN fails the sign test and
// gives 2000000000.
int Trunc(double v) {
  if (!std::isfinite(v) || v > 2.0e9 || v < -2.0e9) return v < 0 ? -2000000000 : 2000000000;
  return static_cast<int>(v);
}

// The window position of a GL point off the ground (z up); false behind the eye.
bool WindowOf3D(const MapState& camera, const double p[3], double* wx, double* wy) {
  double o[4] = {};
  double pv[16] = {};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      // Projection times view, both column-major: row r of column c sits at c * 4 + r.
      for (int k = 0; k < 4; ++k) s += double(camera.projectionMatrix[k * 4 + r]) * camera.viewMatrix[c * 4 + k];
      pv[c * 4 + r] = s;
    }
  }
  const double in[4] = {p[0], p[1], p[2], 1.0};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) o[r] += pv[c * 4 + r] * in[c];
  }
  // Must precede the divisions by o[3]. The window row counts downwards: with viewportY 0 and
  // height 800, a normalised y of 1 gives row 0.
  if (o[3] <= 0) return false;
  *wx = camera.viewportX + (o[0] / o[3] + 1.0) / 2.0 * camera.viewportW;
  *wy = camera.viewportH - (camera.viewportY + (o[1] / o[3] + 1.0) / 2.0 * camera.viewportH);
  return true;
}

// The icon's corner g + (dx, dy) turned by the camera's rotation about z and
// its tilt about x around g, in the window.
void IconCorner(const MapState& camera, float gx, float gy, double dx, double dy, int32_t* wx, int32_t* wy) {
  constexpr double kPi = 3.141592;
  const double rz = camera.rotation * kPi / 180.0, rx = -camera.tilt * kPi / 180.0;
  const double x1 = dx * std::cos(rz) - dy * std::sin(rz);
  const double y1 = dx * std::sin(rz) + dy * std::cos(rz);
  const double p[3] = {gx + x1, gy + y1 * std::cos(rx), y1 * std::sin(rx)};
  double x = 0, y = 0;
  // The outputs stay as they were, so the caller must have set them beforehand.
  if (!WindowOf3D(camera, p, &x, &y)) return;
  *wx = Trunc(x);
  *wy = Trunc(y);
}

}  // namespace

int SelectPoiAtWindowPoint(TgRenderContext* context, MapLabelsManager& manager, const PoiSelectionSizes& sizes, int x,
                           int y, int radius, vx_mappoi_struct* record, const int64_t** subwayIds, int* subwayCount) {
  if (context == nullptr || record == nullptr) return 0;
  const MapState& camera = context->GetMapState();
  const int w = sizes.iconHalfWidth;
  for (const auto& owned : manager.Placed()) {
    BaseLabelItem* base = owned.get();
    if (base == nullptr || base->GetLabelShapeType() == 1 || base->kind == kLabelRoadShield) continue;
    // A hit here also sets the item's filtered zoom.
    if (manager.Filter().IsFilterLabel(context, base)) continue;
    // Unchecked cast, relying on shape type 1 having been skipped above.
    auto* item = static_cast<PointLabelItem*>(base);
    float fx = 0, fy = 0;
    if (!item->WindowPosition(camera, &fx, &fy)) continue;
    const int wx = Trunc(fx), wy = Trunc(fy);
    PoiBox box{};
    int grow = radius;
    if (item->iconOnly) {
      box = {wx - w, wy - w, 2 * w, 2 * w};
      grow = 2 * radius;
    } else {
      const int tw = item->desc.displayWidth, th = item->desc.displayHeight;
      // The box joins text and icon along the anchor's axis: anchored left with tw 60, w 10 and wx
      // 100, it runs from 30 to 110, the icon's right edge.
      switch (item->desc.anchor) {
        case kLabelAnchorLeft: box = {wx - w - tw, wy - th / 2, 2 * w + tw, th}; break;
        case kLabelAnchorRight: box = {wx - w, wy - th / 2, 2 * w + tw, th}; break;
        case kLabelAnchorTop: box = {wx - tw / 2, wy - w - th, tw, th + 2 * w}; break;
        case kLabelAnchorBottom: box = {wx - tw / 2, wy - w, tw, th + 2 * w}; break;
        default: box = {wx - tw / 2, wy - th / 2, tw, th}; break;
      }
    }
    if (!BoxHolds(box, grow, x, y)) continue;

    // Corners that fail to project, and the type of a POI that is not indoor, keep this zero.
    std::memset(record, 0, sizeof *record);
    // Points into the placed item's own storage, so it must not be used after that item is
    // dropped.
    if (subwayIds != nullptr) *subwayIds = item->subwayIds.empty() ? nullptr : item->subwayIds.data();
    if (subwayCount != nullptr) *subwayCount = static_cast<int>(item->subwayIds.size());
    std::snprintf(record->poiId, sizeof record->poiId, "%llu", static_cast<unsigned long long>(item->featureId));
    int n = 0;
    // The bounds are tested before the unit is read.
    while (n < 64 && n < LabelDesc::kNameUnits && item->desc.Name()[n] != 0) {
      record->name[n] = item->desc.Name()[n];
      ++n;
    }
    record->nameLength = static_cast<uint8_t>(n);
    record->windowX = wx;
    record->windowY = wy;
    record->p20X = item->x20;
    record->p20Y = item->y20;
    const int side = item->iconId > 2000 ? sizes.bigIconWidth : sizes.iconWidth;
    // Window pixels to GL units: a side of 40 at 0.5 units per pixel gives 20, so corners at -10
    // and 10.
    const double s = side * double(camera.glUnitsPerWindowPixel);
    if (item->kind == kLabelIndoorPoi) record->type = 2;
    float gx = 0, gy = 0;
    camera.P20toGLcoordinate(item->x20, item->y20, &gx, &gy);
    IconCorner(camera, gx, gy, -s / 2, -s / 2, &record->iconX1, &record->iconY1);
    IconCorner(camera, gx, gy, s / 2, s / 2, &record->iconX2, &record->iconY2);
    return 1;
  }
  return 0;
}
