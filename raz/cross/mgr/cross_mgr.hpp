#pragma once
// The raster junction picture manager: finds the background and arrow PNGs
// of a junction in the offline packages of its picture folder (3-D packages
// first), and holds the online fetch of a picture pair that saves what the
// service sends into the folder's "ARROW" and "BACK_DAY" sub-folders.
//
// Threads: look-ups run on the guidance thread, replies on the host's
// networking thread, set-up on the host's calling thread; one recursive
// mutex guards the index, the request slots and the buffers handed out.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/png_picture.hpp"

class CCrossIndexManager;

// Junction picture sizes: 1 = 198 x 180 ("198_180/"), 2 = 400 x 400 ("400_400/").
enum Cross_Type : int { kCrossSmall = 1, kCrossLarge = 2 };
// 0 = arrow picture ("ARROW"), 1 = background picture ("BACK_DAY").
enum Cross_Category : int { kCrossArrow = 0, kCrossBack = 1 };

// One request slot of the online fetch. States: 0 idle, 1 requested, 2 not
// needed (background present), 3 received and saved, 4 failed.
struct tag_GridCrossInfo {
  tag_CrossSearchKey key;
  int state = 0;
  int arrowState = 0;
  int backState = 0;
  uint8_t style = 0;  // 0 normal, 1 3-D
  int arrowConnection = -1;
  int backConnection = -1;
};

class CCrossMgr final : public ICrossMgr {
 public:
  static constexpr int kSlots = 16;

  CCrossMgr();
  ~CCrossMgr() override;
  CCrossMgr(const CCrossMgr&) = delete;
  CCrossMgr& operator=(const CCrossMgr&) = delete;

  int Init(IFrameForCrossMgr* frame, const char* workPath, const char* url, int crossType) override;
  void ReceiveNetData(int connectionId, const unsigned char* data, int length) override;
  void SetNetRequestState(int connectionId, int state) override;
  // The pair is copied into buffers of the manager, valid until the next call.
  int GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) override;
  int HasCrossLocal(const tag_CrossSearchKey& key) override;
  int PrepareCross(const tag_CrossSearchKey& key) override;
  int DataUpdate() override;
  int ReloadWorkPath(const char* workPath) override;

  // The fetch of one junction into a slot (search state non-zero: the
  // background is present, only the arrow is asked for).
  void RequestCross(const tag_CrossSearchKey& key, int slot, uint8_t style, int searchState);
  // The query of one picture of a fetch, after the service's URL prefix.
  static std::string FetchQuery(const tag_CrossSearchKey& key, int category, uint8_t style);

  std::string FolderPath() const;
  tag_GridCrossInfo Slot(int slot) const;
  bool HasIndex() const;

 private:
  void Empty();
  int SetUpFolder(const char* workPath);
  bool Save(int slot, int category, const unsigned char* data, int length) const;
  std::vector<unsigned char> ReadBack(int slot, int category) const;
  std::string PicturePath(int slot, int category) const;
  void Complete(int slot);

  mutable std::recursive_mutex m_mutex;
  IFrameForCrossMgr* m_frame = nullptr;
  std::unique_ptr<CCrossIndexManager> m_index;
  std::string m_folder;
  std::string m_url;
  int m_type = 0;
  std::vector<unsigned char> m_fetchedBack;
  std::vector<unsigned char> m_fetchedArrow;
  std::vector<unsigned char> m_shownBack;
  std::vector<unsigned char> m_shownArrow;
  tag_GridCrossInfo m_slots[kSlots];
};
