/*
 * Stores tiles in a data file cut into equal blocks, with an index file mirrored in memory. Open
 * fills the mirror, dropping records that contradict each other or the data file. A save clears
 * the next ring position, claims free blocks, writes the bytes, then the record and the header; a
 * read goes from name to record to blocks. m_ring owns the records, m_names points at the same
 * objects and m_blockUsed flags their blocks, so the three must change together.
 */
#include "mapengine/data/store/recycle_db.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

constexpr uint32_t kHeaderSize = 8;
// One less than the 20-byte name field, so that a terminating NUL still fits.
constexpr size_t kMaxName = 19;

// Rounds up: 25,000 bytes need 1 block, 25,001 need 2, and 0 need none.
uint32_t BlocksFor(uint32_t size) { return (size + TvRecycleDb::kBlockSize - 1) / TvRecycleDb::kBlockSize; }

}  // namespace

void TvRecyleDBIndexItem::SetWithDataBuffer(const uint8_t* b) {
  valid = b[0];
  std::memcpy(name, b + 1, 20);
  for (int i = 0; i < 8; ++i) blocks[i] = get_i16(b + 21 + 2 * i);
  size = get_u32(b + 37);
}

void TvRecyleDBIndexItem::SetBufferData(uint8_t* b) const {
  b[0] = valid;
  std::memcpy(b + 1, name, 20);
  for (int i = 0; i < 8; ++i) put_u16(b + 21 + 2 * i, static_cast<uint16_t>(blocks[i]));
  put_u32(b + 37, size);
}

TvRecycleDb::TvRecycleDb(const char* folder, const char* ringName) : m_blockUsed(kBlockCount, 0) {
  if (folder != nullptr && ringName != nullptr && std::strlen(folder) <= 255 && IsSafeName(ringName, kMaxName)) {
    m_folder = folder;
    m_name = ringName;
    m_usable = !m_folder.empty();
  }
  m_index.SetOwnedBy("raster ring cache");
  m_data.SetOwnedBy("raster ring cache");
}

TvRecycleDb::~TvRecycleDb() { Close(); }

bool TvRecycleDb::Open() {
  Close();
  if (!m_usable) return false;
  const std::filesystem::path base = std::filesystem::path(m_folder) / m_name;
  const std::string index_path = base.string() + ".ind";
  const std::string data_path = base.string() + ".dat";
  // Files another open ring holds are neither read nor changed.
  if (!m_data.OpenExisting(data_path) && (m_data.Busy() || !m_data.Create(data_path))) return false;
  // The data file has to be open by now, because LoadIndex measures block numbers against its
  // size.
  bool loaded = m_index.OpenExisting(index_path) && LoadIndex();
  if (!loaded) {
    // The data file stays; all its blocks count as free.
    const bool busy = m_index.Busy();
    Close();
    if (busy) return false;
    // Close has let go of the data file too, so it is opened again before a new index is made for
    // it.
    if (!m_data.OpenExisting(data_path)) return false;
    if (!m_index.Create(index_path) || !CreateIndex()) {
      Close();
      return false;
    }
  }
  return true;
}

bool TvRecycleDb::CreateIndex() {
  m_next = 0;
  m_inUse = 0;
  uint8_t h[kHeaderSize] = {};
  return m_index.WriteAt(0, h, sizeof(h));
}

