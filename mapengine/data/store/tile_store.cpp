#include "mapengine/data/store/tile_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapengine/data/store/crc16.hpp"
#include "mapengine/data/store/disk_file.hpp"
#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

constexpr char kIndexMagic[16] = "ZorbitHugeIndex";
constexpr char kDataMagic[] = "ZorbitHugeData";
constexpr int kSlotCount = 5000;
constexpr int kSlotSize = 30;
constexpr uint32_t kSlotsOffset = 20;
constexpr uint32_t kExtentCountOffset = kSlotsOffset + kSlotCount * kSlotSize;  // 150,020
constexpr uint32_t kDataHeaderSize = 27;
constexpr size_t kMaxKeyLength = 19;
// A payload beyond this is refused; tiles are far smaller.
constexpr uint32_t kMaxPayload = 64u << 20;
// More extents than this cannot come from a sane file.
constexpr uint32_t kMaxExtents = 1u << 20;
// A record's bytes are read this far ahead when its length is not known yet.
constexpr size_t kFirstRead = 256 * 1024;
// The record before, when its header is needed and it starts at most this far
// before, is read in the same read from its header on: one wait instead of two.
constexpr uint32_t kJoinBefore = 64 * 1024;
// Ranges asked for by a will-need call that are this close are asked for as
// one: at most a page that no one needs comes along.
constexpr uint64_t kHintGap = 4096;
// A range is asked for in pieces no longer than this: the kernel may cut a
// longer one to its read-ahead window (128 KiB by default).
constexpr uint64_t kHintPiece = 128 * 1024;

struct LayerInfo {
  char last;
  const char* base;
};
constexpr LayerInfo kLayers[4] = {{'0', "roadmap"}, {'1', "building"}, {'7', "standard"}, {'8', "poi"}};

int LayerIndexForKey(std::string_view key) {
  if (key.empty()) return -1;
  for (int i = 0; i < 4; ++i) {
    if (key.back() == kLayers[i].last) return i;
  }
  return -1;
}

uint32_t BlockSizeFor(uint32_t length) { return (length + 1040u) & ~1023u; }

// The check word of a slot: CRC-32 of its key field and data offset, never 0
// (0 is what files written without it hold, and is accepted unchecked).
uint32_t SlotCheck(const uint8_t* key_and_offset) {
  uint32_t c = vmap_crc32(key_and_offset, 24);
  return c == 0 ? 1 : c;
}

// How far a record loaded from the files has been checked. Opening checks only
// what the index holds; the record header and the neighbours are checked when
// the entry is first used.
enum : uint8_t {
  kUnchecked = 0,  // offset only
  kHeaderOk = 1,   // block and length read from a sound header
  kTrusted = 2,    // and no other record shares its bytes
};

struct Entry {
  uint32_t offset = 0;
  uint32_t block = 0;   // B, 0 for an entry without a record
  uint32_t length = 0;  // L
  int16_t slot = -1;
  uint8_t state = kUnchecked;
  // Set when the header of this record was asked for apart (a will-need
  // call for the record after it): the first get of the record after it then
  // reads that header on its own instead of reading this whole record along.
  bool header_asked = false;
};

struct Extent {
  uint32_t offset;
  uint32_t size;
};

// A key as the entries hold it: its characters in place (NUL-padded), so that
// an entry costs one allocation. A text longer than a key gets a size no
// stored key has, and so finds nothing.
struct TileKey {
  char text[kMaxKeyLength + 1] = {};
  uint8_t size = 0xFF;
  TileKey() = default;
  explicit TileKey(std::string_view k) {
    if (k.size() > kMaxKeyLength) return;
    std::memcpy(text, k.data(), k.size());
    size = static_cast<uint8_t>(k.size());
  }
  bool operator==(const TileKey& o) const { return size == o.size && std::memcmp(text, o.text, sizeof(text)) == 0; }
};

struct TileKeyHash {
  size_t operator()(const TileKey& k) const {
    return std::hash<std::string_view>()(std::string_view(k.text, k.size <= kMaxKeyLength ? k.size : 0));
  }
};

using Entries = std::unordered_map<TileKey, Entry, TileKeyHash>;
using Item = Entries::value_type;

// The entries with a record by data offset, no two at one: a sorted array,
// built at opening in one pass from offsets already sorted, with no
// allocation per entry. A put adds its record at the end of the file as a
// rule, so it appends.
class OffsetList {
 public:
  using value_type = std::pair<uint32_t, Item*>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }
  // The first entry at or past `offset`, and the first past it.
  iterator lower_bound(uint32_t offset) { return m_items.begin() + static_cast<std::ptrdiff_t>(LowerBound(offset)); }
  iterator upper_bound(uint32_t offset) {
    return std::upper_bound(m_items.begin(), m_items.end(), offset,
                            [](uint32_t o, const value_type& v) { return o < v.first; });
  }
  iterator find(uint32_t offset) {
    const size_t i = LowerBound(offset);
    return i < m_items.size() && m_items[i].first == offset ? m_items.begin() + static_cast<std::ptrdiff_t>(i)
                                                            : m_items.end();
  }
  const_iterator find(uint32_t offset) const {
    const size_t i = LowerBound(offset);
    return i < m_items.size() && m_items[i].first == offset ? m_items.begin() + static_cast<std::ptrdiff_t>(i)
                                                            : m_items.end();
  }
  // Adds the entry at `offset` unless one is there.
  void emplace(uint32_t offset, Item* item) {
    const size_t i = LowerBound(offset);
    if (i < m_items.size() && m_items[i].first == offset) return;
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i), value_type(offset, item));
  }
  // Adds an entry past all the others (opening, in offset order).
  void push_back(uint32_t offset, Item* item) { m_items.emplace_back(offset, item); }
  void erase(uint32_t offset) {
    auto it = find(offset);
    if (it != m_items.end()) m_items.erase(it);
  }
  void clear() { m_items.clear(); }
  void reserve(size_t n) { m_items.reserve(n); }

 private:
  size_t LowerBound(uint32_t offset) const {
    return static_cast<size_t>(std::lower_bound(m_items.begin(), m_items.end(), offset,
                                                [](const value_type& v, uint32_t o) { return v.first < o; }) -
                               m_items.begin());
  }
  std::vector<value_type> m_items;
};

}  // namespace

