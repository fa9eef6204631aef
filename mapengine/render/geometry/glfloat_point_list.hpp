#pragma once
// A multipart list of float points (x, y, z) in which grids, layers and
// floors collect the geometry of one line or area feature: up to 255 parts
// (polylines or rings) lying one after another in one contiguous storage
// that grows by 2,048 points at a time and is kept by Reset. Readers walk a
// part's points as raw float triples (PartPoints) without copying.
//
// A part that has begun takes points until a further part is asked for; the
// 256th MoveTo is ignored. A LineTo with the same coordinates as the previous
// point is kept (nudged by 1e-9, which vanishes at coordinates far from 0):
// consumers must cope with zero-length segments.
//
// Plain data for one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

class GlfloatPointList {
 public:
  static constexpr int kMaxParts = 255;
  static constexpr int kBlockPoints = 2048;

  explicit GlfloatPointList(int blocks = 1);
  virtual ~GlfloatPointList() = default;
  GlfloatPointList(const GlfloatPointList&) = default;
  GlfloatPointList& operator=(const GlfloatPointList&) = default;

  // Begins a new part with this point; ignored once 255 parts exist.
  void MoveTo(float x, float y, float z = 0);
  // Appends a point to the last part; ignored while no part has begun.
  void LineTo(float x, float y, float z = 0);
  // Empties the list (storage kept) while the resettable flag is set.
  void Reset();
  // Grows the storage by one block.
  void AutoExpendArray();
  virtual GlfloatPointList* Clone() const { return new GlfloatPointList(*this); }

  int PartCount() const { return static_cast<int>(m_counts.size()); }
  int PartPointCount(int part) const { return m_counts[static_cast<size_t>(part)]; }
  // The part's points: PartPointCount(part) triples x, y, z.
  const float* PartPoints(int part) const { return m_points.data() + 3 * m_starts[static_cast<size_t>(part)]; }
  int Total() const { return m_total; }
  int BlockCount() const { return m_blocks; }
  bool resettable = true;

 private:
  std::vector<int> m_counts;
  std::vector<int> m_starts;  // first point of each part, in points
  std::vector<float> m_points;  // capacity of m_blocks blocks, 3 floats a point
  int m_total = 0;
  int m_blocks = 1;
};