bool TvRecycleDb::LoadIndex() {
  const int64_t index_size = m_index.Size();
  const int64_t data_size = m_data.Size();
  if (index_size == 0) return CreateIndex();
  uint8_t h[kHeaderSize];
  if (!m_index.ReadAt(0, h, sizeof(h))) return false;
  const uint32_t in_use = get_u32(h);
  const uint32_t next = get_u32(h + 4);
  // While the ring fills, the next position is the count in use.
  if (in_use > kRingSize || next >= kRingSize || (in_use < kRingSize && next != in_use)) return false;
  // A ring with 3 positions in use must name 3 as the next; a full one may name 0 to 499, which is
  // then the oldest position.
  m_inUse = in_use;
  m_next = next;

  std::vector<uint8_t> raw(static_cast<size_t>(in_use) * TvRecyleDBIndexItem::kFileSize, 0);
  const size_t got = m_index.ReadSomeAt(kHeaderSize, raw.data(), raw.size());
  // Records wait here until the whole index is read, since a later position can still clash with
  // an earlier one over a block or a name.
  std::vector<TvRecyleDBIndexItem*> items(in_use, nullptr);
  std::vector<int> owners(kBlockCount, 0);
  std::unordered_map<std::string, int> name_count;
  std::vector<uint32_t> repair;
  for (uint32_t pos = 0; pos < in_use; ++pos) {
    // With 100 bytes read, positions 0 and 1 (82 bytes) are whole; position 2 would end at 123 and
    // stops the loop.
    if ((pos + 1) * TvRecyleDBIndexItem::kFileSize > got) break;  // a cut index: the rest is gone
    auto* item = new TvRecyleDBIndexItem;
    item->SetWithDataBuffer(raw.data() + pos * TvRecyleDBIndexItem::kFileSize);
    item->position = static_cast<int32_t>(pos);
    if (item->valid == 0) {
      delete item;
      continue;
    }
    const int len = FieldTextLength(item->name, sizeof(item->name));
    bool ok = item->valid == 1 && len > 0 && IsSafeName(std::string_view(item->name, static_cast<size_t>(len)), kMaxName) &&
              item->size >= 1 && item->size <= kMaxTileSize;
    const uint32_t need = ok ? BlocksFor(item->size) : 0;
    for (uint32_t i = 0; ok && i < 8; ++i) {
      const int16_t b = item->blocks[i];
      if (i < need) {
        // The last block needs only its used part inside the file: 60,000 bytes take chunks of
        // 25,000, 25,000 and 10,000.
        uint32_t chunk = i + 1 < need ? kBlockSize : item->size - kBlockSize * (need - 1);
        ok = b >= 0 && b < kBlockCount && static_cast<int64_t>(b) * kBlockSize + chunk <= data_size;
      } else {
        ok = b == -1;
      }
    }
    if (!ok) {
      repair.push_back(pos);
      delete item;
      continue;
    }
    std::memset(item->name + len, 0, sizeof(item->name) - static_cast<size_t>(len));
    // Records refused above make no claims, so they do not pull down a sound one. A record that
    // lists one block twice counts 2 and fails the check below.
    for (uint32_t i = 0; i < need; ++i) owners[static_cast<size_t>(item->blocks[i])]++;
    name_count[item->name]++;
    items[pos] = item;
  }
  // A block claimed twice, or a name held twice, cannot be trusted in any of
  // its records: either could hand out the other's bytes.
  for (uint32_t pos = 0; pos < in_use; ++pos) {
    TvRecyleDBIndexItem* item = items[pos];
    if (item == nullptr) continue;
    bool ok = name_count[item->name] == 1;
    for (uint32_t i = 0; ok && i < BlocksFor(item->size); ++i) ok = owners[static_cast<size_t>(item->blocks[i])] == 1;
    if (!ok) {
      repair.push_back(pos);
      delete item;
      continue;
    }
    for (uint32_t i = 0; i < BlocksFor(item->size); ++i) m_blockUsed[static_cast<size_t>(item->blocks[i])] = 1;
    m_ring[pos] = item;
    m_names.emplace(item->name, item);
  }
  for (uint32_t pos : repair) Invalidate(pos);
  return true;
}

// Writes nothing, as saves and drops have already written their changes. Records are deleted
// through m_ring alone, since m_names holds the same pointers.
void TvRecycleDb::Close() {
  for (auto*& item : m_ring) {
    delete item;
    item = nullptr;
  }
  m_names.clear();
  std::fill(m_blockUsed.begin(), m_blockUsed.end(), 0);
  m_next = 0;
  m_inUse = 0;
  m_index.Close();
  m_data.Close();
}

void TvRecycleDb::WriteHeader() {
  uint8_t h[kHeaderSize];
  put_u32(h, m_inUse);
  put_u32(h + 4, m_next);
  m_index.WriteAt(0, h, sizeof(h));
}

void TvRecycleDb::WriteRecord(const TvRecyleDBIndexItem& item, uint32_t position) {
  uint8_t b[TvRecyleDBIndexItem::kFileSize];
  item.SetBufferData(b);
  m_index.WriteAt(kHeaderSize + position * TvRecyleDBIndexItem::kFileSize, b, sizeof(b));
}

// Clears only the valid flag, the record's first byte; LoadIndex skips the record on that byte.
void TvRecycleDb::Invalidate(uint32_t position) {
  uint8_t zero = 0;
  m_index.WriteAt(kHeaderSize + position * TvRecyleDBIndexItem::kFileSize, &zero, 1);
}

// Skips the -1 entries, so it also serves a record that got only some of its blocks.
void TvRecycleDb::FreeBlocks(const TvRecyleDBIndexItem& item) {
  for (int16_t b : item.blocks) {
    if (b >= 0 && b < kBlockCount) m_blockUsed[static_cast<size_t>(b)] = 0;
  }
}

