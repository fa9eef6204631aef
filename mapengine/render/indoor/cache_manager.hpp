#pragma once
// A small persistent key-value store of two files in one folder:
//
//   <folder>/<name>.ind  index: a 20-byte header, then one fixed-size record
//                        per slot (IndexItem, plus a subclass's extension)
//   <folder>/<name>.dat  data: block b at b x block size; an item's data is
//                        its blocks in list order, the last one zero-padded
//
// Index header (little-endian i32 each):
//   0   check value: -1 while the header or the whole file is rewritten, the
//       maximum item count when the file is consistent
//   4   blocks per item     8   used slots     12  next slot (ring cursor)
//   16  block size in bytes
//
// Items replace each other in ring order of their slots: a new key always
// takes the cursor's slot, evicting what was there however recently it was
// used; a key stored again keeps its slot. An item larger than the blocks
// per item allows widens every record first, as long as the block numbers
// (i16) still fit: maximum items x blocks per item stays below 32768.
//
// The files are untrusted. Opening checks the header (counts, cursor, block
// size, record area inside the file, a cursor equal to the used slots until
// the ring is full) and treats a damaged header, like one
// left at -1 by an interrupted rewrite, as an empty cache: both files are
// recreated. Each record is checked (flag, key, size, block numbers inside
// the data file and owned by one record, one record per key); a record that
// fails is dropped and marked free in the file, the others stay.
//
// Each item's record carries a check of its fields and data when its kind
// has room for one (IndexItem::seal): data is handed out only when it gives
// the check, and an item that fails is removed, a miss to fetch again.
//
// Writing order: a record that is about to give up its blocks is marked free
// on disk before any of them is overwritten, and an item's record is written
// only after its data. A process killed half way therefore never leaves a
// key pointing at another item's bytes.
//
// One owner: an open cache holds an exclusive lock on "<folder>/<name>.lock"
// and on its two files until it closes, and a second open of the same files,
// in this process or another, is refused before it reads or changes them
// (kInUse), also when the lock file was removed or replaced meanwhile. A
// lock file that is not a regular file (a FIFO, a folder, a link) refuses
// the open (kFileError), logged. A cache is used only by the process that
// opened it: in a child made by fork() every call is refused (nothing is
// found, stored or removed, and open gives kInUse). Calls are not locked:
// the owner serialises them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapengine/data/store/disk_file.hpp"
#include "mapengine/render/indoor/index_item.hpp"

enum class CacheOpenResult {
  kLoaded,               // the files' items are available
  kCreated,              // no index or an empty one: a fresh empty cache
  kRebuiltInterrupted,   // check value negative: both files recreated empty
  kRebuiltDamaged,       // header inconsistent or records cut: recreated empty
  kUnusableSettings,     // 0 items, 0 blocks, a bad block size or name
  kFileError,            // a file could be neither opened nor created
  kInUse,                // another open cache, here or in another process,
                         // owns the files: nothing was read or changed
};
const char* ToString(CacheOpenResult r);

enum class CacheStoreResult {
  kStoredNew,    // a new key took the cursor's slot
  kReplaced,     // the key was present; its slot now holds the new data
  kNotOpen,      // the files are not open
  kBadItem,      // negative size, data missing, or no usable key
  kTooLarge,     // widening the records would need 32768 blocks or more
  kWriteFailed,  // a file write failed; the item is not stored
};
const char* ToString(CacheStoreResult r);

class CacheManager {
 public:
  static constexpr int kHeaderSize = 20;
  static constexpr int64_t kBlockNumberLimit = 32768;
  // Largest block size accepted from a setting or a file.
  static constexpr int kMaxBlockSize = 1 << 20;

  // `extensionSize`: bytes a subclass appends to each record.
  CacheManager(std::string folder, std::string name, int extensionSize = 0);
  virtual ~CacheManager();
  CacheManager(const CacheManager&) = delete;
  CacheManager& operator=(const CacheManager&) = delete;

  // Settings, used when the files are created; an existing consistent index
  // file's values replace them at open. A count whose product with the other
  // would reach 32768 (or a negative one) becomes 0, and such a cache does
  // not open.
  void setMaxItemCount(int n);
  void setBlockCount(int n);
  void setBlockSize(int n) { m_blockSize = n; }

  CacheOpenResult open();
  void close();
  // Empties the open cache in place: both files are cut to a fresh empty
  // cache while this object keeps its lock and its files, so no other open
  // gets in at any point. False when closed, used from another process, or
  // a write fails (the cache is then closed).
  bool clear();
  bool isOpen() const { return m_index.IsOpen() && m_data.IsOpen(); }

