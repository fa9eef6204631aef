/*
 * Keeps one record per grid name, with its size, version, time stamp and layer slots, in a file of
 * fixed slots and in memory. Opening loads the slots or lays out a new file; later calls answer
 * from memory and write changes straight to the file. The records list owns the objects and the
 * table finds the same ones by name; additions and removals must also keep free_slots, total_bytes
 * and the file header in step.
 */
#include "mapengine/data/store/tile_status.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/data/store/le_bytes.hpp"
#include "mapengine/data/store/store_name.hpp"

using namespace vmap_store;

namespace {

// Fourteen letters and the closing NUL, which is written and compared too.
constexpr char kMagic[15] = "ZorbitMapCache";
constexpr int kSlotCount = 5000;
constexpr int kRecordSize = 38;
constexpr uint32_t kSlotsOffset = 27;
constexpr size_t kMaxStatusName = 15;
constexpr int64_t kExpirySeconds = 86400;

uint32_t Now() {
  auto t = telvoran::GetBaseClock().WallNow();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<uint32_t>(s);
}

// The status is left out of the 38 bytes; a loaded record gets its status from LoadStatusFile.
void Encode(const vmap_tilestatus_rec& r, uint8_t* b) {
  std::memset(b, 0, kRecordSize);
  std::memcpy(b, r.name, 16);
  put_u32(b + 16, r.size);
  put_u32(b + 20, static_cast<uint32_t>(r.version));
  put_u32(b + 24, r.stamp);
  for (int i = 0; i < 4; ++i) put_u16(b + 28 + 2 * i, static_cast<uint16_t>(r.layer_slots[i]));
  put_u16(b + 36, static_cast<uint16_t>(r.own_slot));
}

// Frees a slot by its own-slot number alone, since loading skips a slot on -1. For slot 2 the two
// bytes lie at 27 + 2 * 38 + 36 = 139.
void WriteOwnSlotFree(DiskFile& file, int slot) {
  uint8_t b[2] = {0xFF, 0xFF};
  file.WriteAt(kSlotsOffset + kRecordSize * static_cast<uint32_t>(slot) + 36, b, 2);
}

bool CreateFile(vmap_tilestatus* t) {
  t->free_slots.clear();
  if (!t->file.Create(t->path)) return false;
  // Filled with 0xFF, the slots read as own slot -1, that is, free.
  std::vector<uint8_t> b(kSlotsOffset + static_cast<size_t>(kSlotCount) * kRecordSize, 0xFF);
  std::memcpy(b.data(), kMagic, 15);
  put_u32(b.data() + 15, 0);
  put_u32(b.data() + 19, 0);
  put_u32(b.data() + 23, 0);
  if (!t->file.WriteAt(0, b.data(), b.size())) {
    t->file.Close();
    return false;
  }
  for (int i = 0; i < kSlotCount; ++i) t->free_slots.push_back(static_cast<int16_t>(i));
  return true;
}

bool LoadStatusFile(vmap_tilestatus* t) {
  char magic[15];
  if (!t->file.ReadAt(0, magic, 15) || std::memcmp(magic, kMagic, 15) != 0) return false;
  uint8_t h[12];
  if (!t->file.ReadAt(15, h, sizeof(h))) return false;
  // Of the counters only this one is taken over; the total and the record count are worked out
  // from the slots and written back at the end.
  t->reserved = get_u32(h);
  std::vector<uint8_t> slots(static_cast<size_t>(kSlotCount) * kRecordSize, 0xFF);
  size_t got = t->file.ReadSomeAt(kSlotsOffset, slots.data(), slots.size());
  // Blanks a record cut off by the end of the file: of 100 bytes read, 76 make two whole records
  // and the other 24 become 0xFF, which reads as free.
  std::fill(slots.begin() + static_cast<std::ptrdiff_t>(got - got % kRecordSize), slots.end(), 0xFF);

  std::vector<vmap_tilestatus_rec*> loaded;
  std::vector<int> repair;
  for (int i = 0; i < kSlotCount; ++i) {
    const uint8_t* s = slots.data() + static_cast<size_t>(i) * kRecordSize;
    int16_t own = get_i16(s + 36);
    if (own == -1) continue;
    int len = FieldTextLength(reinterpret_cast<const char*>(s), 16);
    bool ok = own == i && len > 0 &&
              IsGridName(std::string_view(reinterpret_cast<const char*>(s), static_cast<size_t>(len)), kMaxStatusName);
    for (int k = 0; ok && k < 4; ++k) {
      int16_t slot = get_i16(s + 28 + 2 * k);
      ok = slot >= -1 && slot < kSlotCount;
    }
    if (!ok) {
      repair.push_back(i);
      continue;
    }
    auto* r = new vmap_tilestatus_rec;
    std::memcpy(r->name, s, 16);
    std::memset(r->name + len, 0, 16 - static_cast<size_t>(len));
    r->size = get_u32(s + 16);
    r->version = get_i32(s + 20);
    r->stamp = get_u32(s + 24);
    for (int k = 0; k < 4; ++k) r->layer_slots[k] = get_i16(s + 28 + 2 * k);
    r->own_slot = own;
    // Marks a record loaded from the file; saving it again or marking it checked turns this into
    // 1.
    r->status = 2;
    loaded.push_back(r);
  }
  // A name recorded twice is not trusted in either slot.
  std::unordered_map<std::string, int> seen;
  for (auto* r : loaded) seen[r->name]++;
  std::vector<bool> used(kSlotCount, false);
  for (auto* r : loaded) {
    if (seen[r->name] > 1) {
      repair.push_back(r->own_slot);
      delete r;
      continue;
    }
    used[static_cast<size_t>(r->own_slot)] = true;
    t->records.push_back(r);
    t->table.emplace(r->name, r);
    t->total_bytes += r->size;
  }
  // Damaged and duplicate slots are not in use either, so they become free here as well.
  for (int i = 0; i < kSlotCount; ++i) {
    if (!used[static_cast<size_t>(i)]) t->free_slots.push_back(static_cast<int16_t>(i));
  }
  for (int slot : repair) WriteOwnSlotFree(t->file, slot);
  vmap_tilestatus_writeHeader(t);
  return true;
}

bool ValidName(const char* name) {
  return name != nullptr && IsGridName(name, kMaxStatusName);
}

}  // namespace

