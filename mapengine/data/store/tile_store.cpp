#include "mapengine/data/store/tile_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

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

struct LayerInfo {
  char last;
  const char* base;
};
constexpr LayerInfo kLayers[4] = {{'0', "roadmap"}, {'1', "building"}, {'7', "standard"}, {'8', "poi"}};

int LayerIndexForKey(const std::string& key) {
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
  uint32_t c = static_cast<uint32_t>(crc32(0L, key_and_offset, 24));
  return c == 0 ? 1 : c;
}

struct Entry {
  uint32_t offset = 0;
  uint32_t block = 0;   // B, 0 for an entry without a record
  uint32_t length = 0;  // L
  int16_t slot = -1;
};

struct Extent {
  uint32_t offset;
  uint32_t size;
};

}  // namespace

struct vmap_layerstore {
  int index = 0;  // position in kLayers
  std::string index_path;
  std::string data_path;
  DiskFile index_file;
  DiskFile data_file;
  std::mutex index_mutex;  // entries, free slots, extents, the index file
  std::mutex data_mutex;   // the data file
  std::unordered_map<std::string, Entry> entries;
  std::vector<Extent> extents;
  std::vector<int16_t> free_slots;  // a stack: the back is handed out next
};

struct vmap_tilestore {
  std::filesystem::path folder;
  std::mutex set_mutex;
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
  l.extents.clear();
  l.free_slots.clear();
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

// Reads and checks the record header at `offset`; fills B and L.
bool ReadRecordHeader(const vmap_layerstore& l, uint32_t offset, int64_t data_size,
                      uint32_t* block, uint32_t* length) {
  if (offset < kDataHeaderSize) return false;
  uint8_t h[12];
  if (!l.data_file.ReadAt(offset, h, sizeof(h))) return false;
  uint32_t b = get_u32(h);
  uint32_t len = get_u32(h + 4);
  if (get_u32(h + 8) != vmap_crc16(h + 4, 4)) return false;
  if (len == 0 || len > kMaxPayload || b != BlockSizeFor(len)) return false;
  if (static_cast<int64_t>(offset) + b > data_size) return false;
  *block = b;
  *length = len;
  return true;
}

// Builds the in-memory tables from the files, dropping whatever does not hold.
// False when the headers do not match (the caller recreates the layer).
bool LoadLayer(vmap_layerstore& l) {
  const int64_t index_size = l.index_file.Size();
  const int64_t data_size = l.data_file.Size();
  char magic[16];
  if (index_size < kSlotsOffset || !l.index_file.ReadAt(0, magic, 16) ||
      std::memcmp(magic, kIndexMagic, 16) != 0) {
    return false;
  }
  char dmagic[15];
  if (data_size < kDataHeaderSize || !l.data_file.ReadAt(0, dmagic, 15) ||
      std::memcmp(dmagic, kDataMagic, sizeof(kDataMagic)) != 0) {
    return false;
  }

  std::vector<uint8_t> slots(static_cast<size_t>(kSlotCount) * kSlotSize, 0xFF);
  const size_t got = l.index_file.ReadSomeAt(kSlotsOffset, slots.data(), slots.size());
  // Slots past a truncated end count as free.
  std::fill(slots.begin() + static_cast<std::ptrdiff_t>(got - got % kSlotSize), slots.end(), 0xFF);

  // Every record header is checked below: ask for all of their pages at once,
  // in file order and without read-ahead, so that a cold open waits about
  // as long as for one read instead of for thousands one after another.
  {
    std::vector<uint32_t> offsets;
    for (int i = 0; i < kSlotCount; ++i) {
      const uint8_t* s = slots.data() + static_cast<size_t>(i) * kSlotSize;
      const uint32_t offset = get_u32(s + 20);
      if (get_i16(s + 28) == i && offset >= kDataHeaderSize && offset < data_size) offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    l.data_file.AdviseRandomAccess(true);
    for (uint32_t offset : offsets) l.data_file.Prefetch(offset, 12);
  }

  struct Loaded {
    std::string key;
    Entry entry;
  };
  std::vector<Loaded> live;
  std::vector<int> repair;  // slots to mark free in the file
  for (int i = 0; i < kSlotCount; ++i) {
    const uint8_t* s = slots.data() + static_cast<size_t>(i) * kSlotSize;
    const int16_t number = get_i16(s + 28);
    if (number == -1) continue;
    bool ok = number == i;
    const int key_len = FieldTextLength(reinterpret_cast<const char*>(s), 20);
    std::string key;
    if (ok && key_len > 0) key.assign(reinterpret_cast<const char*>(s), static_cast<size_t>(key_len));
    ok = ok && IsSafeName(key, kMaxKeyLength) && LayerIndexForKey(key) == l.index;
    const uint32_t check = get_u32(s + 24);
    ok = ok && (check == 0 || check == SlotCheck(s));
    Entry e;
    e.offset = get_u32(s + 20);
    e.slot = static_cast<int16_t>(i);
    if (ok && e.offset != 0) ok = ReadRecordHeader(l, e.offset, data_size, &e.block, &e.length);
    if (ok) {
      live.push_back({key, e});
    } else {
      repair.push_back(i);
    }
  }

  // A key held by two slots, or two records sharing bytes, cannot be trusted:
  // either could carry the other's payload.
  std::vector<bool> drop(live.size(), false);
  {
    std::unordered_map<std::string, size_t> first;
    for (size_t i = 0; i < live.size(); ++i) {
      auto [it, inserted] = first.emplace(live[i].key, i);
      if (!inserted) drop[i] = drop[it->second] = true;
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i].entry.offset != 0) order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return live[a].entry.offset < live[b].entry.offset; });
    for (size_t k = 1; k < order.size(); ++k) {
      const Entry& prev = live[order[k - 1]].entry;
      if (static_cast<uint64_t>(prev.offset) + prev.block > live[order[k]].entry.offset) {
        drop[order[k - 1]] = drop[order[k]] = true;
      }
    }
  }
  std::vector<bool> used(kSlotCount, false);
  for (size_t i = 0; i < live.size(); ++i) {
    if (drop[i]) {
      repair.push_back(live[i].entry.slot);
      continue;
    }
    used[static_cast<size_t>(live[i].entry.slot)] = true;
    l.entries.emplace(live[i].key, live[i].entry);
  }
  for (int i = 0; i < kSlotCount; ++i) {
    if (!used[static_cast<size_t>(i)]) l.free_slots.push_back(static_cast<int16_t>(i));
  }

  // The free list must lie inside the data file and clear of every record.
  bool extents_ok = true;
  uint8_t nb[4];
  uint32_t n = 0;
  if (index_size >= kExtentCountOffset + 4 && l.index_file.ReadAt(kExtentCountOffset, nb, 4)) {
    n = get_u32(nb);
  }
  if (n > kMaxExtents || kExtentCountOffset + 4 + static_cast<int64_t>(n) * 8 > index_size) {
    extents_ok = false;
    n = 0;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(n) * 8);
  if (n > 0 && !l.index_file.ReadAt(kExtentCountOffset + 4, raw.data(), raw.size())) extents_ok = false;
  if (extents_ok) {
    std::vector<Extent> spans;
    for (uint32_t i = 0; i < n; ++i) {
      Extent x{get_u32(raw.data() + 8 * i), get_u32(raw.data() + 8 * i + 4)};
      if (x.offset < kDataHeaderSize || x.size == 0 || x.size % 1024 != 0 ||
          static_cast<int64_t>(x.offset) + x.size > data_size) {
        extents_ok = false;
        break;
      }
      l.extents.push_back(x);
      spans.push_back(x);
    }
    for (const auto& [key, e] : l.entries) {
      if (e.offset != 0) spans.push_back({e.offset, e.block});
    }
    std::sort(spans.begin(), spans.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (size_t k = 1; extents_ok && k < spans.size(); ++k) {
      if (static_cast<uint64_t>(spans[k - 1].offset) + spans[k - 1].size > spans[k].offset) extents_ok = false;
    }
  }
  if (!extents_ok) l.extents.clear();

  l.data_file.AdviseRandomAccess(false);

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
  return l;
}

