#pragma once
// The vertex pool: numbered sections of delta-coded points that the feature
// chapters take their geometry from. The plain and the precise pool share the
// format and differ in id and message. Coordinates of any width from 1 to 63
// bits are read (32 and more as four whole bytes); how they are stored is
// described in map_tile.hpp.

#include <cstdint>

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

class VertexPoolChapter : public Chapter {
 public:
  VertexPoolChapter() : VertexPoolChapter(false) {}
  ~VertexPoolChapter() override;

  CHAPTER getChapterId() const override {
    return m_precise ? ePrecise_Vertex_Pool_Chapter : eVertex_Pool_Chapter;
  }
  bool isValid() const override { return m_sections.size() != 0; }

  std::uint32_t m_reserved[3] = {};
  std::uint32_t m_section_count = 0;
  std::uint32_t m_header_value = 0;
  std::uint8_t m_coord_bits = 10;
  std::uint8_t m_count_bits = 32;
  std::uint8_t m_delta_width_bits = 15;
  std::uint8_t m_curve_flags = 0;
  std::int32_t m_delta_bits = 32;
  // A section's position here is its section number.
  vector<SmartPointer<Section<int>>> m_sections;

  // Appends section `k` (below m_sections.size()) to `out`, sharing it.
  // After handOverSections(), the first append of a section gives the
  // chapter's own reference away instead: no count is touched then, nor when
  // the chapter is dropped; later appends of that section share the first
  // holder's reference, so the first holder must keep it until the chapter
  // is done with (the tile decode, whose features stay in the tile it
  // assembles, hands its sections over).
  void appendSection(std::uint32_t k, vector<SmartPointer<Section<int>>>& out) const {
    if (m_handed.size() != 0 && m_handed[k] == 0) {
      // Marked once the feature holds it: a growth of `out` that fails
      // leaves the reference with the chapter, which then drops it.
      out.emplace_back_made([&] { return SmartPointer<Section<int>>::takeOver(m_sections[k]); });
      m_handed[k] = 1;
      return;
    }
    out.push_back(m_sections[k]);
  }
  // Lets appendSection hand the chapter's references over (see there); the
  // flags come from `records` when one is given.
  void handOverSections(MemoryPool* records) const;

 protected:
  explicit VertexPoolChapter(bool precise) : Chapter(eCompress_Zlib), m_precise(precise) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  // The section loop of decode, from the reader at the first section. With
  // `Groups` (plain pools on processors with AVX2), the runs of the group
  // widths are read in groups of four in the loop itself.
  template <bool Groups>
  int readSections(BitReader& reader);
  int readSectionsPlain(BitReader& reader);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  [[gnu::target("avx2,bmi2"), gnu::flatten]] int readSectionsAvx2(BitReader& reader);
#endif

  bool m_precise;
  // One per section: 1 once its reference has been handed over.
  mutable vector<std::uint8_t> m_handed;
};

class PreciseVertexPoolChapter : public VertexPoolChapter {
 public:
  PreciseVertexPoolChapter() : VertexPoolChapter(true) {}
};

}  // namespace telvoran
