#pragma once
// POI hit testing on the labels shown: the first placed POI label whose box
// (its icon, or its text beside the icon by the label's anchor) grown by the
// radius holds the window point. Render thread, between layouts.

#include <cstdint>

class MapLabelsManager;
class TgRenderContext;
struct vx_mappoi_struct;

struct PoiSelectionSizes {
  int iconHalfWidth = 0;  // half of the icon width, window pixels
  int iconWidth = 0;      // icon side for icon ids up to 2000
  int bigIconWidth = 0;   // icon side for larger ids
};

// 1 and `record` filled (it is zeroed first) on a hit, 0 otherwise; the
// subway ids of the hit item in `subwayIds` when that is not null.
int SelectPoiAtWindowPoint(TgRenderContext* context, MapLabelsManager& manager, const PoiSelectionSizes& sizes,
                           int x, int y, int radius, vx_mappoi_struct* record, const int64_t** subwayIds,
                           int* subwayCount);