vmap_layerstore* OpenLayer(vmap_tilestore* set, int index) {
  vmap_layerstore* l = NewLayer(set, index);
  bool loaded = l->index_file.OpenExisting(l->index_path) && l->data_file.OpenExisting(l->data_path) &&
                LoadLayer(*l);
  if (!loaded) {
    l->index_file.Close();
    l->data_file.Close();
    if (!CreateLayerFiles(*l)) {
      delete l;
      return nullptr;
    }
  }
  return l;
}

// Finds the layer and checks the key; the key text for the maps.
vmap_layerstore* LayerFor(vmap_tilestore* set, const char* key, std::string* text) {
  if (set == nullptr || key == nullptr) return nullptr;
  std::string k(key);
  if (!IsSafeName(k, kMaxKeyLength)) return nullptr;
  vmap_layerstore* l = vmap_tilestore_layer(set, key);
  if (l != nullptr) *text = std::move(k);
  return l;
}

}  // namespace

vmap_tilestore* vmap_tilestore_new(const char* folder) {
  if (folder == nullptr) return nullptr;
  size_t len = std::strlen(folder);
  if (len == 0 || len > 255) return nullptr;
  auto* set = new vmap_tilestore;
  set->folder = std::filesystem::path(folder);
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
  if (set == nullptr) return false;
  bool ok = true;
  std::lock_guard<std::mutex> guard(set->set_mutex);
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
    l->index_file.Close();
    l->data_file.Close();
    if (!CreateLayerFiles(*l)) {
      // Left with no entries and no free slots; the removed files mean a
      // later open starts empty rather than serving the old entries.
      l->index_file.Close();
      l->data_file.Close();
      l->free_slots.clear();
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
  if (set == nullptr || key == nullptr) return nullptr;
  int index = LayerIndexForKey(key);
  if (index < 0) return nullptr;
  std::lock_guard<std::mutex> guard(set->set_mutex);
  if (set->layers[index] == nullptr) set->layers[index] = OpenLayer(set, index);
  return set->layers[index];
}

bool vmap_tilestore_contains(vmap_layerstore* layer, const char* key) {
  return vmap_tilestore_lookup(layer, key, nullptr);
}

bool vmap_tilestore_lookup(vmap_layerstore* layer, const char* key, uint32_t* offset) {
  if (layer == nullptr || key == nullptr) return false;
  std::lock_guard<std::mutex> guard(layer->index_mutex);
  auto it = layer->entries.find(key);
  if (it == layer->entries.end()) return false;
  if (offset != nullptr) *offset = it->second.offset;
  return true;
}

void vmap_tilestore_writeFreeList(vmap_layerstore* layer) {
  if (layer == nullptr) return;
  std::vector<uint8_t> b(4 + 8 * layer->extents.size());
  put_u32(b.data(), static_cast<uint32_t>(layer->extents.size()));
  for (size_t i = 0; i < layer->extents.size(); ++i) {
    put_u32(b.data() + 4 + 8 * i, layer->extents[i].offset);
    put_u32(b.data() + 8 + 8 * i, layer->extents[i].size);
  }
  layer->index_file.WriteAt(kExtentCountOffset, b.data(), b.size());
}

void vmap_tilestore_writeCount(vmap_layerstore* layer) {
  if (layer == nullptr) return;
  uint8_t b[4];
  put_u32(b, static_cast<uint32_t>(layer->entries.size()));
  layer->index_file.WriteAt(16, b, 4);
}

int vmap_tilestore_count(vmap_layerstore* layer) {
  if (layer == nullptr) return 0;
  std::lock_guard<std::mutex> guard(layer->index_mutex);
  return static_cast<int>(layer->entries.size());
}

int vmap_tilestore_put(vmap_tilestore* set, const char* key, const void* payload, uint32_t length) {
  std::string k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr || payload == nullptr || length == 0 || length > kMaxPayload) return -1;
  std::lock_guard<std::mutex> guard(l->index_mutex);
  if (l->entries.count(k) != 0 || l->free_slots.empty()) return -1;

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
    std::lock_guard<std::mutex> data_guard(l->data_mutex);
    if (!l->data_file.WriteAt(e.offset, rec.data(), rec.size())) return -1;
  }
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
  std::memcpy(s, k.data(), k.size());
  put_u32(s + 20, e.offset);
  put_u32(s + 24, SlotCheck(s));
  put_u16(s + 28, static_cast<uint16_t>(e.slot));
  if (!l->index_file.WriteAt(kSlotsOffset + kSlotSize * static_cast<uint32_t>(e.slot), s, sizeof(s))) {
    // The slot may be half written; mark it free again so it is not trusted.
    WriteSlotNumber(*l, e.slot, -1);
    l->free_slots.push_back(e.slot);
    return -1;
  }
  l->entries.emplace(k, e);
  vmap_tilestore_writeCount(l);
  return e.slot;
}