struct vmap_layerstore {
  int index = 0;  // position in kLayers
  // Calls from a child made by fork() are refused.
  OwnerProcess owner;
  std::string index_path;
  std::string data_path;
  DiskFile index_file;
  DiskFile data_file;
  std::mutex index_mutex;  // entries, free slots, extents, the index file
  std::mutex data_mutex;   // the data file
  Entries entries;
  // Entries with a record, by data offset (no two share one).
  OffsetList by_offset;
  std::vector<Extent> extents;
  std::vector<int16_t> free_slots;  // a stack: the back is handed out next
  // The data file's size when the layer opened: a record found there must lie
  // inside it.
  int64_t open_size = 0;
  // Where a first get reads (under the data mutex), kept between gets.
  std::vector<uint8_t> first_read;
};

struct vmap_tilestore {
  std::filesystem::path folder;
  std::mutex set_mutex;
  // Calls from a child made by fork() are refused.
  OwnerProcess owner;
  // Held from the set's creation (or, for a folder made later, from its
  // first layer) until it is freed: one owner per folder.
  StoreLock lock;
  vmap_layerstore* layers[4] = {nullptr, nullptr, nullptr, nullptr};
};

namespace {

bool WriteSlotNumber(vmap_layerstore& l, int slot, int16_t number) {
  uint8_t b[2];
  put_u16(b, static_cast<uint16_t>(number));
  return l.index_file.WriteAt(kSlotsOffset + kSlotSize * static_cast<uint32_t>(slot) + 28, b, 2);
}

bool CreateLayerFiles(vmap_layerstore& l) {
  l.entries.clear();
  l.by_offset.clear();
  l.extents.clear();
  l.free_slots.clear();
  l.open_size = kDataHeaderSize;
  if (!l.data_file.Create(l.data_path) || !l.index_file.Create(l.index_path)) return false;
  uint8_t header[kDataHeaderSize] = {};
  std::memcpy(header, kDataMagic, sizeof(kDataMagic) - 1);
  std::vector<uint8_t> index(kExtentCountOffset + 4, 0xFF);
  std::memcpy(index.data(), kIndexMagic, 16);
  put_u32(index.data() + 16, 0);
  put_u32(index.data() + kExtentCountOffset, 0);
  if (!l.data_file.WriteAt(0, header, sizeof(header)) ||
      !l.index_file.WriteAt(0, index.data(), index.size())) {
    return false;
  }
  for (int i = 0; i < kSlotCount; ++i) l.free_slots.push_back(static_cast<int16_t>(i));
  return true;
}

// Checks the record header `h` found at `offset`; fills B and L.
bool ParseRecordHeader(const uint8_t* h, uint32_t offset, int64_t data_size, uint32_t* block, uint32_t* length) {
  const uint32_t b = get_u32(h);
  const uint32_t len = get_u32(h + 4);
  if (offset < kDataHeaderSize || get_u32(h + 8) != vmap_crc16(h + 4, 4)) return false;
  if (len == 0 || len > kMaxPayload || b != BlockSizeFor(len)) return false;
  if (static_cast<int64_t>(offset) + b > data_size) return false;
  *block = b;
  *length = len;
  return true;
}

// Reads the header of a record found when the layer opened, once.
bool CheckHeader(const vmap_layerstore& l, Entry& e) {
  if (e.state != kUnchecked) return true;
  uint8_t h[12];
  if (!l.data_file.ReadAt(e.offset, h, sizeof(h)) || !ParseRecordHeader(h, e.offset, l.open_size, &e.block, &e.length)) {
    return false;
  }
  e.state = kHeaderOk;
  return true;
}

// Forgets an entry that does not hold, and frees its slot in the file.
void Drop(vmap_layerstore& l, Item* x) {
  const Entry e = x->second;
  WriteSlotNumber(l, e.slot, -1);
  l.free_slots.push_back(e.slot);
  if (e.offset != 0) l.by_offset.erase(e.offset);
  l.entries.erase(l.entries.find(x->first));
  vmap_tilestore_writeCount(&l);
}

// The record entry that ends nearest before `offset` once those with damaged
// headers are dropped; none when no record starts before it.
Item* SoundRecordBefore(vmap_layerstore& l, uint32_t offset) {
  for (;;) {
    auto p = l.by_offset.lower_bound(offset);
    if (p == l.by_offset.begin()) return nullptr;
    Item* y = std::prev(p)->second;
    if (CheckHeader(l, y->second)) return y;
    Drop(l, y);
  }
}

// True when the entry's record holds: a sound header, and no other record
// with a sound header shares its bytes (either could carry the other's
// payload, so both go). Done once per entry; false when the entry was dropped.
bool Trust(vmap_layerstore& l, Item* x) {
  Entry& e = x->second;
  if (e.state == kTrusted) return true;
  if (!CheckHeader(l, e)) {
    Drop(l, x);
    return false;
  }
  const uint64_t end = static_cast<uint64_t>(e.offset) + e.block;
  for (;;) {
    auto n = l.by_offset.upper_bound(e.offset);
    if (n == l.by_offset.end() || n->first >= end) break;
    Item* y = n->second;
    const bool sound = CheckHeader(l, y->second);
    Drop(l, y);
    if (sound) {
      Drop(l, x);
      return false;
    }
  }
  Item* p = SoundRecordBefore(l, e.offset);
  if (p != nullptr && static_cast<uint64_t>(p->second.offset) + p->second.block > e.offset) {
    Drop(l, p);
    Drop(l, x);
    return false;
  }
  e.state = kTrusted;
  return true;
}

// True when a new record can go in [offset, offset + block): no record starts
// there and the one before ends before it.
bool SpaceIsFree(vmap_layerstore& l, uint32_t offset, uint32_t block) {
  auto n = l.by_offset.lower_bound(offset);
  if (n != l.by_offset.end() && n->first < static_cast<uint64_t>(offset) + block) return false;
  Item* p = SoundRecordBefore(l, offset);
  return p == nullptr || static_cast<uint64_t>(p->second.offset) + p->second.block <= offset;
}

// Asks for the bytes a first get of `key` reads (see FirstGet), from what the
// slot table shows before it is checked, so that the read goes on while the
// tables are built. A hint only: nothing is served from it.
void AskForRecord(const vmap_layerstore& l, const uint8_t* slots, std::string_view key, int64_t data_size) {
  if (key.empty() || key.size() > kMaxKeyLength) return;
  uint32_t at = 0;
  for (int i = 0; i < kSlotCount && at == 0; ++i) {
    const uint8_t* s = slots + static_cast<size_t>(i) * kSlotSize;
    if (get_i16(s + 28) != -1 && std::memcmp(s, key.data(), key.size()) == 0 && s[key.size()] == 0) at = get_u32(s + 20);
  }
  if (at < kDataHeaderSize || at >= data_size) return;
  uint32_t before = 0;
  int64_t after = data_size;
  for (int i = 0; i < kSlotCount; ++i) {
    const uint8_t* s = slots + static_cast<size_t>(i) * kSlotSize;
    if (get_i16(s + 28) == -1) continue;
    const uint32_t o = get_u32(s + 20);
    if (o < at && o > before) before = o;
    if (o > at && o < after) after = o;
  }
  const uint32_t start = before != 0 && at - before <= kJoinBefore ? before : at;
  const int64_t end = std::min<int64_t>({after + 12, static_cast<int64_t>(at) + static_cast<int64_t>(kFirstRead), data_size});
  l.data_file.Prefetch(start, static_cast<size_t>(end - start));
}

// Builds the in-memory tables from the index, dropping whatever does not hold
// there. The records themselves are checked at first use (see Trust), so a
// layer opens with one read of the index; the data file's header, and the
// record of `first_key` when the index names it, are read while the tables
// are built. False when the magics do not match (the caller recreates the
// layer).
bool LoadLayer(vmap_layerstore& l, std::string_view first_key) {
  const int64_t index_size = l.index_file.Size();
  const int64_t data_size = l.data_file.Size();
  if (index_size < kSlotsOffset || data_size < kDataHeaderSize) return false;
  // The data header is asked for first so that its read and the index's
  // wait together.
  l.data_file.Prefetch(0, kDataHeaderSize);

  // Magic, count, slot table and free list in one read.
  std::vector<uint8_t> raw(static_cast<size_t>(std::min<int64_t>(index_size, kExtentCountOffset + 4 + 8ll * kMaxExtents)));
  const size_t read = l.index_file.ReadSomeAt(0, raw.data(), raw.size());
  if (read < 16 || std::memcmp(raw.data(), kIndexMagic, 16) != 0) return false;

  // Bytes read from the slot table on.
  const size_t got = read > kSlotsOffset ? read - kSlotsOffset : 0;
  raw.resize(std::max<size_t>(read, kExtentCountOffset + 4), 0xFF);
  // Slots past a truncated end count as free.
  if (got < static_cast<size_t>(kSlotCount) * kSlotSize) {
    std::fill(raw.begin() + static_cast<std::ptrdiff_t>(kSlotsOffset + got - got % kSlotSize), raw.end(), 0xFF);
  }
  const uint8_t* slots = raw.data() + kSlotsOffset;
  AskForRecord(l, slots, first_key, data_size);

  struct Loaded {
    std::string_view key;  // in `raw`
    Entry entry;
    Item* item = nullptr;  // once in the entries
    bool drop = false;
  };
  std::vector<Loaded> live;
  live.reserve(kSlotCount);
  std::vector<int> repair;  // slots to mark free in the file
  for (int i = 0; i < kSlotCount; ++i) {
    const uint8_t* s = slots + static_cast<size_t>(i) * kSlotSize;
    const int16_t number = get_i16(s + 28);
    if (number == -1) continue;
    bool ok = number == i;
    const int key_len = FieldTextLength(reinterpret_cast<const char*>(s), 20);
    std::string_view key;
    if (ok && key_len > 0) key = std::string_view(reinterpret_cast<const char*>(s), static_cast<size_t>(key_len));
    ok = ok && IsSafeName(key, kMaxKeyLength) && LayerIndexForKey(key) == l.index;
    const uint32_t check = get_u32(s + 24);
    ok = ok && (check == 0 || check == SlotCheck(s));
    Entry e;
    e.offset = get_u32(s + 20);
    e.slot = static_cast<int16_t>(i);
    // A record header must fit in the data file.
    if (e.offset != 0 && (e.offset < kDataHeaderSize || static_cast<int64_t>(e.offset) + 12 > data_size)) ok = false;
    if (e.offset == 0) e.state = kTrusted;
    if (ok) {
      live.push_back({key, e});
    } else {
      repair.push_back(i);
    }
  }

  // A key held by two slots, or two slots naming one record, cannot be
  // trusted: either could carry the other's payload, so all of them go. The
  // entries table finds the keys held twice as they go in; sorting by data
  // offset finds the shared records.
  l.entries.reserve(live.size());
  std::vector<int> live_of_slot(kSlotCount, -1);
  std::vector<Item*> held_twice;
  for (size_t i = 0; i < live.size(); ++i) {
    live_of_slot[static_cast<size_t>(live[i].entry.slot)] = static_cast<int>(i);
    auto [it, inserted] = l.entries.try_emplace(TileKey(live[i].key), live[i].entry);
    if (inserted) {
      live[i].item = &*it;
    } else {
      live[i].drop = true;
      held_twice.push_back(&*it);
    }
  }
  for (Item* x : held_twice) live[static_cast<size_t>(live_of_slot[static_cast<size_t>(x->second.slot)])].drop = true;
  std::vector<std::pair<uint32_t, uint32_t>> at;  // data offset, position in `live`
  at.reserve(live.size());
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i].entry.offset != 0) at.emplace_back(live[i].entry.offset, static_cast<uint32_t>(i));
  }
  // Slots are handed out from the last one down as the file grows, so the
  // offsets in slot order usually fall: reversed, they are sorted.
  if (!std::is_sorted(at.begin(), at.end())) {
    std::reverse(at.begin(), at.end());
    if (!std::is_sorted(at.begin(), at.end())) std::sort(at.begin(), at.end());
  }
  for (size_t k = 1; k < at.size(); ++k) {
    if (at[k].first == at[k - 1].first) live[at[k].second].drop = live[at[k - 1].second].drop = true;
  }
  for (Loaded& x : live) {
    if (!x.drop) continue;
    repair.push_back(x.entry.slot);
    if (x.item != nullptr) l.entries.erase(l.entries.find(x.item->first));
    x.item = nullptr;
  }
  l.by_offset.reserve(at.size());
  for (const auto& [offset, i] : at) {
    if (!live[i].drop) l.by_offset.push_back(offset, live[i].item);
  }
  std::vector<bool> used(kSlotCount, false);
  for (const Loaded& x : live) {
    if (!x.drop) used[static_cast<size_t>(x.entry.slot)] = true;
  }
  for (int i = 0; i < kSlotCount; ++i) {
    if (!used[static_cast<size_t>(i)]) l.free_slots.push_back(static_cast<int16_t>(i));
  }

  // The free list must lie inside the data file, its extents apart and no
  // record starting inside one. A record's tail reaching into an extent is
  // found before a put writes there (SpaceIsFree).
  bool extents_ok = true;
  const uint8_t* list = raw.data() + kExtentCountOffset;
  uint32_t n = got >= kExtentCountOffset - kSlotsOffset + 4 ? get_u32(list) : 0;
  if (n > kMaxExtents || kExtentCountOffset + 4 + static_cast<int64_t>(n) * 8 > index_size ||
      kExtentCountOffset - kSlotsOffset + 4 + static_cast<size_t>(n) * 8 > got) {
    extents_ok = false;
    n = 0;
  }
  for (uint32_t i = 0; extents_ok && i < n; ++i) {
    Extent x{get_u32(list + 4 + 8 * i), get_u32(list + 8 + 8 * i)};
    if (x.offset < kDataHeaderSize || x.size == 0 || x.size % 1024 != 0 ||
        static_cast<int64_t>(x.offset) + x.size > data_size) {
      extents_ok = false;
      break;
    }
    auto r = l.by_offset.lower_bound(x.offset);
    if (r != l.by_offset.end() && r->first < static_cast<uint64_t>(x.offset) + x.size) extents_ok = false;
    l.extents.push_back(x);
  }
  if (extents_ok) {
    std::vector<Extent> spans = l.extents;
    std::sort(spans.begin(), spans.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (size_t k = 1; extents_ok && k < spans.size(); ++k) {
      if (static_cast<uint64_t>(spans[k - 1].offset) + spans[k - 1].size > spans[k].offset) extents_ok = false;
    }
  }
  if (!extents_ok) l.extents.clear();

  // Nothing is written to a layer whose data file is not ours.
  char dmagic[15];
  if (!l.data_file.ReadAt(0, dmagic, 15) || std::memcmp(dmagic, kDataMagic, sizeof(kDataMagic)) != 0) {
    return false;
  }
  l.open_size = data_size;

  for (int slot : repair) WriteSlotNumber(l, slot, -1);
  if (!repair.empty() || !extents_ok) {
    vmap_tilestore_writeFreeList(&l);
    vmap_tilestore_writeCount(&l);
  }
  return true;
}

