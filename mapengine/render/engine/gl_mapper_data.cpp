// The engine object's data hand-over: the host's tile, traffic and version
// records, built-in textures, subway and feature-spot switches, the boxes of
// the host's controls that labels keep out of, and the
// loader worker's hooks that turn missing grids into host requests.

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/base/base_inflate.hpp"
#include "mapengine/base/base_mutex.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/core/vmap_grid_tasks.hpp"
#include "mapengine/data/store/recycle_db.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/texture_pictures.hpp"
#include "mapengine/render/indoor/tg_indoor_building_db.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "platform/graphics/image.hpp"

namespace {

// ReadName writes up to this many bytes and then a terminating zero, so kGridNameField has to be
// at least 21.
constexpr size_t kNameLimit = 20;
// PutVersionList pairs lists[k] with entry k of this array, and LoadMapDataInAync fills its shared
// version request in this order, so earlier kinds get room first when the records run short.
constexpr int kVectorKindsInUpdateOrder[4] = {0, 7, 8, 1};

// Little-endian and read byte by byte, so p needs no alignment; the bytes 01 02 00 00 give 513.
// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more would not
// fit a signed int. The caller makes sure that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The name field of a record: u8 L then L bytes, from `at`. False when L is
// 0, over 20, or runs past the record.
bool ReadName(const uint8_t* record, size_t length, size_t at, char (&name)[kGridNameField], size_t* end) {
  // Must come before record[at] is read, since callers pass an offset that may already be at the
  // end.
  if (at >= length) return false;
  const size_t n = record[at];
  // With at = 4 and L = 3 the record needs at least 8 bytes and *end becomes 8. The name may end
  // exactly at the record's end, so a caller that needs something after it checks *end itself.
  if (n == 0 || n > kNameLimit || at + 1 + n > length) return false;
  std::memcpy(name, record + at + 1, n);
  name[n] = '\0';
  *end = at + 1 + n;
  return true;
}

}  // namespace

// The index into m_requests and m_updates, which are laid out alike. Kind 0 and every unlisted
// kind share slot 0, which is why the hooks that add entries test is_vmap4_vector_type first.
int GLMapper::RequestSlot(int kind) {
  switch (kind) {
    case 1: return 1;
    case 8: return 2;
    case 7: return 3;
    default: return 0;
  }
}

