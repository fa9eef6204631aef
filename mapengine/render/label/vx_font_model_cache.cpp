/*
 * Keeps glyph bitmaps by character code, in files under the data root's cache folder or, when
 * these cannot be used, in a ring of memory slots. Characters with a fixed slot go to a growing
 * data file found through an index file; other characters go to a small ring file whose directory
 * lives only in memory. AddCharFont stores, IndexLocked tells where a glyph lies, and GetCharFont
 * reads it back and checks it. A mismatch or failed write empties the files, so callers must be
 * ready to supply glyphs again. The public calls take m_mutex; the Locked methods expect it held.
 */
#include "mapengine/render/label/vx_font_model_cache.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// Offset (4 bytes), length (4), character code (2) and two zero bytes.
constexpr uint64_t kIndexRecord = 12;
// Room for 1000 records, so that the index does not grow with each new character.
constexpr size_t kIndexGrowth = 12000;

// Low byte first whatever the host's byte order, matching GetU32.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads and writes share one stream, and C requires a reposition when switching between them;
// ReadAt and WriteAt both get it from here.
bool Seek(std::FILE* f, uint64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

// The size of an open file, or -1.
int64_t FileSize(std::FILE* f) {
  // Leaves the position at the end of the file, so a read or write after this must seek unless it
  // means to append.
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(ftello(f));
}

// Flushing here makes a full disk show up as a failure of this write, not of a later one.
bool WriteAt(std::FILE* f, uint64_t offset, const void* bytes, size_t n) {
  return Seek(f, offset) && std::fwrite(bytes, 1, n, f) == n && std::fflush(f) == 0;
}

bool ReadAt(std::FILE* f, uint64_t offset, void* bytes, size_t n) {
  return Seek(f, offset) && std::fread(bytes, 1, n, f) == n;
}

// "w+b" empties a file, so it is tried only after "r+b" has failed, as it does when the file does
// not exist yet.
std::FILE* OpenForUpdate(const std::filesystem::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(p.c_str(), "w+b");
  return f;
}

void Close(std::FILE** f) {
  if (*f != nullptr) std::fclose(*f);
  *f = nullptr;
}

}  // namespace

// A scale of 1.5 gives 36. Zero, negative, NaN and anything above 16 count as 1 and give 24; the
// negated test is what catches NaN.
int vx_glyph_cell_size(float screenScale) {
  if (!(screenScale > 0) || screenScale > 16) screenScale = 1;
  return static_cast<int>(24.0f * screenScale);
}

// An empty, overlong or zero-containing root opens no files, which leaves the cache in memory
// mode. A cell of 24 makes glyphs of 24 * 24 * 2 = 1152 bytes.
VXFontModelCacheManager::VXFontModelCacheManager(const std::string& dataRoot, const char* signature,
                                                 size_t signatureLength, int cellSize)
    : m_cell(std::clamp(cellSize, 1, 1024)) {
  m_glyphSize = static_cast<size_t>(m_cell) * static_cast<size_t>(m_cell) * 2;
  m_memory.resize(kMemorySlots);
  m_requestLimit = kRequestLimit;
  if (dataRoot.empty() || dataRoot.size() > kMaxRootLength || dataRoot.find('\0') != std::string::npos) {
    m_signature.assign(signature != nullptr ? signature : "", signature != nullptr ? signatureLength : 0);
    return;
  }
  const std::filesystem::path folder = std::filesystem::path(dataRoot) / "cache";
  m_indexPath = folder / "vx_font_model.ind";
  m_dataPath = folder / "vx_font_model.dat";
  m_ringPath = folder / "vx_font_model_ex.dat";
  std::error_code ec;
  // The error is not looked at here: without the folder the index fails to open, and memory is
  // used.
  std::filesystem::create_directories(folder, ec);
  Open(signature, signature != nullptr ? signatureLength : 0);
}

VXFontModelCacheManager::~VXFontModelCacheManager() { CloseFiles(); }

void VXFontModelCacheManager::CloseFiles() {
  Close(&m_index);
  Close(&m_data);
  Close(&m_ring);
}

