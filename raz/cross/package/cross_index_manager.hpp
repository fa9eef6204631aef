#pragma once
// Every offline junction package of one folder, and the look-up across them:
// the reader that answered last is asked first, then every other reader of
// the requested style whose rectangle covers the key.
//
// Threads: look-ups and rescans take the index's (recursive) mutex; Init runs
// on a fresh index before it is shared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raz/baselib/mutex.hpp"
#include "raz/cross/package/cross_data_rw.hpp"

struct tag_CrossSearchKey;
struct tag_PNGPicture;

class CCrossIndexManager {
 public:
  CCrossIndexManager() = default;
  ~CCrossIndexManager() = default;
  CCrossIndexManager(const CCrossIndexManager&) = delete;
  CCrossIndexManager& operator=(const CCrossIndexManager&) = delete;

  // Takes up every "*.dat" package of the folder (one trailing separator is
  // dropped); a null folder gives 1 and nothing else.
  int Init(const char* folder);
  // Rereads changed packages and takes up new files of any name; 0 when the
  // folder cannot be listed.
  int DataUpdate();
  // 0 nothing, 1 background only, 2 background and arrow. The record points
  // into the answering reader's buffers.
  int GetCross(const tag_CrossSearchKey& key, tag_PNGPicture* picture, int style);
  // 0 nothing, 1 entering road known but no leaving road, 2 both.
  int HaveCross(const tag_CrossSearchKey& key, int style);
  // Stores nothing.
  int AddCross(const tag_CrossSearchKey& key, const unsigned char* back, int backLength, const unsigned char* arrow,
               int arrowLength, int style);

  // Bit 1: a normal package was taken up; bit 2: a 3-D package.
  int StyleMask() const { return m_styles; }
  int ReaderCount() const { return static_cast<int>(m_readers.size()); }
  const CCrossDataRW* Reader(int i) const { return m_readers[static_cast<size_t>(i)].get(); }

 private:
  template <class Ask>
  int LookUp(const tag_CrossSearchKey& key, int style, Ask ask);
  // Regular files of the folder, sorted by name; false when it cannot be listed.
  bool ListFolder(std::vector<std::string>& paths) const;
  void TakeUp(const std::string& path);

  RAZ_BaseLib::Mutex m_mutex;
  std::vector<std::unique_ptr<CCrossDataRW>> m_readers;
  CCrossDataRW* m_lastHit = nullptr;
  std::string m_folder;
  int m_styles = 0;
};