vmap_layerstore* NewLayer(vmap_tilestore* set, int index) {
  auto* l = new vmap_layerstore;
  l->index = index;
  l->index_path = (set->folder / (std::string(kLayers[index].base) + ".ind")).string();
  l->data_path = (set->folder / (std::string(kLayers[index].base) + ".dat")).string();
  l->index_file.SetOwnedBy("grid store");
  l->data_file.SetOwnedBy("grid store");
  return l;
}

vmap_layerstore* OpenLayer(vmap_tilestore* set, int index, std::string_view first_key) {
  vmap_layerstore* l = NewLayer(set, index);
  // Both files are locked before either is read or emptied: a layer whose
  // files another set holds is not opened at all.
  const bool have_index = l->index_file.OpenExisting(l->index_path);
  const bool have_data = !l->index_file.Busy() && l->data_file.OpenExisting(l->data_path);
  if (l->index_file.Busy() || l->data_file.Busy()) {
    delete l;
    return nullptr;
  }
  const bool loaded = have_index && have_data && LoadLayer(*l, first_key);
  if (!loaded) {
    // Files this layer holds are emptied in place, keeping their locks.
    if (!CreateLayerFiles(*l)) {
      delete l;
      return nullptr;
    }
  }
  return l;
}

// Finds the layer and checks the key; the key as the entries hold it.
vmap_layerstore* LayerFor(vmap_tilestore* set, const char* key, TileKey* text) {
  if (set == nullptr || key == nullptr) return nullptr;
  const std::string_view k(key);
  if (!IsSafeName(k, kMaxKeyLength)) return nullptr;
  vmap_layerstore* l = vmap_tilestore_layer(set, key);
  if (l != nullptr) *text = TileKey(k);
  return l;
}

