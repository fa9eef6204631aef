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

 protected:
  explicit VertexPoolChapter(bool precise) : Chapter(eCompress_Zlib), m_precise(precise) {}
  int decode(const std::uint8_t* payload, int length) override;

 private:
  bool m_precise;
};

class PreciseVertexPoolChapter : public VertexPoolChapter {
 public:
  PreciseVertexPoolChapter() : VertexPoolChapter(true) {}
};

}  // namespace telvoran
