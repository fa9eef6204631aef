// Raster junction picture replies from the network: any bytes as the
// background and arrow answers of one fetch, saved into the manager's
// picture folder. A slot must end fetched or failed; an answer is taken
// exactly when it is a PNG, and then kept byte for byte.
//
// Input: byte 0 picks the slot and the style, byte 1 where the rest splits
// into the background and the arrow answer; half the inputs get the PNG
// signature in front of both, so mutations reach past it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/mgr/cross_mgr.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class Frame final : public IFrameForCrossMgr {
 public:
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 1; }
};

constexpr unsigned char kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

// The manager starts afresh now and then, so the pictures it keeps stay few.
std::unique_ptr<CCrossMgr> g_mgr;
Frame g_frame;
int g_runs = 0;

CCrossMgr& Manager() {
  if (!g_mgr || ++g_runs % 256 == 0) {
    g_mgr.reset();
    std::error_code ec;
    std::filesystem::remove_all(fuzz_store::Folder() + "/400_400", ec);
    g_mgr = std::make_unique<CCrossMgr>();
    Check(g_mgr->Init(&g_frame, fuzz_store::Folder().c_str(), "http://cross.test/GridCross?", 2) == 1);
  }
  return *g_mgr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  CCrossMgr& mgr = Manager();
  const int slot = data[0] % CCrossMgr::kSlots;
  const uint8_t style = (data[0] >> 4) & 1;
  const bool sign = (data[0] & 0x80) != 0;
  const size_t rest = size - 2;
  const size_t split = rest == 0 ? 0 : data[1] % (rest + 1);
  auto answer = [&](const uint8_t* bytes, size_t n) {
    std::vector<unsigned char> a;
    if (sign) a.assign(kSignature, kSignature + 8);
    a.insert(a.end(), bytes, bytes + n);
    return a;
  };
  const std::vector<unsigned char> back = answer(data + 2, split);
  const std::vector<unsigned char> arrow = answer(data + 2 + split, rest - split);

  // A key of its own for every slot and input, so a look-up finds this fetch.
  tag_CrossSearchKey key;
  key.inRoad.x = 418680000u + static_cast<uint32_t>(g_runs) * 16u + static_cast<uint32_t>(slot);
  key.inRoad.y = 143640000u;
  key.inRoad.angle = 0.5f;
  key.inRoad.formWay = 1;
  key.inRoad.roadClass = 4;
  key.outRoad = key.inRoad;
  key.outRoad.x += 100;
  mgr.RequestCross(key, slot, style, 0);
  mgr.ReceiveNetData(2 * slot + 1, arrow.data(), static_cast<int>(arrow.size()));
  mgr.ReceiveNetData(2 * slot, back.data(), static_cast<int>(back.size()));
  tag_GridCrossInfo info = mgr.Slot(slot);
  if (info.state == 1 && style == 0) {
    // A failed normal fetch is asked again in 3-D style: that one fails.
    Check(info.style == 1);
    mgr.SetNetRequestState(2 * slot, 2);
    mgr.SetNetRequestState(2 * slot + 1, 2);
    Check(mgr.Slot(slot).state == 4);
    return 0;
  }
  Check(info.arrowState == 3 || info.arrowState == 4);
  Check(info.backState == 3 || info.backState == 4);
  auto good = [](const std::vector<unsigned char>& a) {
    return a.size() > 8 && std::memcmp(a.data(), kSignature, 8) == 0;
  };
  Check((info.arrowState == 3) == good(arrow));
  Check((info.backState == 3) == good(back));
  Check(info.state == (info.arrowState == 3 && info.backState == 3 ? 3 : 4));
  // A taken answer is kept as it came.
  auto kept = [&](const char* folder) {
    const std::string path = mgr.FolderPath() + folder + "/" + std::to_string(slot) + ".png";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> bytes;
    if (f == nullptr) return bytes;
    unsigned char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
  };
  if (info.arrowState == 3) Check(kept("ARROW") == arrow);
  if (info.backState == 3) Check(kept("BACK_DAY") == back);
  return 0;
}