// What the first get of an entry reads: one read from `start` (the record,
// or the record before when its header is needed and it starts near) of
// `lead + span` bytes, plus the next record's header (12 bytes) when the read
// reaches it and that header is not known yet.
struct FirstRead {
  uint32_t start = 0;
  size_t lead = 0;  // bytes before the record
  size_t span = 0;  // bytes from the record on
  Item* before = nullptr;  // the record before, its header not known yet
  Item* after = nullptr;   // the record after, its header not known yet
  size_t Want() const { return lead + span + (after != nullptr ? 12 : 0); }
  // True when the header of `before` is not in the read and is read apart.
  bool BeforeApart() const { return before != nullptr && lead == 0; }
};

// The read planned for the first get of the record listed at `at`.
FirstRead PlanFirstRead(const vmap_layerstore& l, OffsetList::const_iterator at) {
  FirstRead r;
  const Entry& e = at->second->second;
  r.before = at != l.by_offset.begin() && std::prev(at)->second->second.state == kUnchecked
                 ? std::prev(at)->second
                 : nullptr;
  r.start = e.offset;
  if (r.before != nullptr && !r.before->second.header_asked && e.offset - r.before->second.offset <= kJoinBefore) {
    r.start = r.before->second.offset;
  }
  r.lead = e.offset - r.start;
  const auto next = std::next(at);
  const uint64_t stop = next == l.by_offset.end() ? static_cast<uint64_t>(l.open_size) : next->first;
  const uint64_t header_end = static_cast<uint64_t>(e.offset) + 12;
  r.span = static_cast<size_t>(std::min<uint64_t>(stop > header_end ? stop - e.offset : 12u, kFirstRead));
  // The next record's header comes along when it is not known yet: that
  // record's own first get then finds this one's header known.
  r.after = next != l.by_offset.end() && next->second->second.state == kUnchecked && r.span == stop - e.offset
                ? next->second
                : nullptr;
  return r;
}

