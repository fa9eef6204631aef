// Chapter::getChapter: the one place that knows every chapter class.

#include "mapengine/data/vmp4/building_mesh_chapter.hpp"
#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/coastline_chapter.hpp"
#include "mapengine/data/vmp4/label_chapter.hpp"
#include "mapengine/data/vmp4/point_chapter.hpp"
#include "mapengine/data/vmp4/point_characteristics_chapter.hpp"
#include "mapengine/data/vmp4/polygon_chapter.hpp"
#include "mapengine/data/vmp4/road_chapter.hpp"
#include "mapengine/data/vmp4/tile_chapters.hpp"
#include "mapengine/data/vmp4/vertex_pool_chapter.hpp"

namespace telvoran {
namespace {

// Each case hands back a bare pointer from new, owned by nobody yet, so a caller must wrap it at
// once as getChapter does. A chapter class not listed here cannot be created through getChapter,
// so a new one needs its own case.
Chapter* makeChapter(int id) {
  switch (id) {
    case Chapter::eGlobal_Tile_Attribute_Chapter: return new GlobalTileAttributeChapter;
    case Chapter::eLabel_Data_Chapter: return new LabelChapter;
    case Chapter::eLabel_Localization_Data_Chapter: return new LocalizationDataChapter;
    case Chapter::eVertex_Pool_Chapter: return new VertexPoolChapter;
    case Chapter::ePoint_Chapter: return new PointFeatureChapter;
    case Chapter::eLine_Chapter: return new RoadFeatureChapter;
    // One class serves two ids, and only the constructor argument tells the objects apart: false
    // for the polygon id, true for the building footprint id. The precise pair below follows the
    // same pattern, so keep the flags matched to their ids.
    case Chapter::ePolygon_Chapter: return new PolygonFeatureChapter(false);
    case Chapter::eBuilding_Footprint_Chapter: return new PolygonFeatureChapter(true);
    case Chapter::eWrapping_Coastline_Chapter: return new WrappingCoastlinesChapter;
    case Chapter::e3DBuilding_Mesh_Chapter: return new BuildingMeshChapter;
    case Chapter::eLine_Point_Characteristic_Chapter: return new LinePointCharacteristicsChapter;
    case Chapter::ePolygon_Point_Characteristic_Chapter:
      return new PolygonPointCharacteristicsChapter;
    case Chapter::eConnectivity_Chapter: return new ConnectivityChapter;
    case Chapter::eTile_References_Chapter: return new TileReferencesChapter;
    case Chapter::ePrecise_Vertex_Pool_Chapter: return new PreciseVertexPoolChapter;
    case Chapter::ePrecise_Line_Chapter: return new PreciseRoadFeatureChapter;
    case Chapter::ePrecise_Polygon_Chapter: return new PrecisePolygonFeatureChapter(false);
    case Chapter::ePrecise_Line_Point_Characteristic_Chapter:
      return new PreciseLinePointCharacteristicsChapter;
    case Chapter::ePrecise_Polygon_Point_Characteristic_Chapter:
      return new PrecisePolygonPointCharacteristicsChapter;
    case Chapter::ePrecise_Building_Footprint_Chapter: return new PrecisePolygonFeatureChapter(true);
    case Chapter::ePOI_Expansion_Chapter: return new POIExpansionChapter;
    // The parameter is a plain int, so numbers outside the enum can arrive; they end here as null,
    // with no log line.
    default: return nullptr;
  }
}

}  // namespace

// The smart pointer takes over the new object in the same expression. For an id without a case it
// is built from null, so callers must test the result before using it.
SmartPointer<Chapter> Chapter::getChapter(int id) { return SmartPointer<Chapter>(makeChapter(id)); }

}  // namespace telvoran