// Packs the covered ranges into index slots: 0x3400 gets 512, 0x9FBF gets 28095, and 0xF900
// follows with 28096. Slots 257 to 511 stay unused. -1 sends the character to the ring file.
int VXFontModelCacheManager::IndexOfChar(uint16_t code) {
  if (code <= 0x00FF) return code;
  if (code == 0x3007) return 256;
  if (code >= 0x3400 && code <= 0x9FBF) return code - 0x3200;
  if (code >= 0xF900 && code <= 0xFAFF) return code - 0x8B40;
  return -1;
}

// Expects an empty index file. The signature is written straight after the length, where WriteAt
// left the position, and the records start right behind it.
bool VXFontModelCacheManager::WriteHeader(const std::string& signature) {
  uint8_t length[4];
  PutU32(length, static_cast<uint32_t>(signature.size()));
  if (!WriteAt(m_index, 0, length, 4)) return false;
  if (!signature.empty() && std::fwrite(signature.data(), 1, signature.size(), m_index) != signature.size())
    return false;
  if (std::fflush(m_index) != 0) return false;
  m_headerLength = 4 + signature.size();
  m_indexSize = m_headerLength;
  return true;
}

// Ends with index and data both open or both closed; the other methods take both open as file
// mode.
void VXFontModelCacheManager::Open(const char* signature, size_t signatureLength) {
  m_signature.assign(signature != nullptr ? signature : "", signatureLength);
  m_index = OpenForUpdate(m_indexPath);
  if (m_index == nullptr) return;
  const int64_t size = FileSize(m_index);
  bool valid = size > 0;
  if (size == 0) {
    valid = WriteHeader(m_signature);
  } else if (size > 0) {
    uint8_t length[4];
    valid = size >= 4 && ReadAt(m_index, 0, length, 4) && GetU32(length) == m_signature.size() &&
            static_cast<uint64_t>(size) >= 4 + m_signature.size();
    if (valid && !m_signature.empty()) {
      std::string stored(m_signature.size(), '\0');
      // Continues at byte 4, where the ReadAt of the length stopped.
      valid = std::fread(stored.data(), 1, stored.size(), m_index) == stored.size() && stored == m_signature;
    }
    m_headerLength = 4 + m_signature.size();
    m_indexSize = static_cast<uint64_t>(size);
  }
  if (!valid) {
    // Another glyph set, or no readable header: start over.
    Close(&m_index);
    std::error_code ec;
    std::filesystem::remove(m_indexPath, ec);
    std::filesystem::remove(m_dataPath, ec);
    m_index = std::fopen(m_indexPath.c_str(), "w+b");
    if (m_index == nullptr || !WriteHeader(m_signature)) {
      Close(&m_index);
      return;
    }
  }
  m_data = OpenForUpdate(m_dataPath);
  if (m_data == nullptr) {
    Close(&m_index);
    return;
  }
  // Emptied on each start, since the directory that tells which glyph lies where is not saved.
  m_ring = std::fopen(m_ringPath.c_str(), "w+b");
  LayOutRing();
  const int64_t dataSize = FileSize(m_data);
  // A data file just created is shorter than one record too, so an index left from earlier cannot
  // go on pointing into it.
  if (dataSize < static_cast<int64_t>(RecordLength())) ResetLocked();
}

// Each slot has a fixed place in the ring file. Code 0 marks a free slot, which is why IndexLocked
// does not look for code 0 here.
void VXFontModelCacheManager::LayOutRing() {
  for (int i = 0; i < kRingSlots; ++i) {
    m_ringDir[i].offset = static_cast<uint32_t>(i * RecordLength());
    m_ringDir[i].length = static_cast<uint32_t>(RecordLength());
    m_ringDir[i].code = 0;
  }
  m_ringNext = 0;
}

void VXFontModelCacheManager::ResetCacheFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ResetLocked();
}