// The first get of an entry loaded from the files: one read from the record
// start to the next record (what its block can hold at most), which gives
// the header to check and, as a rule, the whole payload. The header of the
// record before, needed to trust this one, comes in the same read when that
// record is near, or else is asked for first so that both reads wait
// together. Both mutexes are held.
uint8_t* FirstGet(vmap_layerstore& l, Item* x, uint32_t* length) {
  Entry& e = x->second;
  auto at = l.by_offset.find(e.offset);
  if (at == l.by_offset.end()) return nullptr;  // every entry with a record is listed there
  const FirstRead plan = PlanFirstRead(l, at);
  if (plan.BeforeApart()) l.data_file.Prefetch(plan.before->second.offset, 12);
  Item* const before = plan.before;
  Item* const after = plan.after;
  const uint32_t start = plan.start;
  const size_t lead = plan.lead;
  const size_t span = plan.span;
  const size_t want = plan.Want();
  if (l.first_read.size() < want) l.first_read.resize(want);
  const uint8_t* buf = l.first_read.data();
  const size_t got = l.data_file.ReadSomeAt(start, l.first_read.data(), want);
  if (e.state == kUnchecked) {
    if (got < lead + 12 || !ParseRecordHeader(buf + lead, e.offset, l.open_size, &e.block, &e.length)) {
      Drop(l, x);
      return nullptr;
    }
    e.state = kHeaderOk;
  }
  if (before != nullptr && lead != 0 && got >= 12) {
    Entry& b = before->second;
    if (ParseRecordHeader(buf, b.offset, l.open_size, &b.block, &b.length)) b.state = kHeaderOk;
  }
  if (after != nullptr && got == want) {
    Entry& n = after->second;
    if (ParseRecordHeader(buf + lead + span, n.offset, l.open_size, &n.block, &n.length)) n.state = kHeaderOk;
  }
  // May drop `before` and `after`; neither is used past here.
  if (!Trust(l, x)) return nullptr;
  const uint32_t n = e.length;
  // This record's bytes in the read; the rest of a long one is read after it.
  const size_t have = got > lead ? got - lead : 0;
  if (have < 12) return nullptr;
  const uint8_t* h = buf + lead;
  auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 4));
  if (out == nullptr) return nullptr;
  const size_t in_read = std::min<size_t>(have - 12, static_cast<size_t>(n) + 4);
  std::memcpy(out, h + 12, in_read);
  if ((in_read < static_cast<size_t>(n) + 4 &&
       !l.data_file.ReadAt(e.offset + 12 + in_read, out + in_read, n + 4 - in_read)) ||
      get_u32(h) != e.block || get_u32(h + 4) != n || get_u32(h + 8) != vmap_crc16(h + 4, 4) ||
      get_u32(out + n) != vmap_crc16(out, n)) {
    std::free(out);
    return nullptr;
  }
  if (length != nullptr) *length = n;
  return out;
}

}  // namespace

