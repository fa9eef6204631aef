// Offline junction package files: the fuzzed bytes become a package in a
// scratch folder, which a package reader opens and searches (its ranges,
// index blocks, R-tree and pictures) with keys at the rectangle's corner and
// at every entering road it loaded, and which the folder index takes up.

#include <cstdint>

#include "fuzz/fuzz_store_folder.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/package/cross_data_rw.hpp"
#include "raz/cross/package/cross_index_manager.hpp"
#include "raz/cross/png_picture.hpp"

namespace {

tag_CrossSearchKey KeyAt(uint32_t x, uint32_t y, double angle, uint8_t formWay) {
  tag_CrossSearchKey key;
  key.inRoad.x = x;
  key.inRoad.y = y;
  key.inRoad.angle = static_cast<float>(angle);
  key.inRoad.formWay = formWay;
  key.outRoad = key.inRoad;
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_store::WriteFile("p.dat", data, size);
  const std::string path = fuzz_store::Folder() + "/p.dat";
  CCrossDataRW reader;
  if (reader.Init(path.c_str(), 0) == 0) return 0;
  tag_PNGPicture picture;
  const tag_CrossFileHeadv2& h = reader.Header();
  reader.HaveCross(KeyAt(h.minX, h.minY, 0, 0));
  reader.GetCross(KeyAt(h.maxX, h.maxY, 1, 1), &picture);
  const std::vector<InRoadIndex> roads = reader.InRoads();
  for (size_t i = 0; i < roads.size() && i < 16; ++i) {
    const tag_CrossSearchKey key =
        KeyAt(roads[i].x, roads[i].y, raz_cross::DecodeBearing(roads[i].bearing), roads[i].formWay);
    reader.HaveCross(key);
    if (reader.GetCross(key, &picture) != 0 && picture.backLength > 0) {
      volatile unsigned char sink = picture.backData[picture.backLength - 1];
      (void)sink;
    }
  }
  reader.CheckHeader();
  CCrossIndexManager index;
  index.Init(fuzz_store::Folder().c_str());
  index.GetCross(KeyAt(h.minX, h.minY, 0, 0), &picture, h.style);
  index.DataUpdate();
  return 0;
}