// Checks a host record and hands it to the stores of its kind. The result is 1 when the record was
// well formed and passed on, 0 when it was refused. The buffer stays the host's, so whatever is
// kept in memory is copied first.
int GLMapper::PutMapData(int kind, const uint8_t* r, size_t n) {
  VmapEngine* e = m_engine;
  if (e == nullptr || r == nullptr) return 0;
  bool ring = false;
  {
    // The tile status table is the disk stores': every use holds the disk mutex.
    VexabaseMutexLock disk(e->diskMutex);
    if (e->tileStatus != nullptr) {
      vmap_tilestatus_setCheckExpiry(e->tileStatus, true);
    } else if (!e->storesOn.load()) {
      // Stores switched off (or no data root): nothing is taken.
      return 0;
    }
    // Otherwise another engine owns the stores: replies are kept in memory.
    ring = e->ringCache != nullptr && e->ringCache->IsOpen();
  }
  // The disk mutex is free again from here on; PutVersionList takes it for itself, name by name.
  char name[kGridNameField] = {};
  size_t payload = 0;
  switch (kind) {
    case 0:
    case 1:
    case 7:
    case 8: {
      // Version, name, and at least one payload byte.
      if (n < 5 || !ReadName(r, n, 4, name, &payload) || payload >= n) return 0;
      // The record is a u32 version, the name's length at byte 4, the name, then the payload. A
      // 3-letter name puts the payload at 8, so a record of 18 bytes carries 10 bytes of it.
      const uint32_t version = ReadU32(r);
      const size_t size = n - payload;
      // The copy is handed to the memory store and not freed here. The disk store is given the
      // host's bytes instead, so the copy is not touched after it has been handed over.
      auto* copy = static_cast<uint8_t*>(std::malloc(size));
      if (copy == nullptr) return 0;
      std::memcpy(copy, r + payload, size);
      vmap_putGridDataToMemory(e, kind, name, copy, static_cast<uint32_t>(size));
      vmap_saveGridDataToDisk(e, kind, name, r + payload, static_cast<uint32_t>(size), version);
      return 1;
    }
    case 3: {
      if (n < 5 || !ReadName(r, n, 4, name, &payload) || payload >= n) return 0;
      if (!ring) {
        // No ring cache of its own: the tile waits in memory to be drawn.
        const size_t size = n - payload;
        auto* copy = static_cast<uint8_t*>(std::malloc(size));
        if (copy == nullptr) return 0;
        std::memcpy(copy, r + payload, size);
        vmap_putRasterTileToMemory(e, 3, name, copy, static_cast<uint32_t>(size));
        return 1;
      }
      // With the ring cache open the tile goes to the disk store together with its version. The
      // memory branch above has no use for the version.
      vmap_saveGridDataToDisk(e, 3, name, r + payload, static_cast<uint32_t>(n - payload), ReadU32(r));
      return 1;
    }
    case 4: {
      if (n < 5 || !ReadName(r, n, 4, name, &payload) || payload >= n) return 0;
      // Tag length, tag and stamp must all be there.
      const size_t tag = r[payload];
      // With the payload at 8 and a tag of 2 bytes, the record needs 8 + 1 + 2 + 4 = 15 bytes.
      if (payload + 1 + tag + 4 > n) return 0;
      const size_t size = n - payload;
      auto* copy = static_cast<uint8_t*>(std::malloc(size));
      if (copy == nullptr) return 0;
      std::memcpy(copy, r + payload, size);
      vmap_putGridDataToMemory(e, 4, name, copy, static_cast<uint32_t>(size));
      return 1;
    }
    case 9:
      return PutVersionList(r, n);
    case 10: {
      // The indoor manager gets the record whole, with no header taken off, and only when its
      // database is there to save into.
      TgIndoorBuildingManager* indoor = e->indoorBuildingManager;
      if (indoor == nullptr || indoor->indoorDB() == nullptr) return 0;
      return indoor->SaveIndoorBuildingData(r, n) != 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Compares the host's list of current versions with the stored ones and queues an update for each
// older grid. The record is two zero words, a count, then entries of name length, name and u32
// version. A good header gives 1 even when nothing had to be queued.
int GLMapper::PutVersionList(const uint8_t* r, size_t n) {
  VmapEngine* e = m_engine;
  if (n < 12 || ReadU32(r) != 0 || ReadU32(r + 4) != 0) return 0;
  const uint32_t count = ReadU32(r + 8);
  GridsDescription lists[4];  // in the update order 0, 7, 8, 1
  bool added = false;
  // Without a host callback to ask, or with the stores closed, the entries are still walked but
  // none is queued.
  const bool wanted = callbacks.mapdatarequired.fn != nullptr && e->storesOpen.load();
  size_t at = 12;
  // Both the count and the record's length bound the loop, so a count larger than the data stops
  // at the last byte.
  for (uint32_t i = 0; i < count && at < n; ++i) {
    char name[kGridNameField] = {};
    size_t end = 0;
    // An entry at 12 with a 2-letter name has its version at 15 to 18, and the next entry starts
    // at 19. The version has to lie wholly inside the record before ReadU32 reads it.
    if (!ReadName(r, n, at, name, &end) || end + 4 > n) {
      ++at;  // a bad entry moves on by one byte
      continue;
    }
    const uint32_t version = ReadU32(r + end);
    at = end + 4;
    // Stays negative when there is no tile status table, and the entry is then passed over like a
    // grid that is not stored.
    int32_t stored = -1;
    {
      VexabaseMutexLock disk(e->diskMutex);
      if (e->tileStatus != nullptr) stored = vmap_tilestatus_getVersion(e->tileStatus, name);
    }
    // Only a stored grid that is strictly older goes on: stored 7 against listed 8 is queued, 8
    // against 8 is not.
    if (stored < 0 || static_cast<uint32_t>(stored) >= version || !wanted) continue;
    // A grid's level is the length of its name. A kind takes the name only when GetDataGridLevel
    // gives that same level back, so one name can enter several of the lists or none.
    const int level = static_cast<int>(std::strlen(name));
    for (int k = 0; k < 4; ++k) {
      const int kind = kVectorKindsInUpdateOrder[k];
      if (CTvVexaEnv::GetDataGridLevel(kind, level) != level) continue;
      lists[k].Add(name, static_cast<uint8_t>(kind), kGridRequestAgain);
      added = true;
    }
  }
  // All four tasks are queued before the one signal, so the loader is woken with the whole update
  // in its queue.
  if (added && m_loader != nullptr && m_expansion != nullptr) {
    for (int k = 0; k < 4; ++k) {
      vmap_queueVersionUpdateTask(e, m_context.get(), m_expansion.get(), m_loader.get(), kVectorKindsInUpdateOrder[k],
                                  &lists[k]);
    }
    m_loader->SendCondSignal(true);
  }
  return 1;
}

// Sets the refresh flag even when no label hook is installed, so the context still learns that the
// labels have to be made again.
void GLMapper::ClearLabels() {
  m_context->labelRefresh = 1;
  if (labelHooks.clearLabels != nullptr) labelHooks.clearLabels(labelHooks.context);
}

// Empties the grid, bitmap, satellite and road map caches so that what they held under the former
// style is not drawn again. The background colour is applied only once a surface exists, as it
// needs the GL side to be set up.
void GLMapper::ChangeStyleMode() {
  if (m_surfaceCreated != 0) ApplyBackgroundColour();
  ClearLabels();
  VmapEngine* e = m_engine;
  if (e->bmpTextureCache != nullptr) e->bmpTextureCache->Reset();
  if (e->tgGridCache != nullptr) e->tgGridCache->Reset();
  if (e->satelliteCache != nullptr) e->satelliteCache->Reset();
  if (e->roadMapCache != nullptr) e->roadMapCache->Reset();
}

// The hook is called only in map mode 0 and only if something was selected, so the test has to
// come before the ids are cleared. The selection in the context is dropped in every mode.
void GLMapper::ClearSubwaySelection() {
  if (m_context->mapMode[0] == 0 && !m_context->subwayIds.empty() && labelHooks.clearSubwayLabels != nullptr) {
    labelHooks.clearSubwayLabels(labelHooks.context);
    m_subwayLabelsChanged = 1;
  }
  m_context->subwayIds.clear();
  m_context->subwaySelection = 0;
  m_context->subwayLineDrawn = 0;
}

// Replaces the selection. An empty or null list changes nothing; ClearSubwaySelection is the way
// to drop a selection.
void GLMapper::SetSearchedSubwayIds(const int64_t* ids, int count) {
  if (ids == nullptr || count <= 0) return;
  m_context->subwayIds.clear();
  m_context->subwaySelection = 0;
  if (labelHooks.clearSubwayLabels != nullptr) labelHooks.clearSubwayLabels(labelHooks.context);
  m_subwayLabelsChanged = 1;
  const int a = m_context->mapMode[0];
  // The old selection is already gone here. In other modes the new ids are not kept, so the call
  // then leaves nothing selected.
  if ((a == 0 || a == 2) && m_context->mapMode[1] == 0) {
    m_context->subwayIds.assign(ids, ids + count);
    m_context->subwaySelection = 1;
  }
}

namespace {

// The boxes with a positive, finite size, at most `limit` of them.
std::vector<float> UsableBoxes(const float* xywh, int count, int limit) {
  std::vector<float> rects;
  // The limit counts the boxes read, not the ones kept: with 20 boxes, a limit of 16 and 3
  // unusable ones among the first 16, 13 come back. A null pointer gives an empty list, which
  // clears the boxes held so far.
  for (int i = 0; xywh != nullptr && i < std::min(count, limit); ++i) {
    const float* r = xywh + 4 * i;
    // The sizes are tested as !(size > 0) so that NaN fails as well as zero and negative values.
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !(r[2] > 0) || !(r[3] > 0) || !std::isfinite(r[2]) ||
        !std::isfinite(r[3]))
      continue;
    rects.insert(rects.end(), r, r + 4);
  }
  return rects;
}

}  // namespace

// Returns whether the marks differ from the ones held, which vx_mapengine_set_label_free_marks
// uses to note a change only then. No label refresh is asked for here, unlike in
// SetLabelFreeRects.
bool GLMapper::SetLabelFreeMarks(const float* xywh, int count) {
  constexpr int kMaxLabelFreeMarks = 64;
  std::vector<float> rects = UsableBoxes(xywh, count, kMaxLabelFreeMarks);
  // A plain comparison is enough because UsableBoxes lets no NaN through, and a NaN would never
  // equal itself. The same boxes in another order count as a change.
  if (rects == m_context->labelFreeMarks) return false;
  m_context->labelFreeMarks = std::move(rects);
  return true;
}

void GLMapper::SetLabelFreeRects(const float* xywh, int count) {
  constexpr int kMaxLabelFreeRects = 16;
  std::vector<float> rects = UsableBoxes(xywh, count, kMaxLabelFreeRects);
  // A host may send the same boxes again and again; only a real change makes the labels be laid
  // out anew.
  if (rects == m_context->labelFreeRects) return;
  m_context->labelFreeRects = std::move(rects);
  m_context->labelRefresh = 1;
}

// Drops the cached grids of kind 8 and empties their tile list, so that both are built up again
// under the new setting. The hook is told last, when the old grids are already out of the cache.
void GLMapper::SetShowFeatureSpotIcon(bool show) {
  m_showFeatureSpot = show;
  m_context->labelRefresh = 1;
  m_featureSpotChanged = 1;
  if (m_engine->tgGridCache != nullptr) m_engine->tgGridCache->RemoveByGridType(8);
  if (m_engine->tilesMgr != nullptr) {
    if (GridsDescription* poi = m_engine->tilesMgr->GetMapTilesWithType(8)) poi->Reset();
  }
  if (labelHooks.featureSpotChanged != nullptr) labelHooks.featureSpotChanged(labelHooks.context, show ? 1 : 0);
}

// Maps the host's id to a texture slot, tries the bytes as a texture file where the id allows it,
// and otherwise decodes them as a picture. It makes GL calls, so the engine's context must be
// current on the calling thread. False means that the slot still holds what it held before.
bool GLMapper::SetInternalTexture(const uint8_t* bytes, size_t length, int id) {
  int slot = -1;
  bool clamp = false;
  switch (id) {
    case 0: slot = kTexIcons; clamp = true; break;
    case 31: slot = kTexIndoorIcons; clamp = true; break;
    case 41: slot = kTexSky; clamp = true; break;
    case 1: slot = kTexGridBackground; break;
    case 2: slot = kTexRoadArrow; break;
    case 3: slot = kTexWideLine; break;
    case 20: slot = kTexSpare; break;
    // The traffic ids do not run in slot order: 6, 5, 4, 7 and 18 fill the slots kTexTraffic0 to
    // kTexTraffic0 + 4.
    case 6: slot = kTexTraffic0; break;
    case 5: slot = kTexTraffic0 + 1; break;
    case 4: slot = kTexTraffic0 + 2; break;
    case 7: slot = kTexTraffic0 + 3; break;
    case 18: slot = kTexTraffic0 + 4; break;
    case 21: slot = kTexSpareTraffic; break;
    case 8: slot = kTexDash34; break;
    case 9: slot = kTexDash891112; break;
    case 10: slot = kTexDash5; break;
    default: return false;
  }
  if (bytes == nullptr || length == 0) return false;
  // These two are set once: while the slot holds a texture, later data for it is refused.
  if ((id == 31 || id == 20) && m_context->textures[slot] != 0) return false;

  const bool traffic = (slot >= kTexTraffic0 && slot < kTexTraffic0 + 5) || slot == kTexSpareTraffic;
  // Traffic textures are minified from mipmaps at night.
  const bool mipmap = traffic && m_engine->nightMode != 0;

  // The road arrow, line and dash textures come as texture files; the road
  // drawables' loader takes those (a damaged file leaves the slot alone).
  // The traffic textures and the spare come as texture files too. Data that
  // is no texture file at all is tried as a picture below.
  if (id == 2 || id == 3 || id == 8 || id == 9 || id == 10) {
    const int rc = TgSetLineTexture(m_context.get(), id, bytes, length);
    if (rc == kTextureFileOk) return true;
    if (rc != kTextureFileNotTexture) return false;
  } else if (traffic || id == 20) {
    TgTextureImage image;
    const int rc = TgReadTextureFile(bytes, length, &image);
    if (rc == kTextureFileOk) {
      // The new texture is made before the old one is deleted, so a failed upload leaves the slot
      // with a texture that can still be drawn.
      const uint32_t name = TgUploadTexture(image, mipmap);
      if (name == 0) return false;
      uint32_t& held = m_context->textures[slot];
      if (held != 0) {
        const GLuint old = held;
        glDeleteTextures(1, &old);
      }
      held = name;
      return true;
    }
    if (rc != kTextureFileNotTexture) return false;
  }

  // A PNG (gzip is unpacked first), decoded once a process: later engines
  // are handed the same files.
  const std::shared_ptr<const platform::graphics::image> picture =
      TgTexturePictures::Shared().Find(std::string_view(reinterpret_cast<const char*>(bytes), length));
  // Built-in textures are power-of-two on at least one side and at most
  // 4096 pixels on a side.
  auto pot = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
  // A power of two has a single bit set, so 64 & 63 is 0. A picture of 48 x 64 passes by its
  // height, one of 48 x 100 is refused.
  if (!picture || picture->width > 4096 || picture->height > 4096 || !(pot(picture->width) || pot(picture->height))) {
    return false;
  }

  // A slot already in use keeps its GL name and only its contents are replaced, whereas the
  // texture file branch above puts a new name in the slot.
  GLuint name = m_context->textures[slot];
  if (name == 0) glGenTextures(1, &name);
  if (name == 0) return false;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // Has to be set before glTexImage2D, because the smaller levels are generated when level 0 is
  // specified. Without them the mipmap filter above would leave the texture incomplete and it
  // would not be applied.
  if (mipmap) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture->width, picture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture->rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  m_context->textures[slot] = name;
  // Road bands are cut to what the line texture shows: a picture in its
  // slot gets a profile of its own, or bands built from now on would still
  // be cut for the texture file it replaced.
  if (slot == kTexWideLine) {
    TgTextureImage image;
    image.width = static_cast<uint32_t>(picture->width);
    image.height = static_cast<uint32_t>(picture->height);
    image.format = GL_RGBA;
    image.bytesPerPixel = 4;
    image.levels.push_back(picture->rgba);
    m_context->lineBand = TgLineBand::FromImage(image);
  }
  return true;
}

// ---- Loader worker hooks ----

void GLMapper::AddToGridDesAync(const char* name, int kind, int state) {
  // Entries gather here until LoadMapDataInAync sends them to the host and empties the lists.
  if (is_vmap4_vector_type(kind) == 0 || name == nullptr) return;
  m_requests[RequestSlot(kind)].Add(name, static_cast<uint8_t>(kind), static_cast<uint8_t>(state));
}

// The floor is held in 16 signed bits, the version in 16 unsigned and the state in 8, so the
// values passed in must fit those ranges.
void GLMapper::AddToIndoorBuildingDesAync(const char* building, int floor, int version, int state) {
  if (building == nullptr) return;
  m_indoorRequests.Add(building, static_cast<int16_t>(floor), static_cast<uint16_t>(version),
                       static_cast<uint8_t>(state));
}

// Kept apart from m_requests, so that the 200 ms limit in LoadMapDataInAync does not drop updates.
void GLMapper::AddToUpdateGridAync(const char* name, int kind, int state) {
  if (is_vmap4_vector_type(kind) == 0 || name == nullptr) return;
  m_updates[RequestSlot(kind)].Add(name, static_cast<uint8_t>(kind), static_cast<uint8_t>(state));
}

// Turns the gathered lists into host calls: one for each vector kind, kind 10 for indoor buildings
// and kind 9 for stale grids. Every way out empties the lists, so a grid that was not asked for
// now has to be added again by a later pass.
void GLMapper::LoadMapDataInAync() {
  auto empty = [&] {
    for (GridsDescription& list : m_requests) list.Reset();
    m_indoorRequests.Reset();
  };
  const auto ask = callbacks.mapdatarequired;
  if (ask.fn == nullptr || !m_engine->storesOn.load() || m_engine->tilesMgr == nullptr) {
    empty();
    return;
  }
  const double now = telvoran::MonotonicMs();
  // With the last request at 1000 ms, a call at 1150 is dropped while m_stationary is below 2, and
  // goes through at 1201 or as soon as m_stationary reaches 2. A dropped call does not move the
  // time on, so steady calling cannot hold requests back for longer.
  if (m_loaderRequested && now - m_lastLoaderRequestMs <= 200.0 &&
      m_stationary.load(std::memory_order_relaxed) < 2) {
    empty();
    return;
  }
  m_loaderRequested = true;
  m_lastLoaderRequestMs = now;
  // One array serves every call below and is zeroed before each, so the host has to read the
  // records before its callback returns.
  vx_maptile_struct* records = m_loaderRequests.get();
  const size_t bytes = sizeof(vx_maptile_struct) * static_cast<size_t>(m_requestCapacity);
  for (int kind : {0, 1, 8, 7}) {
    std::memset(static_cast<void*>(records), 0, bytes);
    int n = 0;
    m_engine->tilesMgr->FillExportTiles(records, m_requestCapacity, &m_requests[RequestSlot(kind)], &n);
    if (n > 0) ask.fn(ask.context, kind, records, n);
  }
  std::memset(static_cast<void*>(records), 0, bytes);
  int n = 0;
  m_engine->tilesMgr->FillExportIndoorBuildingTiles(records, m_requestCapacity, &n, &m_indoorRequests);
  if (n > 0) ask.fn(ask.context, 10, records, n);

  // Grids used from an old disk copy are asked for again by version.
  std::memset(static_cast<void*>(records), 0, bytes);
  n = 0;
  // All four kinds share one request and one counter n. Once the array is full the remaining names
  // are neither marked nor sent.
  for (int kind : kVectorKindsInUpdateOrder) {
    const GridsDescription& list = m_requests[RequestSlot(kind)];
    for (int32_t i = 0; i < list.count && n < m_requestCapacity; ++i) {
      if (list.states[i] != kGridStaleOnDisk) continue;
      {
        VexabaseMutexLock disk(m_engine->diskMutex);
        // The disk mutex covers only this mark and is free when the host is called, so a host that
        // answers with PutMapData from inside its callback can take it.
        if (m_engine->tileStatus != nullptr) vmap_tilestatus_markChecked(m_engine->tileStatus, list.names[i], true);
      }
      // Copies at most one byte less than the field, and the array was zeroed, so the name always
      // ends in a zero.
      std::strncpy(records[n].name, list.names[i], sizeof(records[n].name) - 1);
      ++n;
    }
  }
  if (n > 0) ask.fn(ask.context, 9, records, n);
  empty();
}

// Sends the lists filled by AddToUpdateGridAync, with no limit on how often. The lists are emptied
// even if there is nobody to ask.
void GLMapper::UpdateMapDataInAync() {
  const auto ask = callbacks.mapdatarequired;
  if (ask.fn != nullptr && m_engine->storesOn.load() && m_engine->tilesMgr != nullptr) {
    vx_maptile_struct* records = m_loaderRequests.get();
    const size_t bytes = sizeof(vx_maptile_struct) * static_cast<size_t>(m_requestCapacity);
    for (int kind : {0, 1, 8, 7}) {
      std::memset(static_cast<void*>(records), 0, bytes);
      int n = 0;
      m_engine->tilesMgr->FillExportTiles(records, m_requestCapacity, &m_updates[RequestSlot(kind)], &n);
      if (n > 0) ask.fn(ask.context, kind, records, n);
    }
  }
  for (GridsDescription& list : m_updates) list.Reset();
}

void GLMapper::FillRequiredCharsAsync(void* labelJob) {
  if (labelHooks.fillChars != nullptr) labelHooks.fillChars(labelHooks.context, labelJob);
}