namespace {

constexpr const char* kLockName = "tilestore.lock";
constexpr const char* kGridWhat = "grid store";

// True when this set owns its folder (under the set mutex): taken now when
// the folder did not exist at creation. Nothing of a folder another set owns
// is opened, created or changed.
bool Owns(vmap_tilestore* set) {
  if (set->lock.IsHeld()) return true;
  return set->lock.Acquire((set->folder / kLockName).string(), "grid store folder") == StoreLockResult::kLocked;
}

}  // namespace

vmap_tilestore* vmap_tilestore_new(const char* folder) {
  if (folder == nullptr) return nullptr;
  size_t len = std::strlen(folder);
  if (len == 0 || len > 255) return nullptr;
  auto* set = new vmap_tilestore;
  set->folder = std::filesystem::path(folder);
  // Any lock error refuses the set: only a folder that is not there yet is
  // owned later, at the first layer.
  const StoreLockResult r = set->lock.Acquire((set->folder / kLockName).string(), "grid store folder");
  if (r != StoreLockResult::kLocked && r != StoreLockResult::kNoFolder) {
    delete set;
    return nullptr;
  }
  return set;
}

void vmap_tilestore_free(vmap_tilestore* set) {
  if (set == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(set->set_mutex);
    for (auto*& l : set->layers) {
      if (l == nullptr) continue;
      {
        std::lock_guard<std::mutex> a(l->index_mutex);
        std::lock_guard<std::mutex> b(l->data_mutex);
        l->by_offset.clear();
        l->entries.clear();
        l->extents.clear();
        l->index_file.Close();
        l->data_file.Close();
      }
      delete l;
      l = nullptr;
    }
  }
  delete set;
}

bool vmap_tilestore_clear(vmap_tilestore* set) {
  if (set == nullptr || !set->owner.Here(kGridWhat)) return false;
  bool ok = true;
  std::lock_guard<std::mutex> guard(set->set_mutex);
  if (!Owns(set)) return false;
  for (int i = 0; i < 4; ++i) {
    vmap_layerstore* l = set->layers[i];
    if (l == nullptr) {
      // A layer not opened yet: only files left on disk need emptying.
      l = NewLayer(set, i);
      std::error_code ec;
      if (!std::filesystem::exists(l->index_path, ec) && !std::filesystem::exists(l->data_path, ec)) {
        delete l;
        continue;
      }
      set->layers[i] = l;
    }
    std::lock_guard<std::mutex> a(l->index_mutex);
    std::lock_guard<std::mutex> b(l->data_mutex);
    if (!CreateLayerFiles(*l)) {
      // Left with no entries and no free slots; the removed files mean a
      // later open starts empty rather than serving the old entries. Files
      // another open set holds are its own and stay.
      const bool theirs = l->index_file.Busy() || l->data_file.Busy();
      l->index_file.Close();
      l->data_file.Close();
      l->free_slots.clear();
      if (theirs) {
        ok = false;
        continue;
      }
      std::error_code ec;
      BeforeChange();
      std::filesystem::remove(l->index_path, ec);
      BeforeChange();
      std::filesystem::remove(l->data_path, ec);
      ok = false;
    }
  }
  return ok;
}

vmap_layerstore* vmap_tilestore_layer(vmap_tilestore* set, const char* key) {
  if (set == nullptr || key == nullptr || !set->owner.Here(kGridWhat)) return nullptr;
  int index = LayerIndexForKey(key);
  if (index < 0) return nullptr;
  std::lock_guard<std::mutex> guard(set->set_mutex);
  if (set->layers[index] == nullptr && Owns(set)) set->layers[index] = OpenLayer(set, index, std::string_view(key, ::strnlen(key, kMaxKeyLength + 1)));
  return set->layers[index];
}

bool vmap_tilestore_contains(vmap_layerstore* layer, const char* key) {
  return vmap_tilestore_lookup(layer, key, nullptr);
}