// Turns a kind into an index of layer_slots; for -1 a save counts the bytes but stores no layer
// slot.
int vmap_tilestatus_layerOf(int kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 7: return 2;
    case 8: return 3;
    default: return -1;
  }
}

vmap_tilestatus* vmap_tilestatus_open(const char* folder) {
  if (folder == nullptr || std::strlen(folder) > 255) return nullptr;
  auto* t = new vmap_tilestatus;
  t->folder = folder;
  t->path = (std::filesystem::path(folder) / "tiles.dat").string();
  t->file.SetOwnedBy("tile status file");
  const bool opened = t->file.OpenExisting(t->path);
  if (t->file.Busy()) {
    // Another engine's status file: neither read nor recreated.
    delete t;
    return nullptr;
  }
  if (!(opened && LoadStatusFile(t))) {
    for (auto* r : t->records) delete r;
    t->records.clear();
    t->table.clear();
    t->total_bytes = 0;
    t->reserved = 0;
    // Also set when there was no file before, since opened is false then.
    t->recreated = true;
    // When even creating fails, the table lives in memory with no free slots.
    CreateFile(t);
  }
  return t;
}

void vmap_tilestatus_close(vmap_tilestatus* t) {
  if (t == nullptr) return;
  t->file.Close();
  for (auto* r : t->records) delete r;
  delete t;
}

bool vmap_tilestatus_wasRecreated(const vmap_tilestatus* t) { return t != nullptr && t->recreated; }

void vmap_tilestatus_writeRecord(const vmap_tilestatus_rec* r, DiskFile& file) {
  if (r == nullptr || r->own_slot < 0) return;
  uint8_t b[kRecordSize];
  Encode(*r, b);
  file.WriteAt(kSlotsOffset + kRecordSize * static_cast<uint32_t>(r->own_slot), b, sizeof(b));
}

void vmap_tilestatus_writeHeader(vmap_tilestatus* t) {
  if (t == nullptr) return;
  uint8_t b[12];
  put_u32(b, t->reserved);
  put_u32(b + 4, vmap_tilestatus_totalBytes(t));
  put_u32(b + 8, static_cast<uint32_t>(t->records.size()));
  t->file.WriteAt(15, b, sizeof(b));
}

