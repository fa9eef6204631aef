/*
 * Keeps one reader per package file of a folder and picks the one that answers a key. Init and
 * DataUpdate list the folder and add readers through TakeUp; GetCross and HaveCross both run
 * LookUp, each with its own question. m_styles lets LookUp stop at once when no package of the
 * wanted style was taken up, and m_lastHit marks the reader whose index block stays loaded.
 */
#include "raz/cross/package/cross_index_manager.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "raz/baselib/lock.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/png_picture.hpp"

namespace {

constexpr size_t kMaxPath = 511;

bool EndsWithDat(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".dat") == 0;
}

int StyleBit(int style) { return style == 1 ? 2 : 1; }

}  // namespace

bool CCrossIndexManager::ListFolder(std::vector<std::string>& paths) const {
  paths.clear();
  DIR* dir = opendir(m_folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string path = m_folder + "/" + entry->d_name;
    if (path.size() > kMaxPath) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      // Some file systems do not report the type in the listing.
      struct stat info;
      regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) paths.push_back(path);
  }
  closedir(dir);
  // Readers are asked in list order, so sorting keeps the choice among overlapping packages
  // independent of the order the directory gives.
  std::sort(paths.begin(), paths.end());
  return true;
}

void CCrossIndexManager::TakeUp(const std::string& path) {
  auto reader = std::make_unique<CCrossDataRW>();
  // A file that is no package leaves no reader behind, so each DataUpdate tries it again.
  if (reader->Init(path.c_str(), 0) == 0) return;
  m_styles |= StyleBit(reader->Style());
  m_readers.push_back(std::move(reader));
}

int CCrossIndexManager::Init(const char* folder) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_styles = 0;
  m_readers.clear();
  m_lastHit = nullptr;
  if (folder == nullptr) return 1;
  m_folder.assign(folder, strnlen(folder, kMaxPath));
  if (!m_folder.empty() && (m_folder.back() == '/' || m_folder.back() == '\\')) m_folder.pop_back();
  std::vector<std::string> paths;
  ListFolder(paths);
  for (const std::string& path : paths) {
    if (EndsWithDat(path)) TakeUp(path);
  }
  return 1;
}

int CCrossIndexManager::DataUpdate() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  for (auto& reader : m_readers) {
    if (reader->CheckHeader() != 0) continue;
    // Init below drops the reader's loaded block, so it no longer counts as the last hit. It keeps
    // its place in the list even when its file is gone, and the next rescan tries it again.
    if (reader.get() == m_lastHit) m_lastHit = nullptr;
    const std::string path = reader->GetFilePath();
    reader->Init(path.c_str(), reader->Style());
    if (reader->Valid()) m_styles |= StyleBit(reader->Style());
  }
  std::vector<std::string> paths;
  if (!ListFolder(paths)) return 0;
  for (const std::string& path : paths) {
    const bool listed = std::any_of(m_readers.begin(), m_readers.end(),
                                    [&](const auto& reader) { return path == reader->GetFilePath(); });
    if (!listed) TakeUp(path);
  }
  return 1;
}

// The first non-zero answer ends the search, so a background alone is returned without asking
// whether another reader also has the arrow. A newly asked reader that answers 0 is turned
// inactive again, and a new hit turns the former one inactive, so only the last hit keeps its
// block and pictures in memory.
template <class Ask>
int CCrossIndexManager::LookUp(const tag_CrossSearchKey& key, int style, Ask ask) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  const int wanted = style == 1 ? 1 : 0;
  if ((m_styles & StyleBit(wanted)) == 0) return 0;
  if (m_lastHit != nullptr && m_lastHit->Style() == wanted && m_lastHit->CheckRect(key) != 0) {
    const int result = ask(*m_lastHit);
    if (result != 0) return result;
  }
  for (auto& owned : m_readers) {
    CCrossDataRW* reader = owned.get();
    if (reader == m_lastHit || reader->Style() != wanted || reader->CheckRect(key) == 0) continue;
    reader->SetActiveState(1);
    const int result = ask(*reader);
    if (result == 0) {
      reader->SetActiveState(0);
      continue;
    }
    if (m_lastHit != nullptr) m_lastHit->SetActiveState(0);
    m_lastHit = reader;
    return result;
  }
  return 0;
}

int CCrossIndexManager::GetCross(const tag_CrossSearchKey& key, tag_PNGPicture* picture, int style) {
  if (picture != nullptr) *picture = tag_PNGPicture{};
  return LookUp(key, style, [&](CCrossDataRW& reader) { return reader.GetCross(key, picture); });
}

int CCrossIndexManager::HaveCross(const tag_CrossSearchKey& key, int style) {
  return LookUp(key, style, [&](CCrossDataRW& reader) { return reader.HaveCross(key); });
}

int CCrossIndexManager::AddCross(const tag_CrossSearchKey&, const unsigned char*, int, const unsigned char*, int,
                                 int) {
  return 0;
}
