#include "mapengine/data/vmp4/vertex_pool_chapter.hpp"

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

constexpr std::uint64_t kSectionBytes = sizeof(Section<int>) + 64;
constexpr std::uint64_t kPointBytes = sizeof(Telvoran::Point<int>);

}  // namespace

int VertexPoolChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_section_count);
  reader.readVarint(m_header_value);
  reader.readByte(m_coord_bits, 6);
  reader.readByte(m_count_bits, 6);
  reader.readByte(m_delta_width_bits, 4);
  reader.readByte(m_curve_flags, 1);
  if (m_section_count == 0) return finish(reader);

  if (m_coord_bits == 0) {
    callback(m_precise ? "v4decoder PCVertexPoolChapter assert failed!"
                       : "v4decoder VertexPoolChapter assert failed!");
    return -1;
  }
  // Wider coordinates cannot be kept exact or placed on the level-20 grid.
  if (m_coord_bits > kMaxCoordBits) {
    callback("v4decoder VertexPoolChapter coordinate bits out of range: %d", m_coord_bits);
    return -1;
  }
  // A section takes at least its two coordinates.
  if (!admit(reader, m_section_count, 2u * m_coord_bits, kSectionBytes)) return finish(reader);
  m_sections.reserveOptPooled(pool(), m_section_count);

  const std::int64_t edge = std::int64_t{1} << m_coord_bits;
  const auto snap = [edge](std::int64_t c) { return static_cast<int>(c == edge - 1 ? edge : c); };
  const bool curves = m_curve_flags == 1;
  for (std::uint32_t s = 0; s < m_section_count; ++s) {
    std::uint32_t x0 = 0, y0 = 0, n = 0, delta_bits = 0;
    reader.readInt32(x0, m_coord_bits);
    reader.readInt32(y0, m_coord_bits);
    reader.readInt32(n, m_count_bits);
    reader.readInt32(delta_bits, m_delta_width_bits);
    m_delta_bits = static_cast<std::int32_t>(delta_bits);
    const int width = m_delta_bits > 32 ? 32 : m_delta_bits;
    const std::uint64_t point_bits = 2u * static_cast<std::uint64_t>(width) + (curves ? 1 : 0);
    if (reader.failed() || !admit(reader, n, point_bits, kPointBytes)) return finish(reader);

    // The section's points live in the section's own block (n is bounded by
    // the budget above, so n + 1 cannot wrap).
    void* room = nullptr;
    const std::size_t tail = (std::size_t{n} + 1) * sizeof(Telvoran::Point<int>);
    SmartPointer<Section<int>> section =
        pool() != nullptr ? makeSmartPointerWithTailIn<Section<int>>(*pool(), tail, &room)
                          : makeSmartPointerWithTail<Section<int>>(tail, &room);
    auto* const out = static_cast<Telvoran::Point<int>*>(room);
    std::int64_t x = x0, y = y0;
    out[0] = Telvoran::Point<int>{snap(x), snap(y), 0, 0, 0, 0};
    section->m_points.useStorage(out, n + 1, 1);
    if (width >= 1 && width <= 28) {
      // The common widths: the whole point in one window, the position in a
      // register. Bounds for the running coordinates are checked once per
      // point as below.
      std::uint32_t i = 1;
      bool in_range = true;
      reader.readPairRun(n, width, curves, [&](std::int32_t dx, std::int32_t dy, bool control) {
        x += dx;
        y += dy;
        if (x < INT32_MIN + 1 || x > INT32_MAX - 1 || y < INT32_MIN + 1 || y > INT32_MAX - 1) {
          in_range = false;
          return false;
        }
        out[i++] = Telvoran::Point<int>{snap(x), snap(y), 0, static_cast<std::uint8_t>(control ? 1 : 0), 0, 0};
        return true;
      });
      if (!in_range) {
        reader.fail();
        return finish(reader);
      }
      section->m_points.useStorage(out, n + 1, n + 1);
      m_sections.push_back(section);
      continue;
    }
    for (std::uint32_t i = 1; i <= n; ++i) {
      out[i] = Telvoran::Point<int>{};
      std::int32_t dx = 0, dy = 0;
      if (width <= 28) {
        reader.readSignedPair(dx, dy, width);
      } else {
        reader.readInt32(dx, width);
        reader.readInt32(dy, width);
      }
      x += dx;
      y += dy;
      // Running coordinates must stay within what a point can hold.
      if (x < INT32_MIN + 1 || x > INT32_MAX - 1 || y < INT32_MIN + 1 || y > INT32_MAX - 1) {
        reader.fail();
        return finish(reader);
      }
      out[i].m_x = snap(x);
      out[i].m_y = snap(y);
      if (curves) {
        bool control = false;
        reader.readBit(control);
        out[i].m_curve_control = control ? 1 : 0;
      }
    }
    section->m_points.useStorage(out, n + 1, n + 1);
    m_sections.push_back(section);
  }
  return finish(reader);
}

}  // namespace telvoran
