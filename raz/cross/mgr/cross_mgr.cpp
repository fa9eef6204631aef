/*
 * Looks up junction pictures in a local index and adds pictures fetched from the network to it. A
 * slot covers one junction and two requests, background and arrow; ReceiveNetData and
 * SetNetRequestState settle one half at a time, and Complete judges the pair, then hands good
 * pictures to the index or starts a 3-D retry. Init has to succeed before look-ups can find
 * indexed pictures, since SetUpFolder creates the index. The mutex is recursive because Complete
 * calls RequestCross while the lock is already held.
 */
#include "raz/cross/mgr/cross_mgr.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "raz/cross/package/cross_index_manager.hpp"

namespace {

constexpr size_t kMaxPath = 511;
constexpr unsigned char kPngSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr int kNetFinished = 1;
constexpr int kGet = 1;

const char* CategoryFolder(int category) { return category == kCrossBack ? "BACK_DAY" : "ARROW"; }

void InitCross(tag_GridCrossInfo& slot) {
  const tag_CrossSearchKey key = slot.key;
  slot = tag_GridCrossInfo{};
  slot.key = key;
}

void RoadQuery(std::string& q, const tag_RoadKey& road, int n) {
  const std::string i = std::to_string(n);
  q += "&x" + i + "=" + std::to_string(road.x);
  q += "&y" + i + "=" + std::to_string(road.y);
  q += "&angle" + i + "=" + std::to_string(raz_cross::EncodeBearing(road.angle));
  q += "&rdcls" + i + "=" + std::to_string(road.roadClass);
  q += "&formway" + i + "=" + std::to_string(road.formWay);
}

}  // namespace

CCrossMgr::CCrossMgr() {
  for (tag_GridCrossInfo& slot : m_slots) InitCross(slot);
}

CCrossMgr::~CCrossMgr() { Empty(); }

void CCrossMgr::Empty() {
  m_index.reset();
  m_fetchedBack.clear();
  m_fetchedArrow.clear();
  m_shownBack.clear();
  m_shownArrow.clear();
  m_folder.clear();
}

// mkdir creates one level only, so workPath itself must exist. With type kCrossSmall, "/data"
// becomes "/data/198_180/", with ARROW and BACK_DAY below it. A path over the limit returns 0 with
// m_folder empty, which makes Save refuse to write.
int CCrossMgr::SetUpFolder(const char* workPath) {
  if (m_type != kCrossSmall && m_type != kCrossLarge) return 0;
  m_folder.clear();
  const std::string work = workPath;
  const bool separated = !work.empty() && (work.back() == '/' || work.back() == '\\');
  const std::string folder = work + (separated ? "" : "/") + (m_type == kCrossSmall ? "198_180/" : "400_400/");
  if (folder.size() > kMaxPath) return 0;
  m_folder = folder;
  // Owner-writable only: the packages found here are parsed.
  if (access(m_folder.c_str(), F_OK) != 0) mkdir(m_folder.c_str(), 0755);
  for (int category : {kCrossArrow, kCrossBack}) mkdir((m_folder + CategoryFolder(category)).c_str(), 0755);
  m_index.reset();
  m_fetchedBack.clear();
  m_fetchedArrow.clear();
  m_index = std::make_unique<CCrossIndexManager>();
  m_index->Init(m_folder.c_str());
  return 1;
}

int CCrossMgr::Init(IFrameForCrossMgr* frame, const char* workPath, const char* url, int crossType) {
  // A bad argument is refused before Empty, so the earlier set-up stays; an unsupported non-zero
  // type fails later, in SetUpFolder, when the index is already gone.
  if (frame == nullptr || workPath == nullptr || url == nullptr || crossType == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Empty();
  m_frame = frame;
  m_type = crossType;
  m_url.assign(url, strnlen(url, kMaxPath));
  return SetUpFolder(workPath);
}

int CCrossMgr::ReloadWorkPath(const char* workPath) {
  if (workPath == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return SetUpFolder(workPath);
}

int CCrossMgr::DataUpdate() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_index) return 0;
  m_index->DataUpdate();
  return 1;
}

int CCrossMgr::PrepareCross(const tag_CrossSearchKey&) { return 0; }

