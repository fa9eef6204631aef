#include "mapengine/data/vmp4/label_chapter.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {
namespace {

// The first zero byte among the `room` bytes at `p`, or null. Label texts are
// short: the first 16 bytes are looked at here (when the pool holds that
// many), which saves a library call per label; longer texts go on to memchr.
const char* findZero(const char* p, std::uint64_t room) {
#if defined(__SSE2__)
  if (room >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    if (zeros != 0) return p + __builtin_ctz(static_cast<unsigned>(zeros));
    p += 16;
    room -= 16;
  }
#endif
  return static_cast<const char*>(std::memchr(p, 0, room));
}

}  // namespace

int LabelChapter::decode(const std::uint8_t* payload, int length) {
  if (!admit(static_cast<std::uint64_t>(length), 1)) return -1;
  // In the tile's memory pool when there is one: the tile's labels look at
  // their texts there (see makeLabels), so the pool's bytes are copied once
  // and not once per label.
  string().swap(m_pool);
  m_text_pool = nullptr;
  if (pool() != nullptr) {
    m_pool.assignPooled(*pool(), payload, static_cast<std::uint64_t>(length));
    if (m_pool.pooled()) m_text_pool = pool();
  } else {
    m_pool.assign(payload, static_cast<std::uint64_t>(length));
  }
  return 0;
}

std::uint64_t LabelChapter::findLabelChecked(std::int32_t pos, const char** text) const {
  const std::uint64_t size = m_pool.length();
  if (pos < 0 || static_cast<std::uint64_t>(pos) >= size) {
    callback("[LabelChapter::getLabel]  pos is out of range: %d", pos);
    return 0;
  }
  const char* start = m_pool.data() + pos;
  const std::uint64_t room = size - static_cast<std::uint64_t>(pos);
  const char* zero = findZero(start, room);
  if (zero == start) {
    callback("[LabelChapter::getLabel]  Get no label at pos: %d", pos);
    return 0;
  }
  if (zero == nullptr) {
    callback("[LabelChapter::getLabel] Get label out of range");
    return 0;
  }
  *text = start;
  return static_cast<std::uint64_t>(zero - start);
}

string LabelChapter::getLabel(std::int32_t pos) const {
  const char* text = nullptr;
  const std::uint64_t n = findLabel(pos, &text);
  return n == 0 ? string() : string(text, n);
}

int LocalizationDataChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  std::uint32_t n = 0;
  reader.readVarint(n);
  if (!admit(n, sizeof(LanguageOffset))) return -1;
  m_languages.reallocate(n);
  char tag[32];
  for (std::uint32_t i = 0; i < n; ++i) {
    LanguageOffset lang;
    reader.readVarint(lang.m_start);
    reader.readVarint(lang.m_end);
    // Tags longer than any in the table are read to their end but cannot match.
    std::size_t len = 0;
    bool fits = true;
    for (;;) {
      std::uint8_t c = 0;
      reader.readByte(c, 8);
      if (c == 0) break;
      if (len < sizeof tag) tag[len++] = static_cast<char>(c);
      else fits = false;
    }
    lang.m_code = fits ? Telvoran::string_to_language_code(std::string_view(tag, len)) : 0;
    addLang(lang);
  }
  return 0;
}

void LocalizationDataChapter::addLang(const LanguageOffset& lang) {
  m_languages.push_back(lang);
  ++m_language_count;
}

}  // namespace telvoran

namespace Telvoran {

telvoran::string language_code_to_string(LanguageCode code) {
  const std::string_view tag = language_code_tag(code);
  return telvoran::string(tag.data(), tag.size());
}

}  // namespace Telvoran