// A higher version replaces the size and clears the layer slots; the same or a lower one adds to
// the size and keeps the version. On a record of 100 bytes at version 3, saving 40 bytes gives 40
// at version 4 and 140 at version 3.
bool vmap_tilestatus_record(vmap_tilestatus* t, const char* name, int kind, uint32_t bytes, int layer_slot,
                            int32_t version) {
  if (t == nullptr || !ValidName(name)) return false;
  vmap_tilestatus_rec* r = vmap_tilestatus_find(t, name);
  if (r != nullptr) {
    if (r->version < version) {
      t->total_bytes -= std::min<uint64_t>(t->total_bytes, r->size);
      r->size = bytes;
      r->version = version;
      for (auto& s : r->layer_slots) s = -1;
    } else {
      r->size += bytes;
    }
  } else {
    r = new vmap_tilestatus_rec;
    std::strncpy(r->name, name, 15);
    r->size = bytes;
    r->version = version;
    // Takes the slot at the back of the list. When none is left, the record is still listed and
    // found by name.
    if (!t->free_slots.empty()) {
      r->own_slot = t->free_slots.back();
      t->free_slots.pop_back();
    }
    t->records.push_back(r);
    t->table.emplace(r->name, r);
  }
  r->stamp = Now();
  r->status = 1;
  int pos = vmap_tilestatus_layerOf(kind);
  if (pos >= 0) r->layer_slots[pos] = static_cast<int16_t>(layer_slot);
  // Serves all three cases, as a replaced size was subtracted above: going from 100 to 40 changes
  // the total by -100 + 40.
  t->total_bytes += bytes;
  vmap_tilestatus_writeRecord(r, t->file);
  vmap_tilestatus_writeHeader(t);
  return true;
}

// The pointer stays owned by t and is good until the record is removed or t is closed.
vmap_tilestatus_rec* vmap_tilestatus_find(vmap_tilestatus* t, const char* name) {
  if (t == nullptr || name == nullptr) return nullptr;
  auto it = t->table.find(name);
  return it == t->table.end() ? nullptr : it->second;
}

int32_t vmap_tilestatus_getVersion(vmap_tilestatus* t, const char* name) {
  vmap_tilestatus_rec* r = vmap_tilestatus_find(t, name);
  return r == nullptr ? -1 : r->version;
}

// Gives 0 for an unknown name and otherwise 1, unless expiry checks are on and the stamp is at
// least 86,400 seconds old. Then the record's status counts: at an age of 90,000 one loaded from
// the file gives 2, one saved since opening still 1.
int vmap_tilestatus_getStatus(vmap_tilestatus* t, const char* name) {
  vmap_tilestatus_rec* r = vmap_tilestatus_find(t, name);
  if (r == nullptr) return 0;
  // Signed 64-bit arithmetic makes the age of a stamp ahead of the clock negative, so it does not
  // count as expired.
  if (t->check_expiry && static_cast<int64_t>(Now()) - static_cast<int64_t>(r->stamp) >= kExpirySeconds) {
    return r->status;
  }
  return 1;
}

// A record already at 1 keeps its stamp. Otherwise the new stamp goes to the file, so a later
// opening counts the day from here.
void vmap_tilestatus_markChecked(vmap_tilestatus* t, const char* name, bool flag) {
  if (!flag) return;
  vmap_tilestatus_rec* r = vmap_tilestatus_find(t, name);
  if (r == nullptr || r->status == 1) return;
  r->status = 1;
  r->stamp = Now();
  vmap_tilestatus_writeRecord(r, t->file);
}

void vmap_tilestatus_setCheckExpiry(vmap_tilestatus* t, bool on) {
  if (t != nullptr) t->check_expiry = on;
}

vmap_tilestatus_rec* vmap_tilestatus_oldest(vmap_tilestatus* t) {
  if (t == nullptr || t->records.empty()) return nullptr;
  return t->records.front();
}

// Deletes the record, so pointers to it from find end here. The header is written after the erase
// because it stores the number of records.
void vmap_tilestatus_remove(vmap_tilestatus* t, const char* name) {
  vmap_tilestatus_rec* r = vmap_tilestatus_find(t, name);
  if (r == nullptr) return;
  if (r->own_slot >= 0) {
    t->free_slots.push_back(r->own_slot);
    WriteOwnSlotFree(t->file, r->own_slot);
  }
  // The min keeps the unsigned total from wrapping below zero.
  t->total_bytes -= std::min<uint64_t>(t->total_bytes, r->size);
  t->table.erase(r->name);
  auto it = std::find(t->records.begin(), t->records.end(), r);
  if (it != t->records.end()) t->records.erase(it);
  vmap_tilestatus_writeHeader(t);
  delete r;
}

int vmap_tilestatus_count(vmap_tilestatus* t) {
  return t == nullptr ? 0 : static_cast<int>(t->records.size());
}

// Caps the sum only on the way out: 5,000,000,000 reads as 4,294,967,295, while total_bytes itself
// stays exact for later subtractions.
uint32_t vmap_tilestatus_totalBytes(vmap_tilestatus* t) {
  if (t == nullptr) return 0;
  return t->total_bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(t->total_bytes);
}