  // Stores a copy of `item` (its key and size, and a subclass's fields) with
  // `item.dataSize` bytes of `data`. The cache never keeps `item` itself.
  CacheStoreResult storeItem(const IndexItem& item, const uint8_t* data);
  // True when the key was new and the item stored.
  bool addItem(const IndexItem& item, const uint8_t* data) { return storeItem(item, data) == CacheStoreResult::kStoredNew; }

  // The item stored under `key`, or none, as its record was loaded: its
  // check has not been tried. Valid until the next call that stores,
  // removes, opens or closes.
  const IndexItem* getItem(const std::string& key) const;
  // The item stored under `key` once its record and data passed their check
  // (the data is read the first time only); an item that fails is removed,
  // so it is a miss from then on.
  const IndexItem* getCheckedItem(const std::string& key);
  // The item whose record occupies `slot`; none for a free slot or one at or
  // beyond the used slots.
  const IndexItem* getItem(int slot) const;

  // True when the item is gone, also from the file. False for an item this
  // cache does not hold, a closed index, or a record that could not be
  // written: the item then stays, in memory as in the file.
  bool removeItem(const std::string& key);
  bool removeItem(const IndexItem* item);

  // The item's data; none for a size of 0 or less, an item this cache does
  // not hold, or a read that fails. Data that fails the item's check is never
  // handed out: the item is removed.
  std::optional<std::vector<uint8_t>> getCacheBuffer(const IndexItem* item);
  std::optional<std::vector<uint8_t>> getCacheBuffer(const std::string& key);

  int maxItemCount() const { return m_maxItems; }
  int blockCount() const { return m_blockCount; }
  int blockSize() const { return m_blockSize; }
  int usedSlots() const { return m_used; }
  int nextSlot() const { return m_next; }
  int recordSize() const { return IndexItem::kBaseSize + 2 * m_blockCount + m_extensionSize; }
  int usedBlocks() const;
  // Records dropped by the last open because they failed a check.
  int droppedRecords() const { return m_dropped; }

 protected:
  virtual std::unique_ptr<IndexItem> generateIndexItem() const;
  // Copies what a stored item takes from a new one: key, size and a
  // subclass's fields (not the slot, flag or blocks).
  virtual void copyIndexItem(IndexItem& target, const IndexItem& source) const;
  // A new item like `source` (none when it is not of this cache's kind).
  virtual std::unique_ptr<IndexItem> copyIndexItem(const IndexItem& source) const;
  virtual void addIndexToMap(IndexItem* item);
  virtual void removeIndexFromMap(IndexItem* item);

  // Enters `key` for `item`. When another item holds the key: while opening
  // that item keeps it (the key is not entered); otherwise the other item is
  // removed, as it holds an older copy of what `item` now stores.
  void enterKey(const std::string& key, IndexItem* item);
  // Removes `key` when it belongs to `item`.
  void leaveKey(const std::string& key, const IndexItem* item);
  IndexItem* findItem(const std::string& key) const;
  // Writes the item's record at its slot; false on a write error.
  bool rewriteRecord(const IndexItem& item);
  // The data of an item this cache holds (empty for size 0) when record and
  // data pass the item's check; an item that fails is removed. None too for
  // a read that fails (the item stays).
  std::optional<std::vector<uint8_t>> checkedData(IndexItem* item);

 private:
  CacheOpenResult createIndex(const std::string& indexPath, const std::string& dataPath, bool truncateData);
  bool loadRecords(int64_t indexSize);
  bool writeHeader(int32_t check);
  CacheStoreResult updateBlockCount(int count);
  bool writeValidFlag(int slot, uint8_t flag);
  void freeBlocks(const IndexItem& item);
  bool holds(const IndexItem* item) const;
  // The item's data as its blocks hold it; none when a read fails.
  std::optional<std::vector<uint8_t>> readData(const IndexItem& item) const;
  // Removes the item of `slot` from memory (map, blocks, slot table).
  void forget(int slot);
  void clearMemory();
  int64_t recordOffset(int slot) const { return kHeaderSize + static_cast<int64_t>(slot) * recordSize(); }

  std::string m_folder;
  std::string m_name;
  int m_extensionSize = 0;
  int m_maxItems = 500;
  int m_blockCount = 8;
  int m_blockSize = 25000;
  int m_used = 0;
  int m_next = 0;
  int m_dropped = 0;
  bool m_loading = false;
  std::vector<uint8_t> m_blockUsed;
  vmap_store::StoreLock m_lock;
  // Calls from a child made by fork() are refused.
  vmap_store::OwnerProcess m_owner;
  vmap_store::DiskFile m_index;
  vmap_store::DiskFile m_data;
  std::vector<std::unique_ptr<IndexItem>> m_slots;
  std::unordered_map<std::string, IndexItem*> m_keys;
};