// Empties one position. The name is erased before the delete because the key is read from the
// record itself. m_next and m_inUse do not move, so a gap stays until the ring comes round to it.
void TvRecycleDb::Drop(uint32_t position) {
  TvRecyleDBIndexItem* item = m_ring[position];
  if (item == nullptr) return;
  Invalidate(position);
  FreeBlocks(*item);
  m_names.erase(item->name);
  delete item;
  m_ring[position] = nullptr;
}

// Searches from block 0 up and may end with fewer than needed. With mark set even a short result
// stays marked, so the caller has to release it.
int TvRecycleDb::FindBlockInfo(uint32_t size, int16_t blocks[8], bool mark) {
  for (int i = 0; i < 8; ++i) blocks[i] = -1;
  const uint32_t need = BlocksFor(size);
  int found = 0;
  for (int b = 0; b < kBlockCount && static_cast<uint32_t>(found) < need && found < 8; ++b) {
    if (m_blockUsed[static_cast<size_t>(b)] != 0) continue;
    blocks[found++] = static_cast<int16_t>(b);
    if (mark) m_blockUsed[static_cast<size_t>(b)] = 1;
  }
  return found;
}

int TvRecycleDb::SaveData(const char* name, const void* bytes, uint32_t size) {
  if (!m_index.IsOpen() || !m_data.IsOpen() || !m_owner.Here("raster ring cache")) return 1;
  if (name == nullptr || !IsSafeName(name, kMaxName) || bytes == nullptr || size == 0 || size > kMaxTileSize) return 1;
  auto same = m_names.find(name);
  // The old copy leaves a gap at its position and the new one goes to the next, so a replaced tile
  // counts as the newest.
  if (same != m_names.end()) Drop(static_cast<uint32_t>(same->second->position));

  const uint32_t pos = m_next;
  // Dropping first also frees this position's blocks: the other 499 records hold at most 3,992 of
  // the 4,000, which leaves 8 for the largest tile.
  Drop(pos);
  auto* item = new TvRecyleDBIndexItem;
  std::strncpy(item->name, name, kMaxName);
  item->size = size;
  item->position = static_cast<int32_t>(pos);
  if (FindBlockInfo(size, item->blocks, true) != static_cast<int>(BlocksFor(size))) {
    FreeBlocks(*item);
    delete item;
    return 1;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0, done = 0; done < size; ++i) {
    const uint32_t chunk = std::min(kBlockSize, size - done);
    if (!m_data.WriteAt(static_cast<uint64_t>(item->blocks[i]) * kBlockSize, p + done, chunk)) {
      FreeBlocks(*item);
      delete item;
      return 1;
    }
    done += chunk;
  }
  WriteRecord(*item, pos);
  m_ring[pos] = item;
  m_names[item->name] = item;
  m_next = pos + 1 == kRingSize ? 0 : pos + 1;
  // While the ring fills, this keeps the count equal to the next position, as LoadIndex demands.
  // Saving at 499 gives count 500 and next 0, and the count then stays.
  if (m_inUse < kRingSize) m_inUse = pos + 1;
  WriteHeader();
  return 0;
}

uint8_t* TvRecycleDb::GetData(const char* name, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (name == nullptr || !m_owner.Here("raster ring cache")) return nullptr;
  auto it = m_names.find(name);
  if (it == m_names.end()) return nullptr;
  const TvRecyleDBIndexItem& item = *it->second;
  auto* out = static_cast<uint8_t*>(std::malloc(item.size));
  if (out == nullptr) return nullptr;
  uint32_t done = 0;
  for (int i = 0; i < 8 && item.blocks[i] != -1 && done < item.size; ++i) {
    const uint32_t chunk = std::min(kBlockSize, item.size - done);
    if (!m_data.ReadAt(static_cast<uint64_t>(item.blocks[i]) * kBlockSize, out + done, chunk)) {
      std::free(out);
      return nullptr;
    }
    done += chunk;
  }
  // Refuses a block list that ends before the size is covered.
  if (done != item.size) {
    std::free(out);
    return nullptr;
  }
  if (size != nullptr) *size = item.size;
  return out;
}

int TvRecycleDb::DeleteData(const char* name) {
  if (name == nullptr || !m_owner.Here("raster ring cache")) return 0;
  auto it = m_names.find(name);
  if (it == m_names.end()) return 0;
  Drop(static_cast<uint32_t>(it->second->position));
  return 1;
}

int TvRecycleDb::UsedBlocks() const {
  int n = 0;
  for (uint8_t u : m_blockUsed) n += u;
  return n;
}