// The returned pointers refer to m_shownBack and m_shownArrow: they hold until the next successful
// call, Init or destruction, so the caller must use or copy the bytes before that. On failure the
// picture is left in its default state.
int CCrossMgr::GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) {
  if (picture == nullptr) return 0;
  *picture = tag_PNGPicture{};
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_index) return 0;
  tag_PNGPicture found;
  // Style 1, the 3-D one, is preferred; the normal style is tried only when the index does not
  // answer 2.
  for (int style : {1, 0}) {
    if (m_index->GetCross(key, &found, style) != 2) continue;
    // Copies: the reader's buffers go with its next look-up or a rescan.
    m_shownBack.assign(found.backData, found.backData + found.backLength);
    m_shownArrow.assign(found.arrowData, found.arrowData + found.arrowLength);
    picture->backLength = found.backLength;
    picture->backData = m_shownBack.data();
    picture->arrowLength = found.arrowLength;
    picture->arrowData = m_shownArrow.data();
    return 1;
  }
  return 0;
}

int CCrossMgr::HasCrossLocal(const tag_CrossSearchKey& key) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_index && (m_index->HaveCross(key, 0) == 2 || m_index->HaveCross(key, 1) == 2)) return 1;
  // Fetched slots count too. Only the four coordinates are compared; angle, road class and form
  // way are ignored.
  for (const tag_GridCrossInfo& slot : m_slots) {
    if (slot.state == 3 && slot.key.inRoad.x == key.inRoad.x && slot.key.inRoad.y == key.inRoad.y &&
        slot.key.outRoad.x == key.outRoad.x && slot.key.outRoad.y == key.outRoad.y) {
      return 1;
    }
  }
  return 0;
}

// The query is appended directly to m_url, which must already end where parameters can follow. The
// background depends on the entering road alone; the arrow also needs the leaving one.
std::string CCrossMgr::FetchQuery(const tag_CrossSearchKey& key, int category, uint8_t style) {
  std::string q = category == kCrossBack ? "type=picture" : "type=arrow";
  q += style == 1 ? "&style=3d" : "&style=normal";
  q += "&precision=2";
  RoadQuery(q, key.inRoad, 1);
  if (category == kCrossArrow) RoadQuery(q, key.outRoad, 2);
  q += "&vers=1.0";
  return q;
}

// Request ids encode slot and half: slot 3 uses 6 for the background and 7 for the arrow, and c /
// 2 leads back to 3. A non-zero searchState sets the background to 2, which Complete accepts as
// settled without a fetch.
void CCrossMgr::RequestCross(const tag_CrossSearchKey& key, int s, uint8_t style, int searchState) {
  if (s < 0 || s >= kSlots) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  tag_GridCrossInfo& slot = m_slots[s];
  slot.key = key;
  slot.state = 1;
  slot.style = style;
  if (searchState != 0) {
    slot.backState = 2;
  } else {
    slot.backState = 1;
    slot.backConnection = 2 * s;
    if (m_frame != nullptr) {
      m_frame->NetRequestHTTP(2 * s, (m_url + FetchQuery(key, kCrossBack, style)).c_str(), nullptr, nullptr, 0, kGet);
    }
  }
  slot.arrowState = 1;
  slot.arrowConnection = 2 * s + 1;
  if (m_frame != nullptr) {
    m_frame->NetRequestHTTP(2 * s + 1, (m_url + FetchQuery(key, kCrossArrow, style)).c_str(), nullptr, nullptr, 0,
                            kGet);
  }
}

// The name depends only on slot and category, so a later fetch in the same slot overwrites the
// file.
std::string CCrossMgr::PicturePath(int slot, int category) const {
  return m_folder + CategoryFolder(category) + "/" + std::to_string(slot) + ".png";
}

bool CCrossMgr::Save(int slot, int category, const unsigned char* data, int length) const {
  if (data == nullptr || length <= 8 || std::memcmp(data, kPngSignature, 8) != 0 || m_folder.empty()) return false;
  std::FILE* file = std::fopen(PicturePath(slot, category).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, static_cast<size_t>(length), 1, file) == 1;
  // fclose flushes buffered bytes and can fail on its own, so its result counts as well.
  return std::fclose(file) == 0 && written;
}