uint8_t* vmap_tilestore_get(vmap_tilestore* set, const char* key, uint32_t* length) {
  if (length != nullptr) *length = 0;
  std::string k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr) return nullptr;
  // The index mutex is held through the read so that the block cannot be
  // freed and reused under the reader.
  std::lock_guard<std::mutex> guard(l->index_mutex);
  auto it = l->entries.find(k);
  if (it == l->entries.end()) return nullptr;
  const Entry e = it->second;
  if (e.offset == 0) {
    // An entry without a record, as older files hold for short payloads.
    auto* one = static_cast<uint8_t*>(std::malloc(1));
    if (one == nullptr) return nullptr;
    one[0] = 0;
    if (length != nullptr) *length = 1;
    return one;
  }
  std::lock_guard<std::mutex> data_guard(l->data_mutex);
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

int vmap_tilestore_delete(vmap_tilestore* set, const char* key) {
  std::string k;
  vmap_layerstore* l = LayerFor(set, key, &k);
  if (l == nullptr) return 0;
  std::lock_guard<std::mutex> guard(l->index_mutex);
  auto it = l->entries.find(k);
  if (it == l->entries.end()) return 0;
  const Entry e = it->second;
  l->free_slots.push_back(e.slot);
  WriteSlotNumber(*l, e.slot, -1);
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