bool vmap_tilestore_lookup(vmap_layerstore* layer, const char* key, uint32_t* offset) {
  if (layer == nullptr || key == nullptr || !layer->owner.Here(kGridWhat)) return false;
  std::lock_guard<std::mutex> guard(layer->index_mutex);
  auto it = layer->entries.find(TileKey(key));
  if (it == layer->entries.end()) return false;
  const uint32_t at = it->second.offset;
  {
    std::lock_guard<std::mutex> data_guard(layer->data_mutex);
    if (!Trust(*layer, &*it)) return false;
  }
  if (offset != nullptr) *offset = at;
  return true;
}

void vmap_tilestore_writeFreeList(vmap_layerstore* layer) {
  if (layer == nullptr || !layer->owner.Here(kGridWhat)) return;
  std::vector<uint8_t> b(4 + 8 * layer->extents.size());
  put_u32(b.data(), static_cast<uint32_t>(layer->extents.size()));
  for (size_t i = 0; i < layer->extents.size(); ++i) {
    put_u32(b.data() + 4 + 8 * i, layer->extents[i].offset);
    put_u32(b.data() + 8 + 8 * i, layer->extents[i].size);
  }
  layer->index_file.WriteAt(kExtentCountOffset, b.data(), b.size());
}

void vmap_tilestore_writeCount(vmap_layerstore* layer) {
  if (layer == nullptr || !layer->owner.Here(kGridWhat)) return;
  uint8_t b[4];
  put_u32(b, static_cast<uint32_t>(layer->entries.size()));
  layer->index_file.WriteAt(16, b, 4);
}

int vmap_tilestore_count(vmap_layerstore* layer) {
  if (layer == nullptr || !layer->owner.Here(kGridWhat)) return 0;
  std::lock_guard<std::mutex> guard(layer->index_mutex);
  return static_cast<int>(layer->entries.size());
}

int vmap_tilestore_put(vmap_tilestore* set, const char* key, const void* payload, uint32_t length) {
  TileKey k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr || payload == nullptr || length == 0 || length > kMaxPayload) return -1;
  std::lock_guard<std::mutex> guard(l->index_mutex);
  std::unique_lock<std::mutex> data_guard(l->data_mutex);
  auto present = l->entries.find(k);
  // A present key is refused while its record holds.
  if (present != l->entries.end() && Trust(*l, &*present)) return -1;
  if (l->free_slots.empty()) return -1;

  // Every payload gets a record, even one shorter than 9 bytes, so it reads
  // back as it was stored.
  Entry e;
  e.length = length;
  e.block = BlockSizeFor(length);
  bool from_free_list = false;
  size_t extent_index = 0;
  for (; extent_index < l->extents.size(); ++extent_index) {
    if (l->extents[extent_index].size >= e.block) {
      from_free_list = true;
      break;
    }
  }
  if (from_free_list && !SpaceIsFree(*l, l->extents[extent_index].offset, e.block)) {
    // The free list reaches into a record: none of it can be trusted.
    l->extents.clear();
    vmap_tilestore_writeFreeList(l);
    from_free_list = false;
  }
  if (from_free_list) {
    e.offset = l->extents[extent_index].offset;
  } else {
    int64_t end = l->data_file.Size();
    if (end < kDataHeaderSize || end + e.block > 0xFFFFFFFFll) return -1;
    e.offset = static_cast<uint32_t>(end);
  }

  // The record is written before anything points at it, and the space leaves
  // the free list before the slot names it: a process killed between two
  // steps leaves at worst an unreferenced block, never a slot that reads
  // another key's bytes.
  {
    std::vector<uint8_t> rec(e.block, 0);
    put_u32(rec.data(), e.block);
    put_u32(rec.data() + 4, length);
    put_u32(rec.data() + 8, vmap_crc16(rec.data() + 4, 4));
    std::memcpy(rec.data() + 12, payload, length);
    put_u32(rec.data() + 12 + length, vmap_crc16(payload, length));
    if (!l->data_file.WriteAt(e.offset, rec.data(), rec.size())) return -1;
  }
  data_guard.unlock();
  if (from_free_list) {
    Extent& x = l->extents[extent_index];
    if (x.size == e.block) {
      l->extents.erase(l->extents.begin() + static_cast<std::ptrdiff_t>(extent_index));
    } else {
      x.offset += e.block;
      x.size -= e.block;
    }
    vmap_tilestore_writeFreeList(l);
  }

  e.slot = l->free_slots.back();
  l->free_slots.pop_back();
  uint8_t s[kSlotSize] = {};
  std::memcpy(s, k.text, k.size);
  put_u32(s + 20, e.offset);
  put_u32(s + 24, SlotCheck(s));
  put_u16(s + 28, static_cast<uint16_t>(e.slot));
  if (!l->index_file.WriteAt(kSlotsOffset + kSlotSize * static_cast<uint32_t>(e.slot), s, sizeof(s))) {
    // The slot may be half written; mark it free again so it is not trusted.
    WriteSlotNumber(*l, e.slot, -1);
    l->free_slots.push_back(e.slot);
    return -1;
  }
  e.state = kTrusted;
  auto it = l->entries.emplace(k, e).first;
  l->by_offset.emplace(e.offset, &*it);
  vmap_tilestore_writeCount(l);
  return e.slot;
}

