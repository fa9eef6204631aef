/*
 * Keeps up to a fixed number of keyed byte buffers on disk, in an index file of records (.ind) and
 * a data file of equal-sized blocks (.dat), with a lock file beside them. Items live in a ring of
 * slots: a new key takes the slot at the cursor and evicts what is there, while a known key is
 * replaced in its slot. open must succeed before anything is stored; it loads and checks the
 * records, or starts fresh files when the index cannot be used. m_slots owns the items, m_keys
 * points into them and m_blockUsed flags the blocks they hold, so the three change together. A
 * store marks the old record free, writes the data and only then the new record, so a valid record
 * never names half-written blocks.
 */
#include "mapengine/render/indoor/cache_manager.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

// Rounds up: 2500 bytes in blocks of 1024 give (2500 + 1023) / 1024 = 3 blocks, and 0 bytes give
// 0.
int64_t BlocksFor(int64_t size, int blockSize) { return (size + blockSize - 1) / blockSize; }

}  // namespace

const char* ToString(CacheOpenResult r) {
  switch (r) {
    case CacheOpenResult::kLoaded: return "Loaded";
    case CacheOpenResult::kCreated: return "Created";
    case CacheOpenResult::kRebuiltInterrupted: return "RebuiltInterrupted";
    case CacheOpenResult::kRebuiltDamaged: return "RebuiltDamaged";
    case CacheOpenResult::kUnusableSettings: return "UnusableSettings";
    case CacheOpenResult::kFileError: return "FileError";
    case CacheOpenResult::kInUse: return "InUse";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return "?";
}

const char* ToString(CacheStoreResult r) {
  switch (r) {
    case CacheStoreResult::kStoredNew: return "StoredNew";
    case CacheStoreResult::kReplaced: return "Replaced";
    case CacheStoreResult::kNotOpen: return "NotOpen";
    case CacheStoreResult::kBadItem: return "BadItem";
    case CacheStoreResult::kTooLarge: return "TooLarge";
    case CacheStoreResult::kWriteFailed: return "WriteFailed";
  }
  return "?";
}

CacheManager::CacheManager(std::string folder, std::string name, int extensionSize)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_extensionSize(std::max(0, extensionSize)) {
  m_index.SetOwnedBy("indoor cache");
  m_data.SetOwnedBy("indoor cache");
}

CacheManager::~CacheManager() { close(); }

// A count that is negative or takes the block total to the limit becomes 0, which open then
// refuses as unusable. The product uses the other setting as it stands, so whichever of the two is
// set last is the one checked against both.
void CacheManager::setMaxItemCount(int n) {
  m_maxItems = (n < 0 || static_cast<int64_t>(n) * m_blockCount >= kBlockNumberLimit) ? 0 : n;
}

void CacheManager::setBlockCount(int n) {
  m_blockCount = (n < 0 || static_cast<int64_t>(n) * m_maxItems >= kBlockNumberLimit) ? 0 : n;
}

// The pointers in m_keys are to items m_slots owns, so neither may outlive the other. Item
// pointers handed out earlier are dead after this.
void CacheManager::clearMemory() {
  m_keys.clear();
  m_slots.clear();
  m_blockUsed.clear();
  m_used = 0;
  m_next = 0;
}

// The lock is released last, so that whoever gets it next does not find the index or data file
// still held here.
void CacheManager::close() {
  clearMemory();
  m_index.Close();
  m_data.Close();
  m_lock.Release();
}

// Starts again with the present m_maxItems, m_blockCount and m_blockSize, which may be a loaded
// file's or a widened count rather than the values first set.
bool CacheManager::clear() {
  if (!m_owner.Here("indoor cache") || !isOpen()) return false;
  const std::filesystem::path base = std::filesystem::path(m_folder) / m_name;
  return createIndex(base.string() + ".ind", base.string() + ".dat", true) == CacheOpenResult::kCreated;
}

// Any cache already open is closed first, so a call that fails on its settings leaves nothing
// open. The settings serve only for fresh files; an index that loads brings its own.
CacheOpenResult CacheManager::open() {
  if (!m_owner.Here("indoor cache")) return CacheOpenResult::kInUse;
  close();
  m_dropped = 0;
  if (m_maxItems <= 0 || m_blockCount <= 0 || m_blockSize <= 0 || m_blockSize > kMaxBlockSize ||
      static_cast<int64_t>(m_maxItems) * m_blockCount >= kBlockNumberLimit) {
    return CacheOpenResult::kUnusableSettings;
  }
  if (m_folder.empty() || m_folder.size() > 255 || !IsSafeName(m_name, 64)) return CacheOpenResult::kUnusableSettings;
  const std::filesystem::path base = std::filesystem::path(m_folder) / m_name;
  const std::string index_path = base.string() + ".ind";
  const std::string data_path = base.string() + ".dat";

  switch (m_lock.Acquire(base.string() + ".lock", "indoor cache")) {
    case StoreLockResult::kLocked: break;
    case StoreLockResult::kBusy: return CacheOpenResult::kInUse;
    case StoreLockResult::kError:
    case StoreLockResult::kNoFolder: return CacheOpenResult::kFileError;
  }
  // The files themselves are locked as they open: files another open cache
  // holds (its lock file removed under it) are neither read nor changed.
  if (!m_data.OpenExisting(data_path) && (m_data.Busy() || !m_data.Create(data_path))) {
    const bool busy = m_data.Busy();
    close();
    return busy ? CacheOpenResult::kInUse : CacheOpenResult::kFileError;
  }
  if (!m_index.OpenExisting(index_path)) {
    if (m_index.Busy()) {
      close();
      return CacheOpenResult::kInUse;
    }
    // Without an index no record names a block, so the data file may keep its old bytes: all
    // blocks count as free and are written over. The same holds for an empty index below.
    return createIndex(index_path, data_path, false);
  }
  const int64_t index_size = m_index.Size();
  if (index_size == 0) return createIndex(index_path, data_path, false);

  uint8_t h[kHeaderSize];
  if (index_size < kHeaderSize || !m_index.ReadAt(0, h, sizeof(h))) {
    const CacheOpenResult r = createIndex(index_path, data_path, true);
    // Only a rebuild that worked is reported as such; a file error from createIndex is passed on
    // unchanged.
    return r == CacheOpenResult::kCreated ? CacheOpenResult::kRebuiltDamaged : r;
  }
  // The first header field has two uses: the item count of a finished index, or a negative mark
  // while the file is being created or rewritten.
  const int32_t check = get_i32(h);
  if (check < 0) {
    const CacheOpenResult r = createIndex(index_path, data_path, true);
    return r == CacheOpenResult::kCreated ? CacheOpenResult::kRebuiltInterrupted : r;
  }
  const int32_t max_items = check;
  const int32_t blocks = get_i32(h + 4);
  const int32_t used = get_i32(h + 8);
  const int32_t next = get_i32(h + 12);
  const int32_t block_size = get_i32(h + 16);
  // With 4 slots, 3 used means the cursor must be 3. Once the fourth is stored the cursor wraps to
  // 0, and from then on any value from 0 to 3 is possible.
  const bool header_ok = max_items > 0 && blocks > 0 &&
                         static_cast<int64_t>(max_items) * blocks < kBlockNumberLimit && used >= 0 &&
                         used <= max_items && next >= 0 && next < max_items && block_size > 0 &&
                         block_size <= kMaxBlockSize &&
                         // While the ring fills, the cursor is the count of
                         // used slots: each new key takes the next one.
                         (used == max_items || next == used);
  if (!header_ok) {
    const CacheOpenResult r = createIndex(index_path, data_path, true);
    return r == CacheOpenResult::kCreated ? CacheOpenResult::kRebuiltDamaged : r;
  }
  // A different block size is only reported. The file's value wins, because the offset of each
  // stored block is its number times that size.
  if (block_size != m_blockSize) {
    callback("current cache file block size is %d,difference your setting block size %d\n", block_size, m_blockSize);
  }
  // loadRecords works out its limits from these members, so they must hold the file's values
  // before the call; the settings are kept aside in case it fails.
  const int settings[3] = {m_maxItems, m_blockCount, m_blockSize};
  m_maxItems = max_items;
  m_blockCount = blocks;
  m_blockSize = block_size;
  m_used = used;
  m_next = next;
  m_blockUsed.assign(static_cast<size_t>(max_items) * static_cast<size_t>(blocks), 0);
  m_slots.resize(static_cast<size_t>(max_items));
  if (!loadRecords(index_size)) {
    // The fresh files take the settings, not the damaged file's values.
    m_maxItems = settings[0];
    m_blockCount = settings[1];
    m_blockSize = settings[2];
    clearMemory();
    const CacheOpenResult r = createIndex(index_path, data_path, true);
    return r == CacheOpenResult::kCreated ? CacheOpenResult::kRebuiltDamaged : r;
  }
  return CacheOpenResult::kLoaded;
}

// Memory is cleared first so that the header gets 0 used slots and cursor 0. The header is written
// with -1 and then with the real count: a stop in between leaves a marked index that the next open
// rebuilds. If the stop comes after a new data file but before the new index, old records with
// data fail the range check in loadRecords.
CacheOpenResult CacheManager::createIndex(const std::string& indexPath, const std::string& dataPath, bool truncateData) {
  clearMemory();
  if (truncateData && !m_data.Create(dataPath)) {
    m_index.Close();
    return CacheOpenResult::kFileError;
  }
  if (!m_index.Create(indexPath) || !writeHeader(-1) || !writeHeader(m_maxItems)) {
    close();
    return CacheOpenResult::kFileError;
  }
  m_blockUsed.assign(static_cast<size_t>(m_maxItems) * static_cast<size_t>(m_blockCount), 0);
  m_slots.resize(static_cast<size_t>(m_maxItems));
  return CacheOpenResult::kCreated;
}

// Five 32-bit fields at offsets 0, 4, 8, 12 and 16. Used count and cursor lie side by side at 8,
// which lets storeItem update the two in one write without touching the check.
bool CacheManager::writeHeader(int32_t check) {
  uint8_t h[kHeaderSize];
  put_u32(h, static_cast<uint32_t>(check));
  put_u32(h + 4, static_cast<uint32_t>(m_blockCount));
  put_u32(h + 8, static_cast<uint32_t>(m_used));
  put_u32(h + 12, static_cast<uint32_t>(m_next));
  put_u32(h + 16, static_cast<uint32_t>(m_blockSize));
  return m_index.WriteAt(0, h, sizeof(h));
}

// False, for a cut-off or unreadable index, makes open rebuild everything. A single bad record
// costs only itself: it is marked free on disk and counted in m_dropped. Records are first checked
// one by one, then against each other, and only those that pass both reach m_slots and
// m_blockUsed.
bool CacheManager::loadRecords(int64_t indexSize) {
  const int record_size = recordSize();
  const int64_t area = static_cast<int64_t>(m_used) * record_size;
  if (indexSize < kHeaderSize + area) return false;  // records cut off
  std::vector<uint8_t> raw(static_cast<size_t>(area));
  if (area > 0 && !m_index.ReadAt(kHeaderSize, raw.data(), raw.size())) return false;

  const int64_t data_size = m_data.Size();
  const int64_t block_total = static_cast<int64_t>(m_maxItems) * m_blockCount;
  const int64_t item_limit = static_cast<int64_t>(m_blockCount) * m_blockSize;
  std::vector<std::unique_ptr<IndexItem>> items(static_cast<size_t>(m_used));
  std::vector<int> owners(static_cast<size_t>(block_total), 0);
  std::unordered_map<std::string, int> key_count;
  std::vector<int> repair;
  for (int slot = 0; slot < m_used; ++slot) {
    std::unique_ptr<IndexItem> item = generateIndexItem();
    const bool fields_ok = item->readIndexFromBuffer(raw.data() + static_cast<size_t>(slot) * record_size, m_blockCount);
    if (item->valid == 0) continue;  // a free slot: its other bytes mean nothing
    bool ok = fields_ok && item->key[0] != '\0' && item->dataSize >= 0 && item->dataSize <= item_limit;
    const int64_t need = ok ? BlocksFor(item->dataSize, m_blockSize) : 0;
    for (int64_t i = 0; ok && i < m_blockCount; ++i) {
      const int16_t b = item->blocks[static_cast<size_t>(i)];
      if (i < need) {
        // The last block needs only its used bytes in the file. For 2500 bytes in blocks of 1024
        // the chunks are 1024, 1024 and 2500 - 2 * 1024 = 452. Entries past the needed ones must
        // be -1, so a record cannot hold blocks its size does not explain.
        const int64_t chunk = i + 1 < need ? m_blockSize : item->dataSize - static_cast<int64_t>(m_blockSize) * (need - 1);
        ok = b >= 0 && b < block_total && static_cast<int64_t>(b) * m_blockSize + chunk <= data_size;
      } else {
        ok = b == -1;
      }
    }
    if (!ok) {
      repair.push_back(slot);
      continue;
    }
    item->slot = static_cast<int16_t>(slot);
    for (int64_t i = 0; i < need; ++i) owners[static_cast<size_t>(item->blocks[static_cast<size_t>(i)])]++;
    key_count[item->keyText()]++;
    items[static_cast<size_t>(slot)] = std::move(item);
  }
  // A block claimed twice, or a key held twice, cannot be trusted in any of
  // its records: either could hand out the other's bytes.
  for (int slot = 0; slot < m_used; ++slot) {
    std::unique_ptr<IndexItem>& item = items[static_cast<size_t>(slot)];
    if (item == nullptr) continue;
    // Both parties are dropped: two records naming block 7 give an owner count of 2, and each then
    // fails here.
    bool ok = key_count[item->keyText()] == 1;
    for (int16_t b : item->blocks) {
      if (b >= 0 && owners[static_cast<size_t>(b)] != 1) ok = false;
    }
    if (!ok) {
      repair.push_back(slot);
      item.reset();
      continue;
    }
    for (int16_t b : item->blocks) {
      if (b >= 0) m_blockUsed[static_cast<size_t>(b)] = 1;
    }
    m_keys.emplace(item->keyText(), item.get());
    m_slots[static_cast<size_t>(slot)] = std::move(item);
  }
  // Second keys (a subclass's) never displace a record's own key.
  m_loading = true;
  // For a plain item this finds its own entry and changes nothing. While m_loading is set,
  // enterKey leaves a key that is already taken alone instead of removing its holder.
  for (auto& item : m_slots) {
    if (item != nullptr) addIndexToMap(item.get());
  }
  m_loading = false;
  // The result is not looked at: a record whose flag could not be cleared is checked again at the
  // next open.
  for (int slot : repair) writeValidFlag(slot, 0);
  m_dropped = static_cast<int>(repair.size());
  return true;
}

std::unique_ptr<IndexItem> CacheManager::generateIndexItem() const { return std::make_unique<IndexItem>(); }

// Copies only what the caller of storeItem supplies. Slot, blocks, valid flag and check belong to
// the record, so storeItem and removeItem fill them in afterwards.
void CacheManager::copyIndexItem(IndexItem& target, const IndexItem& source) const {
  std::memcpy(target.key, source.key, sizeof(target.key));
  target.dataSize = source.dataSize;
}

std::unique_ptr<IndexItem> CacheManager::copyIndexItem(const IndexItem& source) const {
  auto item = generateIndexItem();
  copyIndexItem(*item, source);
  return item;
}

void CacheManager::addIndexToMap(IndexItem* item) { enterKey(item->keyText(), item); }

void CacheManager::removeIndexFromMap(IndexItem* item) { leaveKey(item->keyText(), item); }

// Outside loading, the newcomer wins: another item holding the key is removed altogether, from the
// file too. That removal can erase the map entry, so the iterator is not used after it and the key
// is looked up afresh.
void CacheManager::enterKey(const std::string& key, IndexItem* item) {
  auto it = m_keys.find(key);
  if (it == m_keys.end()) {
    m_keys.emplace(key, item);
    return;
  }
  if (it->second == item || m_loading) return;
  removeItem(it->second);
  m_keys[key] = item;
}

// Erases the entry only if it still points to this item; a key since taken over by another item
// stays with that one.
void CacheManager::leaveKey(const std::string& key, const IndexItem* item) {
  auto it = m_keys.find(key);
  if (it != m_keys.end() && it->second == item) m_keys.erase(it);
}

IndexItem* CacheManager::findItem(const std::string& key) const {
  if (!m_owner.Here("indoor cache")) return nullptr;
  auto it = m_keys.find(key);
  return it == m_keys.end() ? nullptr : it->second;
}

const IndexItem* CacheManager::getItem(const std::string& key) const { return findItem(key); }

// Reads and verifies the data on first use only; afterwards, or after a store in this session, the
// checked flag spares the read. Null can also mean that the item has just failed its check and
// been removed.
const IndexItem* CacheManager::getCheckedItem(const std::string& key) {
  IndexItem* item = findItem(key);
  if (item == nullptr || item->checked) return item;
  return checkedData(item) ? item : nullptr;
}

// Slots run from 0 to m_used - 1. One whose item was removed still counts as used and gives null
// until the cursor comes round to it.
const IndexItem* CacheManager::getItem(int slot) const {
  if (!m_owner.Here("indoor cache")) return nullptr;
  if (slot < 0 || slot >= m_used || static_cast<size_t>(slot) >= m_slots.size()) return nullptr;
  return m_slots[static_cast<size_t>(slot)].get();
}

int CacheManager::usedBlocks() const {
  int n = 0;
  for (uint8_t u : m_blockUsed) n += u;
  return n;
}

// The valid flag is the first byte of a record, so one single-byte write frees the slot on disk.
bool CacheManager::writeValidFlag(int slot, uint8_t flag) { return m_index.WriteAt(static_cast<uint64_t>(recordOffset(slot)), &flag, 1); }

bool CacheManager::rewriteRecord(const IndexItem& item) {
  std::vector<uint8_t> record(static_cast<size_t>(recordSize()), 0);
  item.writeIndexToBuffer(record.data());
  return m_index.WriteAt(static_cast<uint64_t>(recordOffset(item.slot)), record.data(), record.size());
}

// Changes memory only. The record on disk must be marked free before these blocks are written
// again, or it would name another item's bytes.
void CacheManager::freeBlocks(const IndexItem& item) {
  for (int16_t b : item.blocks) {
    if (b >= 0 && static_cast<size_t>(b) < m_blockUsed.size()) m_blockUsed[static_cast<size_t>(b)] = 0;
  }
}

// Drops the item from memory, not from the file. The keys and blocks are read from the item, so it
// is destroyed last; an already empty slot is left as it is.
void CacheManager::forget(int slot) {
  std::unique_ptr<IndexItem>& item = m_slots[static_cast<size_t>(slot)];
  if (item == nullptr) return;
  removeIndexFromMap(item.get());
  freeBlocks(*item);
  item.reset();
}

// Widens every record to `count` block entries, which must not be below the present count, as
// shorter lists would lose blocks. Block numbers stay the same, so the data file is not touched.
// kStoredNew here only means success, and storeItem tests for it.
CacheStoreResult CacheManager::updateBlockCount(int count) {
  if (static_cast<int64_t>(m_maxItems) * count >= kBlockNumberLimit) return CacheStoreResult::kTooLarge;
  m_blockCount = count;
  const int record_size = recordSize();
  // Zero-filled, so the records of free slots keep a valid flag of 0.
  std::vector<uint8_t> file(static_cast<size_t>(kHeaderSize + static_cast<int64_t>(m_used) * record_size), 0);
  for (auto& item : m_slots) {
    if (item == nullptr) continue;
    item->blocks.resize(static_cast<size_t>(count), -1);
    if (item->slot < m_used) item->writeIndexToBuffer(file.data() + recordOffset(item->slot));
  }
  put_u32(file.data(), static_cast<uint32_t>(-1));
  put_u32(file.data() + 4, static_cast<uint32_t>(m_blockCount));
  put_u32(file.data() + 8, static_cast<uint32_t>(m_used));
  put_u32(file.data() + 12, static_cast<uint32_t>(m_next));
  put_u32(file.data() + 16, static_cast<uint32_t>(m_blockSize));
  // Marked as being rewritten first: a crash before the last write leaves a
  // file that the next open recreates instead of misreading.
  const uint8_t mark[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (!m_index.WriteAt(0, mark, sizeof(mark)) || !m_index.WriteAt(0, file.data(), file.size()) ||
      !writeHeader(m_maxItems)) {
    // The file is left marked; memory no longer matches it.
    close();
    return CacheStoreResult::kWriteFailed;
  }
  // The total grows with the count: 4 items going from 3 to 5 blocks each need 20 flags instead of
  // 12.
  std::vector<uint8_t> used(static_cast<size_t>(m_maxItems) * static_cast<size_t>(count), 0);
  for (auto& item : m_slots) {
    if (item == nullptr) continue;
    for (int16_t b : item->blocks) {
      if (b >= 0) used[static_cast<size_t>(b)] = 1;
    }
  }
  m_blockUsed.swap(used);
  return CacheStoreResult::kStoredNew;
}

// A replaced item keeps its slot and so its turn for eviction; storing it again does not make it
// younger. Once the slot has been taken, any failure drops its item, so a failed replacement loses
// the old data as well.
CacheStoreResult CacheManager::storeItem(const IndexItem& item, const uint8_t* data) {
  if (!isOpen() || !m_owner.Here("indoor cache")) return CacheStoreResult::kNotOpen;
  if (item.dataSize < 0 || (item.dataSize > 0 && data == nullptr)) return CacheStoreResult::kBadItem;
  std::unique_ptr<IndexItem> fresh = copyIndexItem(item);
  // The key must be non-empty and end within its field, since it is used as a zero-terminated
  // string.
  if (fresh == nullptr || fresh->key[0] == '\0' || std::memchr(fresh->key, '\0', sizeof(fresh->key)) == nullptr) {
    return CacheStoreResult::kBadItem;
  }
  const int64_t needed = BlocksFor(item.dataSize, m_blockSize);
  if (needed > m_blockCount) {
    // Compared while still 64 bits wide, before the cast to int could cut the number.
    if (needed >= kBlockNumberLimit) return CacheStoreResult::kTooLarge;
    const CacheStoreResult widened = updateBlockCount(static_cast<int>(needed));
    if (widened != CacheStoreResult::kStoredNew) return widened;
  }

  IndexItem* target = findItem(fresh->keyText());
  const bool is_new = target == nullptr;
  bool had_record = true;
  int slot = 0;
  if (!is_new) {
    // The old keys must leave the map before the copy overwrites the key text they are found by.
    removeIndexFromMap(target);
    copyIndexItem(*target, *fresh);
    slot = target->slot;
  } else {
    slot = m_next;
    // An empty slot has no valid record on disk: it was freed earlier or lies beyond the used
    // ones. The write of the flag can then be skipped.
    had_record = m_slots[static_cast<size_t>(slot)] != nullptr;
    forget(slot);
    fresh->slot = static_cast<int16_t>(slot);
    m_slots[static_cast<size_t>(slot)] = std::move(fresh);
    target = m_slots[static_cast<size_t>(slot)].get();
  }
  auto fail = [&] {
    forget(slot);
    return CacheStoreResult::kWriteFailed;
  };
  // The record on disk still names the blocks about to be reused.
  if (had_record && !writeValidFlag(slot, 0)) return fail();
  // A full ring moves its cursor past the slot before the new record goes
  // in: the header and the record are two writes, and a record written under
  // a cursor that still points at it would be the next one evicted, ahead of
  // the oldest. Stopped between the two, the slot is free and behind the
  // cursor, as after a removal. A ring still filling writes its counts
  // last: a record beyond the used slots is not read.
  const bool ring_full = is_new && m_used >= m_maxItems;
  if (ring_full) {
    const int next = m_next + 1 >= m_maxItems ? 0 : m_next + 1;
    uint8_t counts[8];
    put_u32(counts, static_cast<uint32_t>(m_used));
    put_u32(counts + 4, static_cast<uint32_t>(next));
    if (!m_index.WriteAt(8, counts, sizeof(counts))) return fail();
    m_next = next;
  }
  freeBlocks(*target);
  target->blocks.assign(static_cast<size_t>(m_blockCount), -1);
  int64_t found = 0;
  // Takes the lowest free numbers; they need not be adjacent. Enough are free, because the total
  // allows every slot its full count: with 4 items of 3 blocks, the other three hold at most 9 of
  // 12.
  for (size_t b = 0; b < m_blockUsed.size() && found < needed; ++b) {
    if (m_blockUsed[b] != 0) continue;
    target->blocks[static_cast<size_t>(found++)] = static_cast<int16_t>(b);
    m_blockUsed[b] = 1;
  }
  if (found < needed) return fail();

  std::vector<uint8_t> tail;
  int64_t done = 0;
  for (int64_t i = 0; i < needed; ++i) {
    const int64_t chunk = std::min<int64_t>(m_blockSize, item.dataSize - done);
    const uint64_t offset = static_cast<uint64_t>(target->blocks[static_cast<size_t>(i)]) * static_cast<uint64_t>(m_blockSize);
    bool ok = true;
    if (chunk == m_blockSize) {
      ok = m_data.WriteAt(offset, data + done, static_cast<size_t>(chunk));
    } else {
      // The last, partly filled block is padded with zeros to full size: 452 bytes of data get 572
      // zeros after them in a block of 1024.
      tail.assign(static_cast<size_t>(m_blockSize), 0);
      std::memcpy(tail.data(), data + done, static_cast<size_t>(chunk));
      ok = m_data.WriteAt(offset, tail.data(), tail.size());
    }
    if (!ok) return fail();
    done += chunk;
  }
  target->valid = 1;
  // The check has to be sealed before rewriteRecord, which writes it out with the record.
  target->seal(data, static_cast<size_t>(item.dataSize));
  target->checked = true;
  if (!rewriteRecord(*target)) return fail();
  if (is_new && !ring_full) {
    // Storing the last of 4 slots takes used from 3 to 4 and the cursor from 3 to 0; from then on
    // the ring is full and evicts.
    m_used = std::min(m_maxItems, m_used + 1);
    m_next = m_next + 1 >= m_maxItems ? 0 : m_next + 1;
    uint8_t counts[8];
    put_u32(counts, static_cast<uint32_t>(m_used));
    put_u32(counts + 4, static_cast<uint32_t>(m_next));
    if (!m_index.WriteAt(8, counts, sizeof(counts))) return fail();
  }
  // Keys are entered last, so a lookup cannot find an item whose record or counts failed to reach
  // the file.
  addIndexToMap(target);
  return is_new ? CacheStoreResult::kStoredNew : CacheStoreResult::kReplaced;
}

// Takes only the very item its slot holds, and reads the slot from it, so the pointer must still
// be live. On success the item is destroyed and its slot stays empty until the cursor reaches it.
bool CacheManager::removeItem(const IndexItem* item) {
  if (item == nullptr || !m_index.IsOpen() || !m_owner.Here("indoor cache") || item->slot < 0 || static_cast<size_t>(item->slot) >= m_slots.size() ||
      m_slots[static_cast<size_t>(item->slot)].get() != item) {
    return false;
  }
  IndexItem* held = m_slots[static_cast<size_t>(item->slot)].get();
  // The free record is written first, from a copy: a removal that does not
  // reach the file is reported, and the item stays as the file still has it
  // (it would come back at the next open otherwise).
  std::unique_ptr<IndexItem> freed = copyIndexItem(*held);
  if (freed == nullptr) return false;
  freed->slot = held->slot;
  freed->blocks = held->blocks;
  freed->valid = 0;
  freed->dataSize = 0;
  // A free record's check, so that a flag turned back to 1 does not make it
  // an item again.
  freed->seal(nullptr, 0);
  if (!rewriteRecord(*freed)) {
    callback("cache item %s cannot be removed: its record could not be written\n", held->key);
    return false;
  }
  forget(held->slot);
  return true;
}

bool CacheManager::removeItem(const std::string& key) { return removeItem(findItem(key)); }

// Reads the slot from the item itself, so a pointer kept past the item's removal must not be
// passed.
bool CacheManager::holds(const IndexItem* item) const {
  return item != nullptr && item->slot >= 0 && static_cast<size_t>(item->slot) < m_slots.size() &&
         m_slots[static_cast<size_t>(item->slot)].get() == item && item->valid == 1;
}

// Reads just the item's bytes, not the padding of its last block. An entry of -1 or the end of the
// list before dataSize bytes are read gives nothing; an item of size 0 gives an empty buffer.
std::optional<std::vector<uint8_t>> CacheManager::readData(const IndexItem& item) const {
  if (item.dataSize < 0) return std::nullopt;
  std::vector<uint8_t> out(static_cast<size_t>(item.dataSize));
  int64_t done = 0;
  for (int16_t b : item.blocks) {
    if (done >= item.dataSize) break;
    if (b < 0) return std::nullopt;
    const int64_t chunk = std::min<int64_t>(m_blockSize, item.dataSize - done);
    if (!m_data.ReadAt(static_cast<uint64_t>(b) * static_cast<uint64_t>(m_blockSize), out.data() + done,
                       static_cast<size_t>(chunk))) {
      return std::nullopt;
    }
    done += chunk;
  }
  if (done != item.dataSize) return std::nullopt;
  return out;
}

// A failed read leaves the item in place, as the data may still be good; a failed check removes
// it. The message comes before the removal, which destroys the item and its key.
std::optional<std::vector<uint8_t>> CacheManager::checkedData(IndexItem* item) {
  if (!holds(item)) return std::nullopt;
  std::optional<std::vector<uint8_t>> data = readData(*item);
  if (!data) return std::nullopt;
  if (!item->verify(data->data(), data->size())) {
    callback("cache item %s failed its check and is dropped\n", item->key);
    removeItem(item);
    return std::nullopt;
  }
  item->checked = true;
  return data;
}

// Verifies the data on every call, whatever the checked flag says. An item of size 0 gives no
// buffer here, though getCheckedItem can return it.
std::optional<std::vector<uint8_t>> CacheManager::getCacheBuffer(const IndexItem* item) {
  if (!holds(item) || item->dataSize <= 0) return std::nullopt;
  return checkedData(m_slots[static_cast<size_t>(item->slot)].get());
}

// An unknown key passes null on, which holds() turns down.
std::optional<std::vector<uint8_t>> CacheManager::getCacheBuffer(const std::string& key) {
  return getCacheBuffer(findItem(key));
}