// All or nothing: a missing file, failed seek or short read gives an empty vector.
std::vector<unsigned char> CCrossMgr::ReadBack(int slot, int category) const {
  std::vector<unsigned char> out;
  std::FILE* file = std::fopen(PicturePath(slot, category).c_str(), "rb");
  if (file == nullptr) return out;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
    out.resize(static_cast<size_t>(size));
    if (std::fread(out.data(), 1, out.size(), file) != out.size()) out.clear();
  }
  std::fclose(file);
  return out;
}

// Callers hold the lock. States of a half: 1 requested, 2 background not fetched, 3 saved, 4
// failed. While either is at 1 the slot state is not changed. Then background 4 gives 4, otherwise
// the arrow decides: background 3 with arrow 4 gives 4, 2 with 3 gives 3.
void CCrossMgr::Complete(int s) {
  tag_GridCrossInfo& slot = m_slots[s];
  const bool arrowDone = slot.arrowState == 3 || slot.arrowState == 4;
  if (slot.backState == 4 && arrowDone) {
    slot.state = 4;
  } else if ((slot.backState == 2 || slot.backState == 3) && arrowDone) {
    slot.state = slot.arrowState;
  }
  if (slot.state == 3 && m_index) {
    m_fetchedArrow = ReadBack(s, kCrossArrow);
    if (slot.backState == 2) {
      m_fetchedBack.clear();
      m_index->AddCross(slot.key, nullptr, 0, m_fetchedArrow.data(), static_cast<int>(m_fetchedArrow.size()),
                        slot.style);
    } else {
      m_fetchedBack = ReadBack(s, kCrossBack);
      m_index->AddCross(slot.key, m_fetchedBack.data(), static_cast<int>(m_fetchedBack.size()),
                        m_fetchedArrow.data(), static_cast<int>(m_fetchedArrow.size()), slot.style);
    }
  }
  if (slot.style == 0 && slot.state == 4) {
    // A failed normal fetch is tried once more in 3-D style.
    const int known = m_index ? m_index->HaveCross(slot.key, 1) : 0;
    // The retry stores style 1 in the slot, so a second failure ends here. When the 3-D picture is
    // already indexed (2) nothing is sent; another non-zero answer spares the background request.
    if (known != 2) RequestCross(slot.key, s, 1, known);
  }
}

void CCrossMgr::ReceiveNetData(int c, const unsigned char* data, int length) {
  if (c < 0 || c >= 2 * kSlots) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int s = c / 2;
  tag_GridCrossInfo& slot = m_slots[s];
  // Only replies to a request of this slot count.
  if (c != slot.backConnection && c != slot.arrowConnection) return;
  const int category = c == slot.backConnection ? kCrossBack : kCrossArrow;
  const int state = Save(s, category, data, length) ? 3 : 4;
  (category == kCrossBack ? slot.backState : slot.arrowState) = state;
  Complete(s);
}

void CCrossMgr::SetNetRequestState(int c, int state) {
  // A finished request is settled by its data in ReceiveNetData; any other state fails the half at
  // once.
  if (c < 0 || c >= 2 * kSlots || state == kNetFinished) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int s = c / 2;
  tag_GridCrossInfo& slot = m_slots[s];
  if (c != slot.backConnection && c != slot.arrowConnection) return;
  (c == slot.backConnection ? slot.backState : slot.arrowState) = 4;
  Complete(s);
}

std::string CCrossMgr::FolderPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_folder;
}

tag_GridCrossInfo CCrossMgr::Slot(int slot) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return slot >= 0 && slot < kSlots ? m_slots[slot] : tag_GridCrossInfo{};
}

bool CCrossMgr::HasIndex() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_index != nullptr;
}

namespace {

std::mutex g_crossMutex;
CCrossMgr* g_cross = nullptr;

}  // namespace

ICrossMgr* CCrossFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_crossMutex);
  if (g_cross == nullptr) g_cross = new CCrossMgr();
  return g_cross;
}

// Pointers from GetInstance die with the object here; callers must drop them before Release.
void CCrossFactory::Release() {
  std::lock_guard<std::mutex> lock(g_crossMutex);
  delete g_cross;
  g_cross = nullptr;
}