// Drops all glyphs in the files and starts them anew. If the index or data file cannot be made
// again, both end up closed and the cache goes on in memory; with both closed already there is
// nothing to do.
void VXFontModelCacheManager::ResetLocked() {
  if (m_index == nullptr && m_data == nullptr) return;
  Close(&m_ring);
  m_ring = std::fopen(m_ringPath.c_str(), "w+b");
  LayOutRing();
  Close(&m_index);
  m_index = std::fopen(m_indexPath.c_str(), "w+b");
  if (m_index == nullptr || !WriteHeader(m_signature)) {
    Close(&m_index);
    Close(&m_data);
    Close(&m_ring);
    std::error_code ec;
    std::filesystem::remove(m_indexPath, ec);
    std::filesystem::remove(m_dataPath, ec);
    return;
  }
  Close(&m_data);
  m_data = std::fopen(m_dataPath.c_str(), "w+b");
  if (m_data == nullptr) Close(&m_index);
}

// The slots themselves stay, as lookups and additions index all kMemorySlots of them; glyphs in
// files are not touched.
void VXFontModelCacheManager::ReleaseMemoryCache() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (MemoryGlyph& g : m_memory) {
    g.code = 0;
    g.bytes.clear();
    g.bytes.shrink_to_fit();
  }
  m_memoryNext = 0;
}

bool VXFontModelCacheManager::AddCharFont(uint16_t code, const uint8_t* glyph, size_t size) {
  if (glyph == nullptr) return false;
  if (size == 0) size = m_glyphSize;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_index != nullptr && m_data != nullptr) {
    // File records have one fixed length, so another size is refused; memory mode takes any size.
    if (size != m_glyphSize) return false;
    std::vector<uint8_t> record(glyph, glyph + size);
    // The code follows the bitmap, low byte first, so that GetCharFont can tell whether it read
    // the right glyph.
    record.push_back(static_cast<uint8_t>(code));
    record.push_back(static_cast<uint8_t>(code >> 8));
    const int slot = IndexOfChar(code);
    if (slot >= 0) {
      // New records go to the end, and adding a character again only repoints its index entry.
      // Offsets are stored in 32 bits, hence the limit.
      const int64_t end = FileSize(m_data);
      bool ok = end >= 0 && static_cast<uint64_t>(end) + record.size() <= UINT32_MAX &&
                WriteAt(m_data, static_cast<uint64_t>(end), record.data(), record.size());
      const uint64_t at = m_headerLength + kIndexRecord * static_cast<uint64_t>(slot);
      // With a 14-byte header, 0x4E00 has slot 7168 and its record ends at 14 + 7169 * 12 = 86042,
      // so a new index grows by 8 blocks to 96014. The zeros matter: a length of 0 means no glyph.
      if (ok && m_indexSize < at + kIndexRecord) {
        static const uint8_t zeros[kIndexGrowth] = {};
        ok = fseeko(m_index, 0, SEEK_END) == 0;
        while (ok && m_indexSize < at + kIndexRecord) {
          ok = std::fwrite(zeros, 1, kIndexGrowth, m_index) == kIndexGrowth;
          m_indexSize += kIndexGrowth;
        }
        ok = ok && std::fflush(m_index) == 0;
      }
      // The index entry comes last, so it is not written unless the glyph data was.
      if (ok) {
        uint8_t entry[kIndexRecord] = {};
        PutU32(entry, static_cast<uint32_t>(end));
        PutU32(entry + 4, static_cast<uint32_t>(record.size()));
        entry[8] = static_cast<uint8_t>(code);
        entry[9] = static_cast<uint8_t>(code >> 8);
        ok = WriteAt(m_index, at, entry, kIndexRecord);
      }
      if (!ok) {
        ResetLocked();
        return false;
      }
      return true;
    }
    if (m_ring == nullptr) return true;  // no ring this run: the glyph is asked for again later
    RingSlot& s = m_ringDir[m_ringNext];
    if (!WriteAt(m_ring, s.offset, record.data(), record.size())) {
      ResetLocked();
      return false;
    }
    s.code = code;
    m_ringNext = (m_ringNext + 1) % kRingSlots;
    return true;
  }
  // Replaces the oldest slot once all are in use.
  MemoryGlyph& g = m_memory[static_cast<size_t>(m_memoryNext)];
  g.bytes.assign(glyph, glyph + size);
  g.code = code;
  m_memoryNext = (m_memoryNext + 1) % kMemorySlots;
  return true;
}

