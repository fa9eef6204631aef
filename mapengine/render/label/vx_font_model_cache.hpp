#pragma once
// The glyph cache: every bordered glyph (two bytes per pixel, glyph and halo
// coverage) that the host has rendered, kept across runs in three files under
// the engine's data root so each common character is asked of the host once
// per installation.
//
//   cache/vx_font_model.ind     header (u32 signature length n, n signature
//                               bytes), then 12-byte slot records: u32 data
//                               offset, u32 record length, u16 code, u16 spare
//   cache/vx_font_model.dat     glyph records appended: glyph bytes + u16 code
//   cache/vx_font_model_ex.dat  a ring of 20 records for codes without a slot,
//                               emptied at every start
//
// Latin-1, U+3007, U+3400..U+9FBF and U+F900..U+FAFF have fixed slots; other
// codes go to the ring. All integers are little-endian. A changed signature
// starts the cache over. The files are outside bytes: every offset, length and
// trailing code read back is checked, and a damaged cache is started over
// (empty) rather than served. When the files cannot be opened a ring of 40
// glyphs in memory takes their place.
//
// Thread-safe: one mutex serialises every file and ring access; reads hand
// back a copy, so two readers never share a buffer.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// The glyph cell side for a screen scale: 24 x scale, truncated (24, 48, 72).
int vx_glyph_cell_size(float screenScale);

struct VXFontModelFileIndex {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint16_t code = 0;
};

class VXFontModelCacheManager {
 public:
  static constexpr int kRingSlots = 20;
  static constexpr int kMemorySlots = 40;
  static constexpr int kRequestLimit = 40;
  static constexpr size_t kMaxRootLength = 255;

  // `dataRoot` is a folder path (a separator is added when missing); a root
  // longer than 255 bytes, or one whose cache folder cannot be made, runs the
  // cache on the memory ring.
  VXFontModelCacheManager(const std::string& dataRoot, const char* signature, size_t signatureLength, int cellSize);
  ~VXFontModelCacheManager();
  VXFontModelCacheManager(const VXFontModelCacheManager&) = delete;
  VXFontModelCacheManager& operator=(const VXFontModelCacheManager&) = delete;

  int CellSize() const { return m_cell; }
  // Bytes of one bordered glyph: cell x cell x 2.
  size_t GlyphSize() const { return m_glyphSize; }
  // Most characters asked of the host at once (0 without any cache).
  int RequestLimit() const { return m_requestLimit; }
  bool UsesFiles() const { return m_index != nullptr; }

  // The slot of a code in the index file, or -1 (ring file).
  static int IndexOfChar(uint16_t code);

  // Stores a bordered glyph of `size` bytes (0 means GlyphSize()). Files take
  // only whole glyphs. A failed write starts the files over and answers false.
  bool AddCharFont(uint16_t code, const uint8_t* glyph, size_t size = 0);
  // The record of a code: glyph bytes followed by the code (GlyphSize() + 2
  // bytes from the files); false when missing or damaged (a damaged record
  // starts the cache over).
  bool GetCharFont(uint16_t code, std::vector<uint8_t>* record);
  bool IsCharFontExisted(uint16_t code);
  // Where a glyph lies: 1 data file, 2 ring file, 3 memory ring, 0 none.
  int GetCharFontIndex(uint16_t code, VXFontModelFileIndex* record);
  // Starts the files over with the same signature.
  void ResetCacheFile();
  void ReleaseMemoryCache();

  const std::filesystem::path& IndexPath() const { return m_indexPath; }
  const std::filesystem::path& DataPath() const { return m_dataPath; }
  const std::filesystem::path& RingPath() const { return m_ringPath; }

 private:
  struct RingSlot {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint16_t code = 0;
  };
  struct MemoryGlyph {
    uint16_t code = 0;
    std::vector<uint8_t> bytes;
  };

  void Open(const char* signature, size_t signatureLength);
  bool WriteHeader(const std::string& signature);
  void CloseFiles();
  void ResetLocked();
  int IndexLocked(uint16_t code, VXFontModelFileIndex* record);
  bool ReadIndexRecord(int slot, VXFontModelFileIndex* record);
  void LayOutRing();
  uint64_t RecordLength() const { return m_glyphSize + 2; }

  std::mutex m_mutex;
  int m_cell = 24;
  size_t m_glyphSize = 0;
  int m_requestLimit = 0;
  std::filesystem::path m_indexPath, m_dataPath, m_ringPath;
  std::FILE* m_index = nullptr;
  std::FILE* m_data = nullptr;
  std::FILE* m_ring = nullptr;
  std::string m_signature;
  uint64_t m_headerLength = 4;
  uint64_t m_indexSize = 0;
  RingSlot m_ringDir[kRingSlots];
  int m_ringNext = 0;
  std::vector<MemoryGlyph> m_memory;
  int m_memoryNext = 0;
};
