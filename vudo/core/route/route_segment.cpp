/*
 * Looks up names in a segment's shared pool; the results are not terminated copies but pointers
 * into it, so they last only while the pool is unchanged.
 */
#include "vudo/core/route/route_segment.hpp"

#include <cstddef>

namespace vudo {

const char16_t* CRouteSegment::AttributeName(uint32_t word, int& length) const {
  const size_t offset = static_cast<size_t>(LinkAttribute::NameOffset(word));
  const size_t n = static_cast<size_t>(LinkAttribute::NameLength(word));
  length = 0;
  // Offset 10 with length 3 needs a pool of at least 13 units.
  if (n == 0 || offset + n > namePool.size()) return nullptr;
  length = static_cast<int>(n);
  return namePool.data() + offset;
}

const char16_t* CRouteSegment::PoiName(const tag_LinkPoi& poi, int& length) const {
  length = 0;
  if (poi.nameOffset >= namePool.size()) return nullptr;
  length = static_cast<int>(namePool.size() - poi.nameOffset);
  return namePool.data() + poi.nameOffset;
}

}  // namespace vudo