uint8_t* vmap_tilestore_get(vmap_tilestore* set, const char* key, uint32_t* length) {
  if (length != nullptr) *length = 0;
  TileKey k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr) return nullptr;
  // The index mutex is held through the read so that the block cannot be
  // freed and reused under the reader.
  std::lock_guard<std::mutex> guard(l->index_mutex);
  auto it = l->entries.find(k);
  if (it == l->entries.end()) return nullptr;
  if (it->second.offset == 0) {
    // An entry without a record, as older files hold for short payloads.
    auto* one = static_cast<uint8_t*>(std::malloc(1));
    if (one == nullptr) return nullptr;
    one[0] = 0;
    if (length != nullptr) *length = 1;
    return one;
  }
  std::lock_guard<std::mutex> data_guard(l->data_mutex);
  if (it->second.state != kTrusted) return FirstGet(*l, &*it, length);
  const Entry e = it->second;
  // Header, payload and checksum in one read; the payload and its checksum
  // go straight into the buffer handed out.
  auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(e.length) + 4));
  if (out == nullptr) return nullptr;
  uint8_t h[12];
  if (!l->data_file.ReadTwoAt(e.offset, h, sizeof(h), out, e.length + 4u) ||
      get_u32(h + 8) != vmap_crc16(h + 4, 4) || get_u32(h + 4) != e.length || get_u32(h) != e.block ||
      get_u32(out + e.length) != vmap_crc16(out, e.length)) {
    std::free(out);
    return nullptr;
  }
  if (length != nullptr) *length = e.length;
  return out;
}

int vmap_tilestore_willNeed(vmap_tilestore* set, const char* const* keys, int count) {
  if (set == nullptr || keys == nullptr || count <= 0 || !set->owner.Here(kGridWhat)) return 0;
  std::vector<TileKey> of_layer[4];
  vmap_layerstore* layers[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < count; ++i) {
    TileKey k;
    vmap_layerstore* l = LayerFor(set, keys[i], &k);
    if (l == nullptr) continue;
    layers[l->index] = l;
    of_layer[l->index].push_back(k);
  }
  int found = 0;
  struct Range {
    uint64_t start;
    uint64_t end;
  };
  std::vector<Range> ranges;
  for (int li = 0; li < 4; ++li) {
    vmap_layerstore* l = layers[li];
    if (l == nullptr) continue;
    std::lock_guard<std::mutex> guard(l->index_mutex);
    ranges.clear();
    for (const TileKey& k : of_layer[li]) {
      auto it = l->entries.find(k);
      if (it == l->entries.end()) continue;
      ++found;
      const Entry& e = it->second;
      if (e.offset == 0) continue;
      if (e.state == kTrusted) {
        // What a get reads: header, payload and checksum.
        ranges.push_back({e.offset, static_cast<uint64_t>(e.offset) + 16 + e.length});
        continue;
      }
      auto at = l->by_offset.find(e.offset);
      if (at == l->by_offset.end()) continue;
      // The header of the record before, which trusting this one needs, is
      // asked for on its own rather than read with that whole record.
      if (at != l->by_offset.begin()) {
        Item* before = std::prev(at)->second;
        if (before->second.state == kUnchecked) {
          before->second.header_asked = true;
          ranges.push_back({before->second.offset, static_cast<uint64_t>(before->second.offset) + 12});
        }
      }
      const FirstRead plan = PlanFirstRead(*l, at);
      ranges.push_back({plan.start, plan.start + static_cast<uint64_t>(plan.Want())});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    for (size_t i = 0; i < ranges.size();) {
      Range r = ranges[i++];
      while (i < ranges.size() && ranges[i].start <= r.end + kHintGap) r.end = std::max(r.end, ranges[i++].end);
      for (uint64_t at = r.start; at < r.end; at += kHintPiece) {
        l->data_file.Prefetch(at, static_cast<size_t>(std::min(kHintPiece, r.end - at)));
      }
    }
  }
  return found;
}

int vmap_tilestore_delete(vmap_tilestore* set, const char* key) {
  TileKey k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr) return 0;
  std::lock_guard<std::mutex> guard(l->index_mutex);
  auto it = l->entries.find(k);
  if (it == l->entries.end()) return 0;
  {
    // A record that does not hold is dropped here, its block not handed out.
    std::lock_guard<std::mutex> data_guard(l->data_mutex);
    if (!Trust(*l, &*it)) return 1;
  }
  const Entry e = it->second;
  l->free_slots.push_back(e.slot);
  WriteSlotNumber(*l, e.slot, -1);
  if (e.offset != 0) l->by_offset.erase(e.offset);
  l->entries.erase(it);
  vmap_tilestore_writeCount(l);
  if (e.offset == 0) return 1;

  {
    // A block whose header no longer matches is not handed out again.
    std::lock_guard<std::mutex> data_guard(l->data_mutex);
    uint8_t h[12];
    if (!l->data_file.ReadAt(e.offset, h, sizeof(h)) || get_u32(h + 8) != vmap_crc16(h + 4, 4) ||
        get_u32(h) != e.block) {
      return 1;
    }
  }
  bool merged = false;
  for (Extent& x : l->extents) {
    if (x.offset == e.offset + e.block) {
      x.offset = e.offset;
      x.size += e.block;
      merged = true;
      break;
    }
    if (x.offset + x.size == e.offset) {
      x.size += e.block;
      merged = true;
      break;
    }
  }
  if (!merged) l->extents.push_back({e.offset, e.block});
  vmap_tilestore_writeFreeList(l);
  return 1;
}
