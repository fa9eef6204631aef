#pragma once
// Texts of a tile: the label chapter is a pool of NUL-terminated 8-bit texts
// addressed by byte position; the localisation chapter says which language
// each range of positions is in.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mapengine/data/vmp4/chapter.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"

namespace telvoran {

class LabelChapter : public Chapter {
 public:
  LabelChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return eLabel_Data_Chapter; }
  bool isValid() const override { return m_pool.length() != 0; }

  // The text at `pos` up to its zero byte; an empty text (and a log line)
  // when pos is outside the pool, names a zero byte or the pool ends first.
  string getLabel(std::int32_t pos) const;
  // The same look-up (and log lines) without making a string: the text's
  // bytes in the pool and their count, 0 for an empty text.
  std::uint64_t findLabel(std::int32_t pos, const char** text) const {
#if defined(__SSE2__)
    // Most texts are short and well inside the pool: a look at their first
    // 32 bytes for their zero byte, here (street names often pass 15
    // letters); anything else is looked up (and logged) below.
    const std::uint64_t size = m_pool.length();
    if (pos >= 0 && static_cast<std::uint64_t>(pos) + 32 <= size) {
      const char* start = m_pool.data() + pos;
      const __m128i zero = _mm_setzero_si128();
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16));
      const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero))) |
                             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(tail, zero))) << 16;
      if ((zeros & 1u) == 0 && zeros != 0) {
        *text = start;
        return static_cast<std::uint64_t>(__builtin_ctz(zeros));
      }
    }
#endif
    return findLabelChecked(pos, text);
  }
  // Asks for the cache line of the text at `pos` ahead of its look-up;
  // nothing for a position outside the pool.
  void prefetchLabel(std::uint32_t pos) const {
    if (pos < m_pool.length()) __builtin_prefetch(m_pool.data() + pos);
  }

  // The pool that holds the texts' bytes (m_pool's block) when they were
  // read into the tile's memory pool; null when they are on the heap.
  MemoryPool* textPool() const { return m_text_pool; }

  string m_pool;

 protected:
  int decode(const std::uint8_t* payload, int length) override;

 private:
  // findLabel for every position, with the log lines.
  std::uint64_t findLabelChecked(std::int32_t pos, const char** text) const;

  MemoryPool* m_text_pool = nullptr;
};

struct LanguageOffset {
  Telvoran::LanguageCode m_code = 0;
  std::uint32_t m_start = 0;  // first pool position in the language
  std::uint32_t m_end = 0;    // last one, inclusive
};

class LocalizationDataChapter : public Chapter {
 public:
  LocalizationDataChapter() : Chapter(eCompress_Zlib) {}
  CHAPTER getChapterId() const override { return eLabel_Localization_Data_Chapter; }
  bool isValid() const override { return m_languages.size() != 0; }

  // The code of the first range holding `pos`; 0 when none does.
  Telvoran::LanguageCode getLanguageCodeByOffset(std::uint32_t pos) const {
    for (const LanguageOffset& lang : m_languages) {
      if (lang.m_start <= pos && pos <= lang.m_end) return lang.m_code;
    }
    return 0;
  }
  void addLang(const LanguageOffset& lang);

  std::uint32_t m_language_count = 0;
  vector<LanguageOffset> m_languages;

 protected:
  int decode(const std::uint8_t* payload, int length) override;
};

}  // namespace telvoran

namespace Telvoran {
// The tag of `code` as an engine string, empty for codes outside the table.
telvoran::string language_code_to_string(LanguageCode code);
}  // namespace Telvoran