// False for a slot beyond the end of the index, which has not been written yet, and for a zero
// length.
bool VXFontModelCacheManager::ReadIndexRecord(int slot, VXFontModelFileIndex* record) {
  const uint64_t at = m_headerLength + kIndexRecord * static_cast<uint64_t>(slot);
  if (at + kIndexRecord > m_indexSize) return false;
  uint8_t entry[kIndexRecord];
  if (!ReadAt(m_index, at, entry, kIndexRecord)) return false;
  record->offset = GetU32(entry);
  record->length = GetU32(entry + 4);
  record->code = static_cast<uint16_t>(entry[8] | entry[9] << 8);
  return record->length != 0;
}

// Returns 1 for the data file, 2 for the ring file, 3 for memory and 0 for not found. With 3, the
// record's offset is a slot number in m_memory, not a file position.
int VXFontModelCacheManager::IndexLocked(uint16_t code, VXFontModelFileIndex* record) {
  *record = {};
  if (m_index != nullptr && m_data != nullptr) {
    const int slot = IndexOfChar(code);
    if (slot >= 0) return ReadIndexRecord(slot, record) ? 1 : 0;
    for (const RingSlot& s : m_ringDir) {
      if (s.code == code && code != 0) {
        *record = {s.offset, s.length, s.code};
        return m_ring != nullptr ? 2 : 0;
      }
    }
    return 0;
  }
  for (int i = 0; i < kMemorySlots; ++i) {
    // Walks back from the newest glyph, so the latest copy of a character wins. With m_memoryNext
    // at 0 the first step gives -1, which the added kMemorySlots turns into the last slot.
    const int at = ((m_memoryNext - 1 - i) % kMemorySlots + kMemorySlots) % kMemorySlots;
    const MemoryGlyph& g = m_memory[static_cast<size_t>(at)];
    if (g.code == code && !g.bytes.empty()) {
      *record = {static_cast<uint32_t>(at), static_cast<uint32_t>(g.bytes.size()), code};
      return 3;
    }
  }
  return 0;
}

int VXFontModelCacheManager::GetCharFontIndex(uint16_t code, VXFontModelFileIndex* record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return IndexLocked(code, record);
}

bool VXFontModelCacheManager::IsCharFontExisted(uint16_t code) {
  VXFontModelFileIndex record;
  return GetCharFontIndex(code, &record) != 0;
}

// Holds the lock over lookup and read so that no reset falls between them; it calls IndexLocked
// because std::mutex cannot be locked twice by one thread. Glyphs from files come with the two
// code bytes at the end, those from memory without.
bool VXFontModelCacheManager::GetCharFont(uint16_t code, std::vector<uint8_t>* out) {
  out->clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  VXFontModelFileIndex record;
  const int where = IndexLocked(code, &record);
  if (where == 0) return false;
  if (where == 3) {
    *out = m_memory[record.offset].bytes;
    return true;
  }
  std::FILE* file = where == 1 ? m_data : m_ring;
  // Records of another length do not fit the present cell size.
  if (record.length != RecordLength()) {
    ResetLocked();
    return false;
  }
  const int64_t size = FileSize(file);
  if (size < 0 || static_cast<uint64_t>(record.offset) + record.length > static_cast<uint64_t>(size)) {
    // A slot pointing past the glyph data: the files do not belong together.
    ResetLocked();
    return false;
  }
  out->resize(record.length);
  if (!ReadAt(file, record.offset, out->data(), out->size())) {
    out->clear();
    ResetLocked();
    return false;
  }
  // The last two bytes must name the character asked for; otherwise the index and the glyph data
  // disagree.
  const uint16_t stored = static_cast<uint16_t>((*out)[record.length - 2] | (*out)[record.length - 1] << 8);
  if (stored != code) {
    out->clear();
    ResetLocked();
    return false;
  }
  return true;
}
