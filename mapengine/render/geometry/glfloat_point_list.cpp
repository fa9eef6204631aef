/*
 * Keeps points back to back in one float array, with the start and the point count of each part in
 * two parallel lists. MoveTo opens a part and LineTo extends the last one; both add a block first
 * when the running total has reached the end of the storage, so point number m_total is the next
 * free slot.
 */
#include "mapengine/render/geometry/glfloat_point_list.hpp"

#include <cmath>

GlfloatPointList::GlfloatPointList(int blocks) : m_blocks(blocks < 1 ? 1 : blocks) {
  m_points.assign(static_cast<size_t>(m_blocks) * kBlockPoints * 3, 0.0f);
  m_counts.reserve(16);
  m_starts.reserve(16);
}

void GlfloatPointList::AutoExpendArray() {
  // Parts lie one after another from the start, so growing keeps them in
  // place; the new block is zero.
  ++m_blocks;
  m_points.resize(static_cast<size_t>(m_blocks) * kBlockPoints * 3, 0.0f);
}

void GlfloatPointList::MoveTo(float x, float y, float z) {
  if (PartCount() >= kMaxParts) return;
  if (m_total == m_blocks * kBlockPoints) AutoExpendArray();
  m_starts.push_back(m_total);
  m_counts.push_back(1);
  float* p = m_points.data() + 3 * static_cast<size_t>(m_total);
  p[0] = x;
  p[1] = y;
  p[2] = z;
  ++m_total;
}

void GlfloatPointList::LineTo(float x, float y, float z) {
  if (m_counts.empty()) return;
  if (m_total == m_blocks * kBlockPoints) AutoExpendArray();
  // Taken after any growth, because the resize may move the array; a part has begun, so prev
  // exists.
  float* p = m_points.data() + 3 * static_cast<size_t>(m_total);
  const float* prev = p - 3;
  if (std::fabs(x - prev[0]) <= 1e-9f && std::fabs(y - prev[1]) <= 1e-9f) {
    x += 1e-9f;
    y += 1e-9f;
  }
  p[0] = x;
  p[1] = y;
  p[2] = z;
  ++m_counts.back();
  ++m_total;
}

void GlfloatPointList::Reset() {
  if (!resettable) return;
  m_counts.clear();
  m_starts.clear();
  m_total = 0;
}
